/*
 * Checks which panels BGSound shows while a player logs in, skips the login, leaves for the game
 * and comes back. Most tests build a GameSession over a temporary folder, send control lines and
 * compare three panel flags as one value. The LoadWait tests step an app::Runtime frame by frame
 * and set SceneLoadComplete by hand, which separates the end of the scene load from the signal
 * that also has to arrive on the first trip.
 */
#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/account/login_gate.h"
#include "game/account/title_screen.h"
#include "game/scenes/start_scene.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// Joins the three flags so that one comparison covers them all, and prints them by name when a
// comparison fails. The skip panel is not part of it and has to be checked on its own.
struct Panels {
    bool fb;
    bool play;
    bool loading;
    friend bool operator==(const Panels&, const Panels&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Panels& p) {
        return out << "{fb " << p.fb << ", play " << p.play << ", loading " << p.loading << "}";
    }
};

// A handle without an object counts as not shown, so a missing panel and a hidden one give the
// same result.
bool shown(const engine::ObjectHandle& panel) {
    return panel.get() != nullptr && panel->activeSelf();
}

Panels panelsOf(const BGSound& gate) {
    return {shown(gate.fbPanel), shown(gate.playPanel), shown(gate.LoadingPanel)};
}

BGSound& gate(GameSession& game) {
    BGSound* found = game.world().findObjectOfType<BGSound>();
    EXPECT_NE(found, nullptr);
    return *found;
}

engine::Canvas* loginBoxCanvas(const BGSound& g) {
    return g.fbPanel->findChild("LoginBox")->getComponent<engine::Canvas>();
}

TEST(StartScene, TheLoginGateFollowsTheStoredAccountKeys) {
    // The presence of all three keys decides, not their content: two keys still give the login
    // panel, while three keys with empty values give the same panels as a filled account.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        Panels expected;
    } cases[] = {
        {"no account", {}, {true, false, false}},
        {"two of the three keys", {{"fbservername", "Ann"}, {"fbserverimage", "x"}}, {true, false, false}},
        {"account stored",
         {{"fbservername", "Ann"}, {"fbserverimage", "x"}, {"fbserverreference", "ann7"}},
         {false, true, true}},
        {"three empty values",
         {{"fbservername", ""}, {"fbserverimage", ""}, {"fbserverreference", ""}},
         {false, true, true}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        // The keys are written before the session is built, so the gate finds them when it starts.
        storePrefs(dir.path(), [&](engine::Preferences& prefs) {
            for (const auto& [key, value] : c.keys) {
                prefs.setString(key, value);
            }
        });
        GameSession game(dir.path(), sceneindex::start);
        game.run("frames 1");
        EXPECT_EQ(panelsOf(gate(game)), c.expected) << c.what;
        EXPECT_FALSE(shown(gate(game).skippPanel)) << c.what;
    }
}

TEST(StartScene, LoginLeavesTheLoginPanelUpWithItsCanvasOffThenShowsPlay) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    game.run("frames 1\ncontrol BGSound.StartLogin");
    BGSound& g = gate(game);
    EXPECT_EQ(panelsOf(g), (Panels{true, false, true})) << "logging in";
    // The panel's own flag is still true during a login, so the canvas is what tells this state
    // from the one before StartLogin.
    EXPECT_FALSE(loginBoxCanvas(g)->enabled());
    game.run("control BGSound.EndLogin");
    EXPECT_EQ(panelsOf(g), (Panels{false, true, false})) << "logged in";
}

TEST(StartScene, PlayAndPlayWithoutAccountBothLeaveForTheGameBehindTheLoadingPanel) {
    for (const char* control : {"LoadingScene", "Playskipp"}) {
        TempFolder dir;
        GameSession game(dir.path(), sceneindex::start);
        game.run(std::string("frames 1\ncontrol BGSound.SkippPanel\ncontrol BGSound.") + control);
        BGSound& g = gate(game);
        EXPECT_EQ(panelsOf(g), (Panels{false, false, true})) << control << ": leaving";
        // The scene index is checked after one frame, the completion flag and the hidden panel
        // only after a second one.
        game.run("frames 1");
        EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::game) << control;
        game.run("frames 1");
        // g was taken in the start scene. The equal address shows that the same object came along,
        // which is also what keeps g usable in the checks below.
        EXPECT_EQ(game.world().find<BGSound>().get(), &g) << "the gate is kept into the game scene";
        EXPECT_TRUE(g.SceneLoadComplete) << control;
        EXPECT_EQ(panelsOf(g), (Panels{false, false, false}))
            << control << ": the music selector hid the panel";
    }
}

