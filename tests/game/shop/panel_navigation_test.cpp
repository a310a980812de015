// The menu panels over the board as the scene's buttons drive them, and the button binding the
// shop uses.
#include "base/log.h"
#include "game/shop/button_extension.h"
#include "game/shop/inventory_data.h"
#include "game/shop/inventory_name.h"
#include "game/state/pref_keys.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// The search takes in the panel's children, so a test need not know which object of the panel
// carries the animator.
engine::Animator* panelAnimator(const engine::ObjectHandle& panel) {
    return panel->getComponentInChildren<engine::Animator>();
}

class PanelNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
        session = std::make_unique<GameSession>(data.path());
        // One frame lets the scene's components start before a test reads the menu's panels.
        session->run("frames 1");
        menu = session->world().findObjectOfType<InventoryName>(true);
        ASSERT_NE(menu, nullptr);
    }

    // These panels are shown and hidden through their canvas, while the object itself may stay
    // active, so activeSelf() would not answer the question. A missing panel counts as not shown;
    // one that exists must carry a Canvas.
    static bool shown(const engine::ObjectHandle& panel) {
        return panel.get() != nullptr && panel->getComponent<engine::Canvas>()->enabled();
    }
    bool boardActive() const { return menu->Board->activeSelf(); }

    TempFolder data;
    std::unique_ptr<GameSession> session;
    // Points into the session's world. It has to be looked up again after the session is replaced
    // or a scene is loaded.
    InventoryName* menu = nullptr;
};

TEST_F(PanelNavigationTest, TheShopClosesAfterItsAnimationAndSwitchesWithTheOrders) {
    EXPECT_FALSE(shown(menu->Shop));
    EXPECT_TRUE(boardActive());
    session->run("control InventoryName.ShopClick");
    EXPECT_TRUE(shown(menu->Shop));
    EXPECT_FALSE(boardActive());
    EXPECT_TRUE(panelAnimator(menu->Shop)->getBool("FirstAnim"));

    // Going from one panel to the other needs no cancel: opening the orders hides the shop at
    // once, and the board stays inactive throughout.
    session->run("control InventoryName.AchievementClick");
    EXPECT_TRUE(shown(menu->Achievement));
    EXPECT_FALSE(shown(menu->Shop));
    EXPECT_FALSE(boardActive());
    session->run("control InventoryName.ShopClick");
    EXPECT_TRUE(shown(menu->Shop));
    EXPECT_FALSE(shown(menu->Achievement));

    // The closing takes 0.4 s. The checks stand on both sides of it, at 0.35 s and, after the next
    // wait, at 0.45 s.
    session->run("control InventoryName.ShopCancel\nwait 0.35");
    EXPECT_TRUE(shown(menu->Shop)); // still closing
    EXPECT_FALSE(boardActive());
    EXPECT_TRUE(panelAnimator(menu->Shop)->getBool("CancelAnim"));
    session->run("wait 0.1");
    EXPECT_FALSE(shown(menu->Shop));
    EXPECT_TRUE(boardActive());
    EXPECT_TRUE(logHas("Cancel Shop is Called"));
}

TEST_F(PanelNavigationTest, TheOrdersCloseAfterSixTenthsAndAReopenedShopStillCloses) {
    // The orders take 0.6 s to close, so this looks at 0.55 s and the next wait leads to 0.65 s.
    session->run(
        "control InventoryName.AchievementClick\ncontrol InventoryName.AchievementCancel\nwait 0.55");
    EXPECT_TRUE(shown(menu->Achievement));
    EXPECT_TRUE(logHas("Cancel Achievement is Called"));
    session->run("wait 0.1");
    EXPECT_FALSE(shown(menu->Achievement));
    EXPECT_TRUE(boardActive());

    // Nothing cancels a scheduled finish: a shop opened again within 0.4 s is hidden by it.
    session->run("control InventoryName.ShopClick\ncontrol InventoryName.ShopCancel\nwait 0.2\n"
                 "control InventoryName.ShopClick\nwait 0.25");
    // Counted from the cancel, the shop was opened again at 0.2 s and is checked at 0.45 s. The
    // finish due at 0.4 s has run by then and hidden a shop that had been open for only 0.2 s.
    EXPECT_FALSE(shown(menu->Shop));
    EXPECT_TRUE(boardActive());
}

TEST_F(PanelNavigationTest, TheFriendsPanelGivesTheBoardBackAtOnceAndHidesLater) {
    session->run("control InventoryName.MLMClick");
    EXPECT_TRUE(shown(menu->MLM));
    // This panel's animator is checked by the name of its state, where the shop's is checked by
    // its FirstAnim and CancelAnim flags.
    EXPECT_EQ(panelAnimator(menu->MLM)->state(), "NewMLMStart");
    EXPECT_FALSE(boardActive());
    session->run("control InventoryName.CancelMLM");
    // No time has passed since the cancel, so the board is active while the panel is still on
    // screen. The shop and the orders give it back only when they are hidden.
    EXPECT_TRUE(boardActive());
    EXPECT_EQ(panelAnimator(menu->MLM)->state(), "NewMLMCancel");
    session->run("wait 0.35");
    EXPECT_TRUE(shown(menu->MLM));
    // This makes 0.45 s since the cancel, against 0.35 s at the check before, when the panel was
    // still shown.
    session->run("wait 0.1");
    EXPECT_FALSE(shown(menu->MLM));
}

