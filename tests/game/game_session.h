#pragma once

#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "base/files.h"
#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/storage/preferences.h"
#include "game/board/board.h"
#include "game/scenes/register_scenes.h"
#include "game/state/board_save.h"
#include "game/state/scene_index.h"
#include "game/state/settings_keys.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace game::test {

/// Whether any line in the log ring contains `fragment`.
inline bool logHas(const std::string& fragment) {
    for (const std::string& line : base::Log::recent()) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

/// A test's data directory.
using testsupport::TempFolder;

/// One run of the game over a data directory, driven by harness lines (press/drag/release at
/// world points, frames, wait, control, pref). The game scene is built before the first frame;
/// `settings` are "KEY=VALUE" overrides, as `--set` gives them.
class GameSession {
public:
    explicit GameSession(const std::filesystem::path& dataDirectory, int firstScene = sceneindex::game,
                         std::uint64_t seed = 7, std::vector<std::string> settingOverrides = {}) {
        app::RuntimeOptions options;
        options.settingOverrides = std::move(settingOverrides);
        options.dataDirectory = dataDirectory;
        options.seed = seed;
        options.settingDeclarations = gameSettings();
        options.registerGame = registerScenes;
        options.firstScene = firstScene;
        auto created = app::Runtime::create(options);
        EXPECT_TRUE(created.ok());
        m_runtime = std::move(*created);
        m_harness = std::make_unique<app::ScriptHarness>(*m_runtime, 1.0 / 60.0, m_out);
    }

    /// Runs harness lines, one per line of `script`; a line the harness refuses fails the test.
    void run(const std::string& script) {
        std::istringstream in(script);
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(m_harness->runLine(line), "") << line;
        }
    }

    engine::World& world() { return m_runtime->world(); }
    engine::Preferences& prefs() { return m_runtime->preferences(); }
    app::Runtime& runtime() { return *m_runtime; }
    Board& board() {
        Board* found = world().findObjectOfType<Board>(true);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    SaveDataa& record() {
        gameData* found = world().findObjectOfType<gameData>(true);
        EXPECT_NE(found, nullptr);
        return found->saveData;
    }
    /// The tag of the object in cell (x, y), or "" when empty.
    std::string cell(int x, int y) {
        const engine::GameObject* occupant = board().allcatsposition.at(x, y).get();
        return occupant == nullptr ? "" : occupant->tag();
    }
    void quit() { m_runtime->quit(); }
    /// Waits until every queued save is on disk and its outcome delivered, as a focus loss would.
    void settle() { m_runtime->settleWrites(); }

private:
    std::ostringstream m_out;
    std::unique_ptr<app::Runtime> m_runtime;
    std::unique_ptr<app::ScriptHarness> m_harness;
};

/// The board save file of a data directory, decoded.
inline SaveDataa savedBoard(const std::filesystem::path& dataDirectory) {
    auto bytes = base::readWholeFile(dataDirectory / "player01.dat");
    EXPECT_TRUE(bytes.ok());
    if (!bytes) {
        return {};
    }
    auto record = decodeSaveDataa(*bytes);
    EXPECT_TRUE(record.ok());
    return record ? *record : SaveDataa{};
}

inline void writeBoard(const std::filesystem::path& dataDirectory, const SaveDataa& record) {
    ASSERT_TRUE(base::writeFileAtomically(dataDirectory / "player01.dat", encodeSaveDataa(record)).ok());
}

/// Preferences written before a run starts, as the login would leave them.
inline void storePrefs(const std::filesystem::path& dataDirectory,
                       const std::function<void(engine::Preferences&)>& write) {
    engine::Preferences prefs =
        engine::Preferences::open(dataDirectory / std::string(engine::Preferences::fileName));
    write(prefs);
    ASSERT_TRUE(prefs.flush().ok());
}

/// Entries as texts, for comparing whole cell lists.
inline std::vector<std::optional<std::string>> entries(std::initializer_list<const char*> texts) {
    std::vector<std::optional<std::string>> out;
    for (const char* t : texts) {
        out.emplace_back(t == nullptr ? std::nullopt : std::optional<std::string>(t));
    }
    return out;
}

} // namespace game::test
