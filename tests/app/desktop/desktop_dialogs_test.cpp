/*
 * Plays the desktop game without a window and checks what its login dialog and share sheet do to
 * the game. DesktopGame builds a runtime with both dialogs as the social front end and puts a
 * script harness over it; tests mix script lines with direct button clicks, then read preferences,
 * time scale and components. The data folder belongs to the test and outlives the game, so a
 * second game can start on what the first one saved.
 */
#include "app/desktop/desktop_dialogs.h"
#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/account/fb_login.h"
#include "game/account/log_out.h"
#include "game/scenes/register_scenes.h"
#include "game/state/pref_keys.h"
#include "game/state/settings_keys.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>
#include <sstream>

namespace app::test {
namespace {

using game::test::TempFolder;

/// The desktop game without a window: the front end's dialogs over the game's own service.
class DesktopGame {
public:
    explicit DesktopGame(const std::filesystem::path& dataDirectory) {
        RuntimeOptions options;
        options.dataDirectory = dataDirectory;
        options.seed = 3;
        options.settingDeclarations = game::gameSettings();
        // 0.1 s is six frames at the harness's step of 1/60 s, well within the 30 frames that
        // logInAs runs.
        options.settingOverrides = {"SocialStandIn.DelaySeconds=0.1"};
        options.registerGame = game::registerScenes;
        // A factory, because both dialogs are built over a world that exists only once the runtime
        // is being created.
        options.socialFrontEnd = [](engine::World& world) {
            return SocialFrontEnd{std::make_unique<LoginDialog>(world),
                                  std::make_unique<ClipboardShareSheet>(world)};
        };
        auto created = Runtime::create(options);
        EXPECT_TRUE(created.ok()) << created.error().message;
        m_runtime = std::move(*created);
        m_harness = std::make_unique<ScriptHarness>(*m_runtime, 1.0 / 60.0, m_out);
    }
    void run(const std::string& script) {
        std::istringstream in(script);
        for (std::string line; std::getline(in, line);) {
            // An empty string means the line ran. A line that fails is reported with its text, and
            // the lines after it still run.
            EXPECT_EQ(m_harness->runLine(line), "") << line;
        }
    }
    engine::World& world() { return m_runtime->world(); }
    engine::Preferences& prefs() { return m_runtime->preferences(); }
    bool open(const char* dialog) { return world().findByName(dialog) != nullptr; }
    void click(const char* button) {
        engine::GameObject* found = world().findByName(button);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_NE(found, nullptr) << button;
        found->getComponent<engine::Button>()->click();
    }
    /// Opens the login dialog, types `name` and presses "Log in"; waits for the chain to end.
    void logInAs(const std::string& name) {
        run("control FBLoginScript.FBLogin\nframes 1");
        ASSERT_TRUE(open("SocialLoginDialog"));
        world().findByName("DisplayName")->getComponent<engine::TextInput>()->setTextFromUser(name);
        click("LogIn");
        run("frames 30\nsettle\nframes 2");
    }

private:
    // The harness refers to the runtime and to this stream, so it is declared last and destroyed
    // first.
    std::ostringstream m_out;
    std::unique_ptr<Runtime> m_runtime;
    std::unique_ptr<ScriptHarness> m_harness;
};

TEST(LoginDialog, CoversTheGameUntilANameIsTypedAndKeepsOneAccountIdPerName) {
    TempFolder dir;
    std::string firstId;
    {
        DesktopGame game(dir.path());
        game.run("control FBLoginScript.FBLogin\nframes 1");
        EXPECT_TRUE(game.open("SocialLoginDialog"));
        EXPECT_EQ(game.world().timeScale(), 0.0f) << "the dialog hides the game";
        // Nothing has been typed yet, so this press must neither log in nor close the dialog.
        game.click("LogIn");
        game.run("frames 2");
        EXPECT_TRUE(game.open("SocialLoginDialog")) << "no name typed: the dialog stays";
        game.click("Cancel");
        game.run("frames 2");
        EXPECT_FALSE(game.open("SocialLoginDialog"));
        EXPECT_EQ(game.world().timeScale(), 1.0f);
        EXPECT_TRUE(game::test::logHas("login: the social login was cancelled"));

        game.logInAs("Blue Fox");
        EXPECT_FALSE(game.open("SocialLoginDialog"));
        // The stored name has lost its space: "Blue Fox" becomes "BlueFox".
        EXPECT_EQ(game.prefs().getString(game::prefkey::fbservername), "BlueFox");
        firstId = game.prefs().getString(game::prefkey::FBID);
        EXPECT_EQ(firstId.size(), 15u);
        game.logInAs("Red Cat");
        EXPECT_NE(game.prefs().getString(game::prefkey::FBID), firstId);
    }
    // The first game ended with its scope, so this one knows only what was written to the folder.
    // Red Cat logged in last and is the login to expect.
    DesktopGame again(dir.path());
    again.run("frames 30\nsettle\nframes 2");
    EXPECT_EQ(again.prefs().getString(game::prefkey::fbservername), "RedCat")
        << "the saved login is restored";
    again.logInAs("Blue Fox");
    EXPECT_EQ(again.prefs().getString(game::prefkey::FBID), firstId);
    // An empty folder holds no earlier id, so an equal one has to follow from the name alone.
    TempFolder otherDevice;
    DesktopGame elsewhere(otherDevice.path());
    elsewhere.logInAs("Blue Fox");
    EXPECT_EQ(elsewhere.prefs().getString(game::prefkey::FBID), firstId) << "the same name on another device";
}

TEST(ShareSheet, TheConfirmationHoldsTheFocusUntilItIsClosedSoTheShareEndsThen) {
    TempFolder dir;
    DesktopGame game(dir.path());
    // The reference is set before the scene loads, and the focus is given before the share starts,
    // so the loss checked below comes after it.
    game.run("pref set fbserverreference text bluefox7\nload 1\nframes 2\nfocus true\ncontrol "
             "LogOut.ShareText\nframes 2");
    game::LogOut* logOut = game.world().findObjectOfType<game::LogOut>();
    ASSERT_NE(logOut, nullptr);
    EXPECT_TRUE(game.open("ShareConfirmation"));
    EXPECT_TRUE(logOut->isProcessing);
    // While the confirmation is open the share is still running and the focus is gone; pressing OK
    // must turn both flags round.
    EXPECT_FALSE(logOut->isFocus);
    game.click("OK");
    game.run("frames 2");
    EXPECT_FALSE(game.open("ShareConfirmation"));
    EXPECT_TRUE(logOut->isFocus);
    EXPECT_FALSE(logOut->isProcessing);
}

} // namespace
} // namespace app::test
