// The orders list and the friends list against the real game service on loopback, and against a
// canned one for the replies the real service never gives.
#include "base/log.h"
#include "game/shop/achievement.h"
#include "game/shop/friends_list.h"
#include "tests/game/shop/shop_fixture.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// Paths by which the canned service is scripted and later asked for what it received. The same
// fixture serves two lists, so one test can script the orders while the friends request of the
// same scene is left unscripted.
constexpr const char* catalogue = "/LoginData/SelectData.php";
constexpr const char* buyerOrders = "/LoginData/GetBuyerOrder.php";
// The spaces are written already encoded, because the canned service matches this spelling both
// when it answers and when it hands back the requests.
constexpr const char* friends = "/Purrvale%20DataBase%20Manager/GetFriend.php";

// Runs one game session at a time against whichever service a test has set up. A test scripts or
// fills the service first, then calls drawn() for the list it examines, and reads the entries
// through the scene's child order.
class ListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
    }

    // The type argument picks the list component to look for, so one helper serves both lists. The
    // returned reference belongs to the session's world and is good until the session is reset or
    // replaced. A test that loops passes a folder of its own, so that no saved state carries over
    // between rounds.
    template <typename List>
    List& drawn(const std::string& baseUrl, std::int32_t coins = 10, const TempFolder* folder = nullptr) {
        session = loggedInSession((folder != nullptr ? *folder : data).path(), baseUrl, coins);
        List* list = session->world().findObjectOfType<List>(true);
        EXPECT_NE(list, nullptr);
        // Drawn once its template entry (child 0, never active) is gone.
        settle(*session, [&] {
            // No children at all counts as drawn too: that is what remains when the template entry
            // is removed and no entry took its place.
            const auto& children = list->object().children();
            return children.empty() || children[0]->activeSelf();
        });
        return *list;
    }

    /// Each entry as "title|state|complete shown|pending shown".
    static std::vector<std::string> orderRows(const Achievement& orders) {
        // Child 3 is the mark for a complete order and child 4 the one for a pending order. A
        // pending mug therefore reads "Cat Mug|Pending Order|-4", and a row with both marks or
        // neither would show up as "34" or "--".
        std::vector<std::string> rows;
        for (engine::GameObject* entry : entriesOf(orders)) {
            rows.push_back(textOf(childAt(entry, 1)) + "|" + textOf(childAt(entry, 2)) + "|" +
                           (childAt(entry, 3)->activeSelf() ? "3" : "-") +
                           (childAt(entry, 4)->activeSelf() ? "4" : "-"));
        }
        return rows;
    }

    // Declared before the session and so destroyed after it: the game still has its folder while
    // it shuts down.
    TempFolder data;
    std::unique_ptr<GameSession> session;
};

TEST_F(ListsTest, OrdersFollowTheCatalogueAndShowTheirStateFromTheRealService) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    const auto mug = service.addItem("Cat Mug", 5);
    const auto cup = service.addItem("Cat Cup", 3);
    const auto plain = service.addItem("No Picture", 2, std::nullopt);
    // The four orders below cost 3 + 5 + 2 + 5 = 15, so this balance just covers them.
    ASSERT_EQ(service.store().updateProgress("ann1", 15, 1, server::Actor::client()).value(),
              server::Refusal::none);
    auto order = [&](std::int64_t item, const char* title, std::int32_t cost) {
        auto placed = service.store().placeOrder({"1001", "ann1", item, title, cost, std::nullopt, ""},
                                                 server::Actor::admin());
        ASSERT_TRUE(placed.ok());
        ASSERT_EQ(*placed, server::Refusal::none);
    };
    // Placed cup first although the mug comes first in the catalogue, so the expected rows can
    // tell catalogue order from order of placing.
    order(cup, "Cat Cup", 3);
    order(mug, "Cat Mug", 5);
    order(plain, "No Picture", 2);
    order(mug, "Cat Mug", 5);
    const auto placed = service.store().orders();
    ASSERT_TRUE(placed.ok());
    // The first stored order is the cup's, which is why the cup's row is the one expected as
    // complete.
    ASSERT_TRUE(service.store()
                    .setOrderState((*placed)[0].id, server::OrderState::complete, server::Actor::admin())
                    .ok());

    const Achievement& orders = drawn<Achievement>(service.baseUrl());
    // Catalogue order first, then the orders reply's; an item without a picture shows no orders.
    EXPECT_EQ(orderRows(orders),
              (std::vector<std::string>{"Cat Mug|Pending Order|-4", "Cat Mug|Pending Order|-4",
                                        "Cat Cup|Process Complete|3-"}));
    // Not "InventoryLength": the friends list, logged in too, writes it as well and may finish last.
    EXPECT_EQ(childAt(entriesOf(orders)[0], 0)->getComponent<engine::Image>()->sprite.describe(),
              "texture 8x8");
}

