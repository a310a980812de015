#pragma once

#include "base/result.h"
#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/preferences.h"
#include "engine/storage/save_writer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

/// The folder name of the game's data under XDG_DATA_HOME or ~/.local/share.
inline constexpr std::string_view dataFolderName = "purrvale";

struct RuntimeOptions {
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    /// Registers the scenes (and anything else the game provides) into a fresh world.
    std::function<void(engine::World&)> registerGame;
    /// The scene built at start; -1 builds none (tests that build their own).
    int firstScene = 0;
};

/// One running game: the world with its services (data directory, stored preferences, the save
/// writer, the HTTP client, physics), wired the same way for the window, the headless harness
/// and tests.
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
    engine::SaveWriter& saveWriter() { return *m_saveWriter; }
    const std::filesystem::path& dataDirectory() const { return m_dataDirectory.path; }

    /// Runs one frame of `seconds` real time.
    void frame(double seconds) { m_world.frame(seconds); }
    /// The app-quit path: quit callbacks (save owners write their files), then preferences flush,
    /// then the wait until every file is on disk.
    void quit();
    /// Writes the changed preferences and waits until every queued file is on disk, delivering
    /// the outcomes (and writing what they change in turn).
    void settleWrites();

    static constexpr std::chrono::milliseconds settleLimit{5000};
    bool finished() const { return m_finished; }

private:
    Runtime() = default;

    engine::DataDirectory m_dataDirectory;
    std::unique_ptr<engine::SaveWriter> m_saveWriter;
    std::unique_ptr<engine::Preferences> m_preferences;
    std::unique_ptr<engine::HttpClient> m_http;
    engine::World m_world;
    engine::Subscription m_pollHttp;
    engine::Subscription m_deliverSaveOutcomes;
    engine::Subscription m_flushPreferences;
    engine::Subscription m_settleWrites;
    bool m_finished = false;
};

} // namespace app
