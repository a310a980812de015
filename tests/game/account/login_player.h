#pragma once

#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "game/account/login_gate.h"
#include "game/scenes/register_scenes.h"
#include "game/state/settings_keys.h"
#include "tests/game/game_session.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace game::test {

/// One run of the game from the start scene on a data directory, with the social stand-in set by
/// `settings` ("KEY=VALUE", after a short reply delay) and the game service at `baseUrl`.
class Player {
public:
    Player(const std::filesystem::path& dataDirectory, const std::string& baseUrl,
           std::vector<std::string> settings = {}) {
        app::RuntimeOptions options;
        options.dataDirectory = dataDirectory;
        options.seed = 7;
        options.settingDeclarations = gameSettings();
        options.settingOverrides = {"SocialStandIn.DelaySeconds=0.1", "ServiceBaseUrl=" + baseUrl};
        options.settingOverrides.insert(options.settingOverrides.end(), settings.begin(), settings.end());
        options.registerGame = registerScenes;
        options.firstScene = sceneindex::start;
        auto created = app::Runtime::create(options);
        EXPECT_TRUE(created.ok()) << created.error().message;
        m_runtime = std::move(*created);
        m_harness = std::make_unique<app::ScriptHarness>(*m_runtime, 1.0 / 60.0, m_out);
    }

    /// Harness lines, one per line; a line the harness refuses fails the test.
    void run(const std::string& script) {
        std::istringstream in(script);
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(m_harness->runLine(line), "") << line;
        }
    }
    /// Runs frames until `done` holds (false after 10 s of real time: the service answers on
    /// other threads).
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            m_runtime->frame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    /// Runs about `seconds` of frames, for checking that nothing more happens.
    void settle(double seconds = 0.6) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        runUntil([until] { return std::chrono::steady_clock::now() > until; });
    }

    engine::World& world() { return m_runtime->world(); }
    engine::Preferences& prefs() { return m_runtime->preferences(); }
    template <typename T> T& component() {
        T* found = world().findObjectOfType<T>(true);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    /// fbPanel, playPanel and LoadingPanel of the kept gate: shown or not.
    std::vector<bool> panels() {
        BGSound& gate = component<BGSound>();
        std::vector<bool> shown;
        for (const engine::ObjectHandle* panel : {&gate.fbPanel, &gate.playPanel, &gate.LoadingPanel}) {
            shown.push_back(panel->get() != nullptr && panel->get()->activeSelf());
        }
        return shown;
    }
    void quit() { m_runtime->quit(); }

private:
    std::ostringstream m_out;
    std::unique_ptr<app::Runtime> m_runtime;
    std::unique_ptr<app::ScriptHarness> m_harness;
};

} // namespace game::test
