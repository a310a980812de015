/*
 * Builds a table of typed settings from three layers: declared defaults, a flat JSON file and
 * KEY=VALUE overrides, each later layer winning. Settings::load checks the declarations, gathers
 * the given values into slots that share the declarations' indexes, then resolves the settings in
 * declared order so that a default can read those before it. Bad input comes back as an error
 * naming its source, while reading an undeclared key aborts. PlayerOptions wraps one such table
 * with a changed flag: set edits it in memory and flush writes the whole of it back.
 */
#include "engine/storage/settings.h"

#include "base/files.h"
#include "base/log.h"
#include "base/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace engine {
namespace {

/// Shortest text that reads back as the same value: 10 rather than 10.000000.
std::string shortestText(double value) {
    // Room for the longest shortest form of a double, 24 characters as in
    // -2.2250738585072014e-308, so the to_chars result is used without a status check.
    char buffer[32];
#ifdef __cpp_lib_to_chars
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
#else
    // A library without the floating-point to_chars (the browser build's): the fewest digits
    // that read back exactly.
    for (int digits = 1;; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        // Seventeen significant digits reproduce any double, so the loop ends there at the latest,
        // even for a NaN, which equals nothing. For 0.5 it stops at the first digit.
        if (digits >= 17 || std::strtod(buffer, nullptr) == value) {
            return buffer;
        }
    }
#endif
}

using base::Error;

SettingType typeOf(const SettingValue& value) {
    return std::visit(
        [](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return SettingType::Text;
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return SettingType::Integer;
            } else if constexpr (std::is_same_v<V, double>) {
                return SettingType::Number;
            } else {
                return SettingType::Boolean;
            }
        },
        value);
}

// Gives one line with quotes and escapes. The replace handler writes invalid UTF-8 as U+FFFD where
// the default one would throw; command line texts may hold such bytes.
std::string jsonQuoted(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& value : values) {
        out += (out.empty() ? "" : ", ") + value;
    }
    return out;
}

std::string valueText(const SettingValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return jsonQuoted(v);
            } else if constexpr (std::is_same_v<V, bool>) {
                return v ? "true" : "false";
            } else {
                return shortestText(v);
            }
        },
        value);
}

/// What a setting accepts, as error messages say it.
std::string expectation(const SettingDeclaration& declaration) {
    // Each phrase must fit after "must be" in accepted and "is not" in load: a text allowing easy
    // and hard gives "one of easy, hard".
    switch (declaration.type) {
    case SettingType::Text:
        return declaration.allowedValues.empty() ? "a string" : "one of " + joined(declaration.allowedValues);
    case SettingType::Integer:
        return "an integer";
    case SettingType::Number:
        return declaration.aboveZero ? "a number above 0" : "a number";
    case SettingType::Boolean:
        return "true or false";
    }
    return {};
}

// Checks the limits beyond the type. The caller must have matched the type already, as std::get
// throws on another alternative: load compares typeOf first, and accepted receives values parsed
// for the declared type.
bool isAllowed(const SettingDeclaration& declaration, const SettingValue& value) {
    if (declaration.type == SettingType::Number) {
        return !declaration.aboveZero || std::get<double>(value) > 0;
    }
    if (declaration.type != SettingType::Text) {
        return true;
    }
    const auto& allowed = declaration.allowedValues;
    // An empty list means any text is accepted; otherwise the match is exact, letter case
    // included.
    return allowed.empty() ||
           std::find(allowed.begin(), allowed.end(), std::get<std::string>(value)) != allowed.end();
}

