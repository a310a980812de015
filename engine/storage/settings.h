#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Settings;

enum class SettingType { Text, Integer, Number, Boolean };

/// A setting's value; the alternative held always matches the setting's type.
using SettingValue = std::variant<std::string, std::int64_t, double, bool>;

/// Where an effective value came from.
enum class SettingOrigin { Default, File, CommandLine };

/// "default", "settings.json" or "--set", as `Settings::lines` shows it.
std::string_view originName(SettingOrigin origin);

/// One declared setting. Make it with the functions below, which keep the default's type right.
struct SettingDeclaration {
    std::string key;
    SettingType type = SettingType::Text;
    /// The value when neither the file nor an override gives one. Called once while loading, after
    /// every setting declared before this one has its effective value; it may read only those.
    std::function<SettingValue(const Settings& earlier)> defaultValue;
    /// One line for a person reading the list of settings.
    std::string description;
    /// Text settings only: the values accepted, in the order error messages list them; empty
    /// accepts any text.
    std::vector<std::string> allowedValues;
    /// Number settings only: only values above 0 are accepted (a time that must pass).
    bool aboveZero = false;
};

SettingDeclaration textSetting(std::string_view key, std::string defaultValue, std::string description,
                               std::vector<std::string> allowedValues = {});
SettingDeclaration integerSetting(std::string_view key, std::int64_t defaultValue, std::string description);
SettingDeclaration numberSetting(std::string_view key, double defaultValue, std::string description);
/// A number setting that accepts only values above 0.
SettingDeclaration positiveNumberSetting(std::string_view key, double defaultValue, std::string description);
SettingDeclaration booleanSetting(std::string_view key, bool defaultValue, std::string description);
/// A text setting whose default is computed from settings declared before it.
SettingDeclaration derivedTextSetting(std::string_view key,
                                      std::function<std::string(const Settings&)> defaultValue,
                                      std::string description);

/// The effective value of every declared setting: its default, replaced by the member of the same
/// name in the settings file, replaced by the last command-line override naming it. Read-only once
/// loaded; the runtime registers it as a world service.
///
/// The file (`fileName` in the data directory, optional) is one JSON object, for example
/// {"ServerUrl": "https://example.com", "TestMode": false}: text settings take a JSON
/// string, integer settings a JSON integer, number settings any JSON number, boolean settings true
/// or false. An override is "KEY=VALUE" (from `--set`) whose value text is read by the key's type:
/// a decimal integer, a decimal number, or "true" / "false".
class Settings {
public:
    static constexpr std::string_view fileName = "settings.json";

    /// An unknown key, a value of the wrong type or outside the allowed values, an override without
    /// "=", and a damaged or unreadable file are errors naming the key (or file) and the source. A
    /// missing file is no error. A faulty declaration list (a key twice, a default of the wrong type
    /// or outside its allowed values) is an error too, so it shows at the first start.
    static base::Result<Settings> load(std::vector<SettingDeclaration> declarations,
                                       const std::filesystem::path& file,
                                       std::span<const std::string> overrides);

    /// The effective value of a declared setting of that type. Asking for an undeclared key or with
    /// the wrong type is a fault of the program: it aborts.
    const std::string& text(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    double number(std::string_view key) const;
    bool boolean(std::string_view key) const;

    SettingOrigin origin(std::string_view key) const;

    /// One line per setting in declaration order, "KEY = VALUE  (origin)", texts JSON-quoted; for
    /// the app's settings listing.
    std::vector<std::string> lines() const;

    /// Every declaration in order, for listing descriptions.
    const std::vector<SettingDeclaration>& declarations() const { return m_declarations; }

private:
    struct Effective {
        SettingValue value;
        SettingOrigin origin;
    };

    friend class PlayerOptions;

    Settings() = default;
    /// Aborts for an undeclared key or (when given) another type.
    std::size_t indexOf(std::string_view key, std::optional<SettingType> type) const;
    /// Every value as one JSON object, in the file's own form.
    std::string fileText() const;

    std::vector<SettingDeclaration> m_declarations;
    std::vector<Effective> m_values; ///< parallel to m_declarations
    std::map<std::string, std::size_t, std::less<>> m_indexByKey;
};

/// What the player chooses while playing (sound, window), kept between runs in its own file in the
/// data directory, apart from the settings and from the game's stored preferences. Declared and
/// read like settings (the same JSON object of typed values, without overrides); unlike them it
/// changes in play and is written back. A file that does not load is no start-up error: it is
/// renamed aside (`base::setFileAside`), logged, and the defaults are used.
class PlayerOptions {
public:
    static constexpr std::string_view fileName = "options.json";

    /// The values in `file`, or the defaults when it is missing or damaged (set aside). A faulty
    /// declaration list is a fault of the program: it aborts.
    static PlayerOptions open(std::vector<SettingDeclaration> declarations, std::filesystem::path file);

    /// The current values, read as settings are.
    const Settings& values() const { return m_values; }
    /// Replaces a declared value of the same type; anything else is a fault of the program (abort).
    void set(std::string_view key, SettingValue value);
    /// Writes the file (atomically) when a value changed since it was read or last written.
    base::Result<void> flush();

private:
    PlayerOptions(Settings values, std::filesystem::path file)
        : m_values(std::move(values)), m_file(std::move(file)) {}

    Settings m_values;
    std::filesystem::path m_file;
    bool m_changed = false;
};

} // namespace engine
