#pragma once

#include "app/runtime/ad_stand_ins.h"
#include "app/runtime/social_services.h"
#include "base/files.h"
#include "base/result.h"
#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/preferences.h"
#include "engine/storage/save_writer.h"
#include "engine/storage/settings.h"
#include "game/service/service_client.h"
#include "game/state/settings_keys.h"
#include "platform/browser.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {
class EmbeddedService;
}

namespace app {

/// The folder name of the game's data under XDG_DATA_HOME or ~/.local/share.
inline constexpr std::string_view dataFolderName = "purrvale";
/// The folder in the data directory where the embedded game service keeps its database.
inline constexpr std::string_view embeddedServiceFolderName = "service";

struct RuntimeOptions {
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    /// The settings the game declares, read from settings.json in the data directory and then
    /// `settingOverrides` ("KEY=VALUE"); a fault in either stops the start with the key named.
    /// The runtime reads the service keys of `game::setting`, so a list of its own must hold them.
    std::vector<engine::SettingDeclaration> settingDeclarations = game::gameSettings();
    std::vector<std::string> settingOverrides;
    /// Registers the scenes (and anything else the game provides) into a fresh world.
    std::function<void(engine::World&)> registerGame;
    /// The scene built at start; -1 builds none (tests that build their own).
    int firstScene = 0;
    /// The front end's login dialog and share sheet; unset: the headless ones.
    std::function<SocialFrontEnd(engine::World&)> socialFrontEnd;
};

/// One running game: the world with its services (data directory, settings, stored preferences,
/// the save writer, the HTTP client, the game service client, the browser, physics), wired the
/// same way for the window, the headless harness and tests.
///
/// Files are written off the frame thread by the save writer; its outcomes arrive at the start
/// of each frame. The frame waits for it (at most `settleLimit`) only where the app may stop or
/// reads its files anew: at focus loss, at a scene load and at quit.
class Runtime {
public:
    static base::Result<std::unique_ptr<Runtime>> create(RuntimeOptions options);
    ~Runtime();

    engine::World& world() { return m_world; }
    engine::Preferences& preferences() { return *m_preferences; }
    engine::HttpClient& http() { return *m_http; }
    const engine::Settings& settings() const { return *m_settings; }
    engine::SaveWriter& saveWriter() { return *m_saveWriter; }
    const std::filesystem::path& dataDirectory() const { return m_dataDirectory.path; }
    game::ServiceClient& serviceClient() { return *m_serviceClient; }

    /// Replaces the browser the world offers (headless: one that only logs), for a front end
    /// that can open links for real.
    void setBrowser(std::unique_ptr<platform::Browser> browser);

    /// Runs one frame of `seconds` real time.
    void frame(double seconds) { m_world.frame(seconds); }
    /// The app-quit path: quit callbacks (save owners write their files), then preferences flush,
    /// then the wait until every file is on disk; the embedded service, if any, finishes the
    /// requests in flight and closes its database.
    void quit();
    /// Writes the changed preferences and waits until every queued file is on disk, delivering
    /// the outcomes (and writing what they change in turn).
    void settleWrites();

    static constexpr std::chrono::milliseconds settleLimit{5000};
    bool finished() const { return m_finished; }

private:
    Runtime() = default;

    /// The social stand-ins and the client of the configured service; with no ServiceBaseUrl, of
    /// the embedded service, started here.
    base::Result<void> provideServices(SocialFrontEnd frontEnd);

    /// Held for the whole run, so released last, after every file is written.
    std::optional<base::FileLock> m_dataDirectoryLock;
    engine::DataDirectory m_dataDirectory;
    std::unique_ptr<engine::Settings> m_settings;
    std::unique_ptr<engine::SaveWriter> m_saveWriter;
    std::unique_ptr<engine::Preferences> m_preferences;
    std::unique_ptr<engine::HttpClient> m_http;
    std::unique_ptr<server::EmbeddedService> m_embeddedService;
    std::unique_ptr<game::ServiceClient> m_serviceClient;
    std::unique_ptr<platform::Browser> m_browser;
    std::unique_ptr<AdStandIns> m_ads;
    engine::World m_world;
    SocialServices m_social;
    engine::Subscription m_pollHttp;
    engine::Subscription m_pollService;
    engine::Subscription m_deliverSaveOutcomes;
    engine::Subscription m_flushPreferences;
    engine::Subscription m_settleWrites;
    bool m_finished = false;
};

} // namespace app