// Converts without coercion between kinds, nullopt meaning the wrong type: "7" in quotes is no
// integer and 1 is no boolean. The one widening is that a Number takes an integer literal, so 3
// becomes 3.0.
std::optional<SettingValue> fromJson(const nlohmann::json& value, SettingType type) {
    switch (type) {
    case SettingType::Text:
        return value.is_string() ? std::optional<SettingValue>(value.get<std::string>()) : std::nullopt;
    case SettingType::Integer: {
        constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The library holds a non-negative literal as unsigned, so 9223372036854775808 counts as
        // an integer yet would wrap to a negative in int64. It is refused here, while
        // 9223372036854775807 still passes.
        const bool fits = value.is_number_integer() &&
                          !(value.is_number_unsigned() && value.get<std::uint64_t>() > highest);
        return fits ? std::optional<SettingValue>(value.get<std::int64_t>()) : std::nullopt;
    }
    case SettingType::Number:
        return value.is_number() ? std::optional<SettingValue>(value.get<double>()) : std::nullopt;
    case SettingType::Boolean:
        return value.is_boolean() ? std::optional<SettingValue>(value.get<bool>()) : std::nullopt;
    }
    return std::nullopt;
}

template <typename T> std::optional<SettingValue> parseWhole(std::string_view text) {
    T parsed{};
    const auto [end, status] = base::fromChars(text.data(), text.data() + text.size(), parsed);
    // A parse that stops early is a failure too: "12px" yields 12 with `end` at the p, short of
    // the text's end.
    if (status != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(parsed)) {
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<SettingValue> fromText(std::string_view text, SettingType type) {
    switch (type) {
    case SettingType::Text:
        return std::string(text);
    case SettingType::Integer:
        return parseWhole<std::int64_t>(text);
    case SettingType::Number:
        return parseWhole<double>(text);
    case SettingType::Boolean:
        if (text == "true" || text == "false") {
            return text == "true";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

/// The parsed value if the setting accepts it, else an error naming the key, the source and what
/// was given.
base::Result<SettingValue> accepted(const SettingDeclaration& declaration, std::optional<SettingValue> parsed,
                                    const std::string& given, const std::string& source) {
    // `parsed` is empty when the input had the wrong type, so wrong types and disallowed values
    // end in the same message, for example: --set: "Volume" must be an integer, not "loud".
    if (parsed && isAllowed(declaration, *parsed)) {
        return std::move(*parsed);
    }
    return Error{source + ": " + jsonQuoted(declaration.key) + " must be " + expectation(declaration) +
                 ", not " + given};
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a mere prefix is not equal. The casts keep
    // characters above 127 from reaching tolower as negative values, which is undefined.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

/// Finds declarations by key while loading, before any value is known.
class DeclarationIndex {
public:
    // Keeps a reference, not a copy: the declarations must outlive the index and stay in place, as
    // the found positions address both them and GivenValues.
    explicit DeclarationIndex(const std::vector<SettingDeclaration>& declarations)
        : m_declarations(declarations) {}

    /// The index of `key`'s declaration, or an error naming the source and the likely intended key.
    base::Result<std::size_t> find(std::string_view key, const std::string& source) const {
        for (std::size_t i = 0; i < m_declarations.size(); ++i) {
            if (m_declarations[i].key == key) {
                return i;
            }
        }
        std::string message = source + ": unknown setting " + jsonQuoted(key);
        for (const auto& declaration : m_declarations) {
            if (equalIgnoringCase(declaration.key, key)) {
                message += " (did you mean " + jsonQuoted(declaration.key) + "?)";
            }
        }
        return Error{message};
    }

private:
    const std::vector<SettingDeclaration>& m_declarations;
};

// A value that came from outside, with the layer it came from. GivenValues has one slot per
// declaration, in the same order, and an empty slot means the default applies.
struct Given {
    SettingValue value;
    SettingOrigin origin;
};
using GivenValues = std::vector<std::optional<Given>>;

// Runs before any input is read, so a faulty declaration is not blamed on the file. Whether a
// default fits its type is left to load, since a derived one needs the settings before it.
base::Result<void> checkDeclarations(const std::vector<SettingDeclaration>& declarations) {
    std::set<std::string_view> seen;
    for (const auto& declaration : declarations) {
        if (!seen.insert(declaration.key).second) {
            return Error{"Setting " + jsonQuoted(declaration.key) + " is declared twice"};
        }
        if (!declaration.defaultValue) {
            return Error{"Setting " + jsonQuoted(declaration.key) + " has no default"};
        }
        if (declaration.type != SettingType::Text && !declaration.allowedValues.empty()) {
            return Error{"Setting " + jsonQuoted(declaration.key) +
                         " lists allowed values but is not a text"};
        }
        if (declaration.type != SettingType::Number && declaration.aboveZero) {
            return Error{"Setting " + jsonQuoted(declaration.key) + " must be above 0 but is not a number"};
        }
    }
    return {};
}

/// Levels of arrays and objects a settings file may nest: one for the file's object, the rest
/// leaves room for a wrong value that its error shows.
constexpr int maxSettingsDepth = 16;

/// The JSON object of the file; a missing file is an empty object.
base::Result<nlohmann::json> readSettingsFile(const std::filesystem::path& file) {
    std::error_code ignored;
    // An empty path does not exist either, which is how PlayerOptions::open loads defaults alone.
    // The error_code overload is used because the other one can throw.
    if (!std::filesystem::exists(file, ignored)) {
        return nlohmann::json::object();
    }
    const auto bytes = TRY(base::readWholeFile(file));
    nlohmann::json document;
    bool tooDeep = false;
    // Settings are flat; a deeper value is refused as it is read, since showing it in an error
    // would recurse once per level.
    const auto boundDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        // Once set, the flag stays set: returning false makes the parser discard the value, and
        // everything read after it as well.
        tooDeep = tooDeep || depth > maxSettingsDepth;
        return !tooDeep;
    };
    try {
        document = nlohmann::json::parse(bytes.begin(), bytes.end(), boundDepth);
    } catch (const nlohmann::json::parse_error& error) {
        // what() is "[json.exception.parse_error.101] parse error at line L, column C: reason".
        const std::string_view what = error.what();
        const auto tagEnd = what.find("] ");
        const auto reason = tagEnd == std::string_view::npos ? what : what.substr(tagEnd + 2);
        return Error{file.string() + " is not valid JSON: " + std::string(reason)};
    }
    // Must come before the object check: discarding may have left `document` incomplete, and the
    // error should speak of depth, not of a missing object.
    if (tooDeep) {
        return Error{file.string() + " nests values deeper than " + std::to_string(maxSettingsDepth) +
                     " levels; settings are one object of plain values"};
    }
    if (!document.is_object()) {
        return Error{file.string() + " must hold one JSON object of settings, like {\"Key\": value}"};
    }
    return document;
}

base::Result<void> takeFileValues(const std::filesystem::path& file,
                                  const std::vector<SettingDeclaration>& declarations, GivenValues& given) {
    const nlohmann::json document = TRY(readSettingsFile(file));
    const DeclarationIndex index(declarations);
    for (const auto& [key, value] : document.items()) {
        const auto found = TRY(index.find(key, file.string()));
        const auto& declaration = declarations[found];
        const std::string shown = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        given[found] =
            Given{TRY(accepted(declaration, fromJson(value, declaration.type), shown, file.string())),
                  SettingOrigin::File};
    }
    return {};
}

// Must run after takeFileValues: it assigns to the same slots, so an override beats the file, and
// the last of several overrides of one key wins.
base::Result<void> takeOverrides(std::span<const std::string> overrides,
                                 const std::vector<SettingDeclaration>& declarations, GivenValues& given) {
    const std::string source(originName(SettingOrigin::CommandLine));
    const DeclarationIndex index(declarations);
    for (const std::string& assignment : overrides) {
        const auto equals = assignment.find('=');
        // An empty key is refused but an empty value is not: "Name=" gives an empty text. Only the
        // first equals sign splits, so "Name=a=b" sets Name to "a=b".
        if (equals == std::string::npos || equals == 0) {
            return Error{source + " " + jsonQuoted(assignment) + ": expected KEY=VALUE"};
        }
        const auto found = TRY(index.find(std::string_view(assignment).substr(0, equals), source));
        const auto& declaration = declarations[found];
        const std::string_view text = std::string_view(assignment).substr(equals + 1);
        given[found] =
            Given{TRY(accepted(declaration, fromText(text, declaration.type), jsonQuoted(text), source)),
                  SettingOrigin::CommandLine};
    }
    return {};
}

// Wraps a constant in a function that ignores its argument, so that load treats fixed and derived
// defaults alike. Each call returns a copy, which leaves the declaration reusable.
SettingDeclaration declare(std::string_view key, SettingType type, SettingValue defaultValue,
                           std::string description, std::vector<std::string> allowedValues = {}) {
    return {std::string(key), type, [value = std::move(defaultValue)](const Settings&) { return value; },
            std::move(description), std::move(allowedValues)};
}

} // namespace

std::string_view originName(SettingOrigin origin) {
    switch (origin) {
    case SettingOrigin::Default:
        return "default";
    case SettingOrigin::File:
        return Settings::fileName;
    case SettingOrigin::CommandLine:
        return "--set";
    }
    return {};
}

SettingDeclaration textSetting(std::string_view key, std::string defaultValue, std::string description,
                               std::vector<std::string> allowedValues) {
    return declare(key, SettingType::Text, std::move(defaultValue), std::move(description),
                   std::move(allowedValues));
}

SettingDeclaration integerSetting(std::string_view key, std::int64_t defaultValue, std::string description) {
    return declare(key, SettingType::Integer, defaultValue, std::move(description));
}

SettingDeclaration numberSetting(std::string_view key, double defaultValue, std::string description) {
    return declare(key, SettingType::Number, defaultValue, std::move(description));
}

// The flag binds the default too: a `defaultValue` of 0 makes load fail, not this call.
SettingDeclaration positiveNumberSetting(std::string_view key, double defaultValue, std::string description) {
    SettingDeclaration declaration = numberSetting(key, defaultValue, std::move(description));
    declaration.aboveZero = true;
    return declaration;
}

SettingDeclaration booleanSetting(std::string_view key, bool defaultValue, std::string description) {
    return declare(key, SettingType::Boolean, defaultValue, std::move(description));
}

// Defers the default until load has resolved the settings declared earlier, so `defaultValue` sees
// their effective values, overrides included. Reading one declared later, or itself, aborts in
// indexOf.
SettingDeclaration derivedTextSetting(std::string_view key,
                                      std::function<std::string(const Settings&)> defaultValue,
                                      std::string description) {
    return {
        std::string(key),
        SettingType::Text,
        [derive = std::move(defaultValue)](const Settings& earlier) { return SettingValue(derive(earlier)); },
        std::move(description),
        {}};
}

base::Result<Settings> Settings::load(std::vector<SettingDeclaration> declarations,
                                      const std::filesystem::path& file,
                                      std::span<const std::string> overrides) {
    TRY(checkDeclarations(declarations));
    GivenValues given(declarations.size());
    TRY(takeFileValues(file, declarations, given));
    TRY(takeOverrides(overrides, declarations, given));

    Settings settings;
    settings.m_declarations = std::move(declarations);
    // The order matters: `settings` is passed half built to each default function, and a key
    // becomes readable only at the end of its own pass. With A declared before B, B's default may
    // read A, but not the reverse.
    for (std::size_t i = 0; i < settings.m_declarations.size(); ++i) {
        const auto& declaration = settings.m_declarations[i];
        // Every default is computed and checked, also when overridden, so a faulty one shows at once.
        SettingValue fallback = declaration.defaultValue(settings);
        if (typeOf(fallback) != declaration.type || !isAllowed(declaration, fallback)) {
            return Error{"Setting " + jsonQuoted(declaration.key) + " has a default that is not " +
                         expectation(declaration) + ": " + valueText(fallback)};
        }
        settings.m_values.push_back(given[i] ? Effective{std::move(given[i]->value), given[i]->origin}
                                             : Effective{std::move(fallback), SettingOrigin::Default});
        settings.m_indexByKey.emplace(declaration.key, i);
    }
    return settings;
}

// Gives the position shared by m_declarations and m_values, or ends the program. A nullopt type
// accepts any type, as origin needs. During load a key without a value has no entry yet, so
// m_values is not read past its end.
std::size_t Settings::indexOf(std::string_view key, std::optional<SettingType> type) const {
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end() || (type && m_declarations[found->second].type != *type)) {
        // Reading a setting that is not declared (or not yet, from a default) is a fault of the program.
        base::Log::write("settings: " + jsonQuoted(key) + " is not a declared setting of the type asked for",
                         base::Severity::error);
        std::abort();
    }
    return found->second;
}

const std::string& Settings::text(std::string_view key) const {
    // std::get cannot throw here: indexOf has matched the declared type, and load and set keep the
    // stored alternative equal to it. The three getters below rely on the same rule.
    return std::get<std::string>(m_values[indexOf(key, SettingType::Text)].value);
}

std::int64_t Settings::integer(std::string_view key) const {
    return std::get<std::int64_t>(m_values[indexOf(key, SettingType::Integer)].value);
}

double Settings::number(std::string_view key) const {
    return std::get<double>(m_values[indexOf(key, SettingType::Number)].value);
}

bool Settings::boolean(std::string_view key) const {
    return std::get<bool>(m_values[indexOf(key, SettingType::Boolean)].value);
}

SettingOrigin Settings::origin(std::string_view key) const {
    return m_values[indexOf(key, std::nullopt)].origin;
}

// Writes every setting, defaults included, so a later load of this text reports all of them as
// coming from the file. The JSON object sorts its keys, so declared order is not kept.
std::string Settings::fileText() const {
    nlohmann::json document = nlohmann::json::object();
    for (std::size_t i = 0; i < m_declarations.size(); ++i) {
        std::visit([&](const auto& v) { document[m_declarations[i].key] = v; }, m_values[i].value);
    }
    return document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<std::string> Settings::lines() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m_declarations.size(); ++i) {
        out.push_back(m_declarations[i].key + " = " + valueText(m_values[i].value) + "  (" +
                      std::string(originName(m_values[i].origin)) + ")");
    }
    return out;
}

PlayerOptions PlayerOptions::open(std::vector<SettingDeclaration> declarations, std::filesystem::path file) {
    // Passes a copy of the declarations, because the fallback below needs them again if this load
    // fails.
    auto loaded = Settings::load(declarations, file, {});
    if (loaded) {
        return PlayerOptions(std::move(*loaded), std::move(file));
    }
    // Keep the bytes for a person to look at; the next write would otherwise replace them unread.
    auto aside = base::setFileAside(file);
    // Either way the defaults are used; a failed move is the graver case, as a later flush may
    // then overwrite the unread bytes.
    if (aside) {
        base::Log::write("player options: " + loaded.error().message + "; moved it to " + aside->string() +
                             " and started with the default options",
                         base::Severity::warning);
    } else {
        base::Log::write("player options: " + loaded.error().message + " and it could not be moved aside (" +
                             aside.error().message + "); started with the default options",
                         base::Severity::error);
    }
    // With an empty path there is no file to fail, so an error here comes from the declarations
    // themselves and ends the program.
    auto defaults = Settings::load(std::move(declarations), {}, {});
    if (!defaults) {
        base::Log::write("player options: " + defaults.error().message, base::Severity::error);
        std::abort();
    }
    return PlayerOptions(std::move(*defaults), std::move(file));
}

// Aborts, through indexOf, if the key is not declared with exactly the value's type: an integer
// given to a Number setting is not converted.
void PlayerOptions::set(std::string_view key, SettingValue value) {
    const std::size_t i = m_values.indexOf(key, typeOf(value));
    if (m_values.m_values[i].value != value) {
        m_values.m_values[i] = {std::move(value), SettingOrigin::File};
        m_changed = true;
    }
}

base::Result<void> PlayerOptions::flush() {
    if (!m_changed) {
        return {};
    }
    const std::string text = m_values.fileText();
    TRY(base::writeFileAtomically(m_file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    // Reached only when the write succeeded, as TRY returns early on failure; the flag then stays
    // set and the next flush tries again.
    m_changed = false;
    return {};
}

} // namespace engine