TEST_F(ListsTest, OrderStatesThatAreNotZeroOrOneAreNotShown) {
    CannedService service;
    const std::string png = pngBase64();
    service.answer(catalogue, {200, "[{\"id\":\"5\",\"images\":\"" + png +
                                        "\",\"title\":\"Mug\"},{\"id\":\"x\","
                                        "\"images\":\"" +
                                        png +
                                        "\",\"title\":\"Odd\"},{\"id\":\"6\",\"images\":\"!!\","
                                        "\"title\":\"Broken\"}]"});
    // Six orders give four rows. The one with state 2 is left out, and so is the one for item 9,
    // which the catalogue does not hold. "x" and "y" both read as 0 and so meet each other.
    service.answer(buyerOrders, {200, "[{\"buyitemid\":\"5\",\"confirmation\":\"2\"},{\"buyitemid\":\"5\"},"
                                      "{\"buyitemid\":\"5\",\"confirmation\":\"1\"},{\"buyitemid\":\"y\","
                                      "\"confirmation\":\"0\"},{\"buyitemid\":\"9\",\"confirmation\":\"0\"},"
                                      "{\"buyitemid\":\"6\",\"confirmation\":\"0\"}]"});
    const Achievement& orders = drawn<Achievement>(service.baseUrl());
    EXPECT_EQ(orderRows(orders),
              (std::vector<std::string>{"Mug|Pending Order|-4",    // no confirmation reads as 0
                                        "Mug|Process Complete|3-", // state 2 before it is not shown
                                        "Odd|Pending Order|-4",    // item number 0 matches order number 0
                                        "Broken|Pending Order|-4"}));
    // A picture that does not decode shows the default icon; drawing went on.
    EXPECT_EQ(childAt(entriesOf(orders)[3], 0)->getComponent<engine::Image>()->sprite, orders.defaulticon);
    // Counts the three catalogue items, not the four rows drawn from them.
    EXPECT_EQ(session->prefs().getInt(prefkey::InventoryLength), 3);
    const auto posted = service.requestsTo(buyerOrders);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(engine::test::formSections(posted[0]),
              (std::vector<std::pair<std::string, std::string>>{{"fbid", "1001"}}));
}

TEST_F(ListsTest, ANegativeBalanceOrNoOrdersDrawsNoEntryButStoresTheCatalogueLength) {
    // The first pair has an order that would be drawn but for the balance of -1; the second has a
    // balance that allows drawing but no order to draw.
    for (const auto& [coins, ordersReply] : std::vector<std::pair<int, std::string>>{
             {-1, "[{\"buyitemid\":\"5\",\"confirmation\":\"0\"}]"}, {10, "[]"}}) {
        SCOPED_TRACE(ordersReply);
        CannedService service;
        // Item 6 has no picture, yet it counts towards the stored length of 2.
        service.answer(catalogue,
                       {200, "[{\"id\":\"5\",\"images\":\"" + pngBase64() + "\"},{\"id\":\"6\"}]"});
        service.answer(buyerOrders, {200, ordersReply});
        TempFolder folder;
        const Achievement& orders = drawn<Achievement>(service.baseUrl(), coins, &folder);
        EXPECT_TRUE(entriesOf(orders).empty());
        EXPECT_TRUE(orders.object().children().empty()); // the template entry is gone
        EXPECT_EQ(session->prefs().getInt(prefkey::InventoryLength), 2);
        // The session is a fixture member and would outlive this round's folder and service, so it
        // is dropped while both still exist.
        session.reset();
    }
}

TEST_F(ListsTest, FriendsWhoBoundTheCodeAreListedFromTheRealService) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    service.registerAccount("2002", "Bob", "bob2");
    // Bob bound Ann's code, and Ann is the player, so Bob belongs in her list. Ann herself must
    // not appear there.
    ASSERT_TRUE(service.store().bindReferral("bob2", "ann1", server::Actor::admin()).ok());
    ASSERT_TRUE(service.store().updateProgress("bob2", 42, 3, server::Actor::admin()).ok());
    const Friend& list = drawn<Friend>(service.baseUrl());
    const auto entries = entriesOf(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(textOf(childAt(entries[0], 1)), "Bob");
    EXPECT_EQ(textOf(childAt(entries[0], 2)), "42");
    const auto* picture = childAt(childAt(childAt(entries[0], 0), 0), 0)->getComponent<engine::Image>();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->sprite.describe(), "texture 8x8");
}

TEST_F(ListsTest, AFriendWithoutANameIsSkippedButCounted) {
    CannedService service;
    // The first friend has a picture and coins but no name; the second has a name, a picture that
    // does not decode and no coins. One entry is drawn, while the stored length is 2.
    service.answer(friends, {200, "[{\"image\":\"" + pngBase64() +
                                      "\",\"coins\":\"3\"},{\"username\":\"Bob\","
                                      "\"image\":\"not a picture\"}]"});
    const Friend& list = drawn<Friend>(service.baseUrl());
    const auto entries = entriesOf(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(textOf(childAt(entries[0], 1)), "Bob");
    EXPECT_EQ(textOf(childAt(entries[0], 2)), ""); // absent coins
    EXPECT_EQ(childAt(childAt(childAt(entries[0], 0), 0), 0)->getComponent<engine::Image>()->sprite,
              list.defaulticon);
    EXPECT_EQ(session->prefs().getInt(prefkey::InventoryLength), 2);
    const auto posted = service.requestsTo(friends);
    ASSERT_EQ(posted.size(), 1u);
    // Friends are asked for by the player's own reference code, where the orders request sends the
    // fbid.
    EXPECT_EQ(engine::test::formSections(posted[0]),
              (std::vector<std::pair<std::string, std::string>>{{"referenceid", "ann1"}}));
}

TEST_F(ListsTest, WithoutTheStoredKeysNothingIsRequested) {
    CannedService service;
    SaveDataa record = SaveDataa::defaultRecord();
    // Writes a board but no login, so the lists start without the fbid and the code that their
    // requests would carry.
    writeBoard(data.path(), record);
    session = std::make_unique<GameSession>(data.path(), sceneindex::game, 7,
                                            std::vector<std::string>{"ServiceBaseUrl=" + service.baseUrl()});
    // With no reply to wait for, a fixed number of frames gives the lists their chance to start.
    session->run("frames 30");
    EXPECT_TRUE(service.requestsTo(buyerOrders).empty());
    EXPECT_TRUE(service.requestsTo(friends).empty());
    // The one child left is the template entry, which goes away only when a list is drawn.
    EXPECT_EQ(session->world().findObjectOfType<Friend>(true)->object().children().size(), 1u);
}

} // namespace
} // namespace game::test