TEST(StartScene, SkipPanelOpensAndCancelsOnItsOwn) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    game.run("frames 1\ncontrol BGSound.SkippPanel");
    EXPECT_TRUE(shown(gate(game).skippPanel));
    EXPECT_EQ(panelsOf(gate(game)), (Panels{true, false, false}));
    game.run("control BGSound.CancelSkipPanel");
    EXPECT_FALSE(shown(gate(game).skippPanel));
}

// The start scene with a game scene whose music selector never signals, so a test can give the
// completion signal itself.
class LoadWait : public ::testing::Test {
protected:
    void SetUp() override {
        app::RuntimeOptions options;
        options.dataDirectory = dir.path();
        options.registerGame = [](engine::World& world) {
            world.registerScene(sceneindex::start, "Start", buildStartScene);
            world.registerScene(sceneindex::game, "Silent game", [](engine::World&) {});
        };
        auto created = app::Runtime::create(options);
        // A fatal failure in SetUp keeps the test body from running, so no body meets a null
        // runtime.
        ASSERT_TRUE(created.ok());
        runtime = std::move(*created);
        runtime->frame(0.02);
    }
    engine::World& world() { return runtime->world(); }
    BGSound& kept() { return *world().find<BGSound>(); }
    bool loadingShown() { return shown(kept().LoadingPanel); }

    // Declared before runtime, so the folder object is destroyed after the runtime that uses its
    // path.
    TempFolder dir;
    std::unique_ptr<app::Runtime> runtime;
};

TEST_F(LoadWait, FirstTripWaitsForTheCompletionSignalEvenAfterTheLoadIsDone) {
    kept().LoadingScene();
    for (int i = 0; i < 5; ++i) {
        runtime->frame(0.02);
    }
    EXPECT_EQ(world().activeSceneIndex(), sceneindex::game) << "the load itself is done";
    // A visible panel alone would not tell a running wait from one that ended without hiding it.
    // Hiding it by hand and finding it back after a frame shows that the wait is still at work.
    kept().LoadingPanel->setActive(false);
    runtime->frame(0.02);
    EXPECT_TRUE(loadingShown()) << "the wait still runs and keeps the loading panel up";

    kept().SceneLoadComplete = true;
    runtime->frame(0.02);
    EXPECT_FALSE(loadingShown()) << "the wait ended";
    // The same probe the other way round: a wait that was still running with the signal set would
    // hide the panel again.
    kept().LoadingPanel->setActive(true);
    runtime->frame(0.02);
    EXPECT_TRUE(loadingShown()) << "and nothing hides the panel any more";
}

TEST_F(LoadWait, LaterTripsEndAsSoonAsTheLoadIsDone) {
    // With the flag already true, the load is the only thing left to wait for. That is why the
    // panel goes down two frames after LoadingScene, while in the test above it stays up past
    // five.
    kept().SceneLoadComplete = true; // the first trip's signal
    world().loadScene(sceneindex::start);
    runtime->frame(0.02);
    runtime->frame(0.02);
    ASSERT_EQ(world().findObjectsOfType<BGSound>().size(), 1u) << "the second gate removed itself";
    kept().LoadingScene();
    runtime->frame(0.02);
    EXPECT_EQ(world().activeSceneIndex(), sceneindex::game);
    EXPECT_TRUE(loadingShown()) << "the load finished at the end of that frame";
    runtime->frame(0.02);
    EXPECT_FALSE(loadingShown()) << "the wait ends in the first frame after the load";
}

TEST(StartScene, BackAtTheStartSceneTheKeptGateShowsItsPanelsAgain) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    // Playskipp leads to the game scene and Cat.ReplayGamePanel back to the start scene, with
    // three frames for each change to finish.
    game.run("frames 1\ncontrol BGSound.Playskipp\nframes 3\ncontrol Cat.ReplayGamePanel\nframes 3");
    EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::start);
    EXPECT_EQ(game.world().findObjectsOfType<BGSound>().size(), 1u);
    EXPECT_EQ(panelsOf(*game.world().find<BGSound>()), (Panels{true, false, false}));
    // A second trip with the same gate has to end with its panels hidden too, which shows that the
    // wait works more than once.
    game.run("control BGSound.Playskipp\nframes 3");
    EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::game);
    EXPECT_EQ(panelsOf(*game.world().find<BGSound>()), (Panels{false, false, false}));
}

TEST(StartScene, TitleScreenOpensHowToPlayAndComesBack) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    game.run("frames 1\ncontrol FirstScreen.GameScreenClick");
    // The checks on first come before the next frame, because that frame changes the scene the
    // object belongs to.
    FirstScreen* first = game.world().findObjectOfType<FirstScreen>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(shown(first->LoadingPanel));
    EXPECT_FALSE(first->object().getComponent<engine::Canvas>()->enabled());
    game.run("frames 1");
    EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::howToPlay);
    game.run("control HowToPlay.GoBack\nframes 2");
    EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::start);
}

} // namespace
} // namespace game::test
