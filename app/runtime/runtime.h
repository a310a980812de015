#pragma once

#include "app/runtime/ad_stand_ins.h"
#include "base/result.h"
#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/preferences.h"
#include "engine/storage/settings.h"
#include "platform/browser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

/// The folder name of the game's data under XDG_DATA_HOME or ~/.local/share.
inline constexpr std::string_view dataFolderName = "purrvale";

struct RuntimeOptions {
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    /// The settings the game declares, read from settings.json in the data directory and then
    /// `settingOverrides` ("KEY=VALUE"); a fault in either stops the start with the key named.
    std::vector<engine::SettingDeclaration> settingDeclarations;
    std::vector<std::string> settingOverrides;
    /// Registers the scenes (and anything else the game provides) into a fresh world.
    std::function<void(engine::World&)> registerGame;
    /// The scene built at start; -1 builds none (tests that build their own).
    int firstScene = 0;
};

/// One running game: the world with its services (data directory, stored preferences, the HTTP
/// client, physics), wired the same way for the window, the headless harness and tests.
class Runtime {
public:
    static base::Result<std::unique_ptr<Runtime>> create(RuntimeOptions options);
    ~Runtime();

    engine::World& world() { return m_world; }
    engine::Preferences& preferences() { return *m_preferences; }
    engine::HttpClient& http() { return *m_http; }
    const engine::Settings& settings() const { return *m_settings; }
    const std::filesystem::path& dataDirectory() const { return m_dataDirectory.path; }

    /// Runs one frame of `seconds` real time.
    void frame(double seconds) { m_world.frame(seconds); }
    /// The app-quit path: quit callbacks (save owners write their files), then preferences flush.
    void quit();
    bool finished() const { return m_finished; }

private:
    Runtime() = default;

    engine::DataDirectory m_dataDirectory;
    std::unique_ptr<engine::Settings> m_settings;
    std::unique_ptr<engine::Preferences> m_preferences;
    std::unique_ptr<engine::HttpClient> m_http;
    platform::LoggingBrowser m_browser;
    std::unique_ptr<AdStandIns> m_ads;
    engine::World m_world;
    engine::Subscription m_pollHttp;
    engine::Subscription m_flushPreferences;
    bool m_finished = false;
};

} // namespace app