TEST_F(PanelNavigationTest, TheQuitDialogOpensWithTheBackControlAndClosesAfterHalfASecond) {
    // Escape runs the desktop's first back control whose component is in the scene.
    session->run("control InventoryName.QuitePanel");
    // The quit dialog is opened and closed by making its object active or inactive, so shown() is
    // not used for it.
    EXPECT_TRUE(menu->QuitPanel->activeSelf());
    session->run("control InventoryName.CancelQuite");
    EXPECT_EQ(panelAnimator(menu->QuitPanel)->state(), "WoodCancelDialog");
    // The dialog goes after 0.5 s; the checks are at 0.45 s and 0.55 s.
    session->run("wait 0.45");
    EXPECT_TRUE(menu->QuitPanel->activeSelf());
    session->run("wait 0.1");
    EXPECT_FALSE(menu->QuitPanel->activeSelf());
    session->run("control InventoryName.QuitGame");
    // Quitting sets a request on the world, which the test can read while its own process goes on.
    EXPECT_TRUE(session->world().quitRequested());
}

TEST_F(PanelNavigationTest, WithoutItsPanelsOnlyTheShopCancelWritesItsLine) {
    engine::World& world = session->world();
    // This second menu has none of its panel fields set, so each operation below meets missing
    // panels.
    auto& bare = world.createObject("BareMenu").addComponent<InventoryName>();
    base::Log::clear();
    for (const char* operation : {"ShopCancel", "AchievementCancel", "ShopClick", "MLMClick", "CancelMLM"}) {
        // A true result means that the operation was found by its name and run, even with nothing
        // to act on.
        EXPECT_TRUE(bare.invokeOperation(operation)) << operation;
    }
    // One second is longer than the closing times of 0.4 s and 0.6 s, so a finish scheduled by the
    // bare menu would have come due.
    session->run("wait 1");
    EXPECT_TRUE(logHas("Cancel Shop is Called"));
    EXPECT_FALSE(logHas("Cancel Achievement is Called"));
    // This reads the board through the scene's own menu, which the bare one must leave as it was.
    EXPECT_TRUE(boardActive());
}

TEST_F(PanelNavigationTest, TheLoginFlagPreparesThePanelsAtStart) {
    // The flag takes effect when the game starts, so it is stored between two sessions on the same
    // folder.
    session.reset();
    storePrefs(data.path(),
               [](engine::Preferences& prefs) { prefs.setInt(prefkey::fbloginistrueorfalse, 1); });
    session = std::make_unique<GameSession>(data.path());
    session->run("frames 1");
    menu = session->world().findObjectOfType<InventoryName>(true);
    for (const auto& panel : {menu->Shop, menu->Achievement, menu->MLM}) {
        // With the flag set the panel objects are already active after the first frame, but their
        // canvases are off, so the player still sees the board.
        EXPECT_TRUE(panel->activeSelf());
        EXPECT_FALSE(shown(panel));
    }
    EXPECT_TRUE(boardActive());
}

TEST_F(PanelNavigationTest, AGameSceneLoadedAgainOpensTheKeptLists) {
    // The handle is kept to show that the new menu refers to the very same shop object and not to
    // a fresh copy.
    const engine::ObjectHandle keptShop = menu->Shop;
    session->run("load 0\nframes 2\nload 1\nframes 2");
    menu = session->world().findObjectOfType<InventoryName>(true);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->Shop == keptShop);
    // A second InventoryData would mean that the reloaded scene had added its own shop beside the
    // kept one.
    EXPECT_EQ(session->world().findObjectsOfType<InventoryData>(true).size(), 1u);
    EXPECT_TRUE(menu->BuyPanel.alive());
    session->run("control InventoryName.ShopClick");
    EXPECT_TRUE(shown(menu->Shop));
    EXPECT_FALSE(boardActive());
    session->run("control InventoryName.ShopCancel\nwait 0.5");
    EXPECT_TRUE(boardActive());
}

TEST(ButtonExtension, ListenersAccumulateAndRunInOrderWithTheirCapturedValues) {
    TempFolder data;
    GameSession session(data.path());
    auto& button = session.world().createObject("Button").addComponent<engine::Button>();
    std::vector<int> calls;
    int value = 3;
    ButtonExtension::AddEventListener<int>(button, value, [&](int v) { calls.push_back(v); });
    value = 5;
    ButtonExtension::AddEventListener<int>(button, value, [&](int v) { calls.push_back(v); });
    // Changed after both bindings: neither listener may see 9, because each value is fixed when
    // its listener is added. Two clicks then give 3, 5, 3, 5.
    value = 9;
    button.click();
    button.click();
    EXPECT_EQ(calls, (std::vector<int>{3, 5, 3, 5}));
}

} // namespace
} // namespace game::test
