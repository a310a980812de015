// The shop against the real game service on loopback, and against a canned one for the replies the
// real service never gives.
#include "base/log.h"
#include "game/board/board.h"
#include "game/shop/achievement.h"
#include "game/shop/inventory_data.h"
#include "tests/game/shop/shop_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace game::test {
namespace {

using engine::test::formSections;
using engine::test::ServerReply;
using Sections = std::vector<std::pair<std::string, std::string>>;

constexpr const char* catalogue = "/LoginData/SelectData.php";
// The two order endpoints are judged by different rules. A plain order is placed by any successful
// reply except "0", while a delivery order needs exactly "1", so "1\n" places the first and
// refuses the second.
constexpr const char* plainOrder = "/LoginData/InsertBuyerOrder.php";
constexpr const char* deliveryOrder = "/LoginData/InsertBuyerOrderOnlineDelivery.php";
// A scene path for scripted clicks, which reach the button as the player's pointer would. The
// buy() helper takes an index instead and calls the button directly.
constexpr const char* firstBuyButton = "Shop/Frame/ListView/Entries/shop entry/BuyButton";

/// A catalogue of the one item 4, "Cat Mug", at 5 coins.
std::string catMugCatalogue() {
    return "[{\"id\":\"4\",\"images\":\"" + pngBase64() + "\",\"title\":\"Cat Mug\",\"coins\":\"5\"}]";
}

// Holds one session and the steps of a purchase. openShop() comes first, then either buy() and
// confirm(), which press the button and call the handler directly, or clickToOrder(), which goes
// through the panels. Both ways end by waiting until the shop reports no order in flight, so a
// test may check coins and panels right after them.
class ShopTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
    }

    /// Starts the game against `baseUrl` and waits until the shop has drawn its list.
    InventoryData& openShop(const std::string& baseUrl, std::int32_t coins, bool withFbid = true,
                            const TempFolder* folder = nullptr) {
        // A test that runs several cases passes a fresh folder for each, since the board saved in
        // one round would otherwise be loaded in the next. The returned shop lives in the
        // session's world, so the reference ends with the session.
        session = loggedInSession((folder != nullptr ? *folder : data).path(), baseUrl, coins, withFbid);
        session->run("frames 1"); // the board starts before a player can reach the shop
        session->run("click Canvas/ShopButton");
        InventoryData& shop = *session->world().findObjectOfType<InventoryData>(true);
        // Drawn once its template entry (child 0, never active) is gone.
        settle(*session, [&] {
            // An empty list passes as drawn too; otherwise a catalogue without items would keep
            // the wait going.
            const auto& children = shop.object().children();
            return children.empty() || children[0]->activeSelf();
        });
        return shop;
    }

    /// A press on the buy button of entry `index`, as the player's click.
    void buy(InventoryData& shop, std::size_t index) {
        // Child 4 of an entry is its buy button. The index is checked, so asking for an entry that
        // was not drawn throws instead of reading past the end.
        childAt(entriesOf(shop).at(index), 4)->getComponent<engine::Button>()->click();
    }

    /// Confirms and waits until the order request has been answered.
    void confirm(InventoryData& shop, const std::string& control = "InventoryData.BuyConfirmYes") {
        // The wait also suits a confirmation that posts nothing: no order is in flight then, so it
        // ends at once. One more frame runs before the test looks at the panels.
        session->run("control " + control);
        settle(*session, [&] { return !shop.orderInFlight(); });
        session->run("frames 1");
    }

    /// The player's clicks on the first entry's buy button and then on `button` of the buy panel;
    /// waits until the order's reply is in.
    void clickToOrder(InventoryData& shop, const char* button = "OrderButton") {
        // Both clicks go in one script, separated by a line break. The second needs the buy panel
        // that the first one opens.
        session->run(std::string("click ") + firstBuyButton + "\nclick Shop/BuyPanel/" + button);
        settle(*session, [&] { return !shop.orderInFlight(); });
        session->run("frames 1");
    }

    // Turns false once an order is placed and stays true after a refused one, so the tests use it
    // to see whether the item can be ordered again.
    bool firstEntryBuyable(InventoryData& shop) {
        return childAt(entriesOf(shop).at(0), 4)->getComponent<engine::Button>()->interactable;
    }

    // Sound 1 goes with a placed order and sound 0 with a refused or failed one. The counts start
    // afresh with a new session, so a test can compare them with exact numbers.
    std::int32_t dialogSoundPlays(int which) {
        auto* sounds = session->world().findObjectOfType<SoundManager>(true);
        return static_cast<std::int32_t>(
            sounds->DialogBoxSounds.at(static_cast<std::size_t>(which))->playCount());
    }

    // Comes before the session so that it is destroyed later: the session's shutdown still finds
    // its folder.
    TempFolder data;
    std::unique_ptr<GameSession> session;
};

TEST_F(ShopTest, OnlyItemsWithAPictureAndACostFromOneToTheBalanceAreBuyable) {
    CannedService service;
    const std::string png = pngBase64();
    // Passing null for the coins leaves the field out, which is a different case from a cost that
    // is no number. The id also goes into title and price, so item 1 shows "T1" and "$1" and
    // cannot be mistaken for another entry.
    auto item = [&](const char* id, const char* coins, bool picture = true) {
        std::string json =
            std::string("{\"id\":\"") + id + "\",\"title\":\"T" + id + "\",\"price\":\"$" + id + "\"";
        if (coins != nullptr) {
            json += std::string(",\"coins\":\"") + coins + "\"";
        }
        return json + (picture ? ",\"images\":\"" + png + "\"}" : std::string("}"));
    };
    // The eighth item is written by hand because it needs a picture that does not decode. It also
    // lacks a title and must then show an empty one.
    service.answer(catalogue, {200, "[" + item("1", "10") + "," + item("2", "11") + "," + item("3", "0") +
                                        "," + item("4", "-5") + "," + item("5", "ten") + "," +
                                        item("6", "5", false) + "," + item("7", nullptr) +
                                        ",{\"id\":\"8\",\"coins\":\"5\",\"images\":"
                                        "\"not a picture\"}]"});
    // The balance of 10 puts item 1 exactly on the limit and item 2 one coin over it, hence "Need
    // 1" for 11 - 10.
    InventoryData& shop = openShop(service.baseUrl(), 10);

    // Shown text and buyability are checked separately. The item without a picture still displays
    // its "5" but cannot be bought, while the one with a broken picture can, under the default
    // icon.
    struct Expected {
        bool buyable;
        const char* coinsText;
        bool defaultIcon;
        const char* buyLabel;
    };
    // An entry that has a cost the player cannot pay yet says how many coins are missing.
    const std::vector<Expected> expected{
        {true, "10", false, "Buy"},     // cost equal to the balance
        {false, "11", false, "Need 1"}, // one more than the balance
        {false, "0", false, "Buy"},     // free
        {false, "-5", false, "Buy"},    // negative
        {false, "ten", false, "Buy"},   // not a number
        {false, "5", true, "Buy"},      // no picture: its cost is not read
        {false, "", false, "Buy"},      // no cost at all
        {true, "5", true, "Buy"},       // a picture that does not decode shows the default icon
    };
    const auto entries = entriesOf(shop);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(childAt(entries[i], 4)->getComponent<engine::Button>()->interactable, expected[i].buyable);
        EXPECT_EQ(textOf(childAt(entries[i], 2)), expected[i].coinsText);
        const auto& picture = childAt(entries[i], 0)->getComponent<engine::Image>()->sprite;
        EXPECT_EQ(picture == shop.defaulticon, expected[i].defaultIcon);
        EXPECT_EQ(textOf(childAt(childAt(entries[i], 4), 0)), expected[i].buyLabel);
    }
    EXPECT_EQ(textOf(childAt(entries[0], 1)), "T1");
    EXPECT_EQ(textOf(childAt(entries[7], 1)), "");
    EXPECT_EQ(textOf(childAt(entries[0], 3)), "$1");
    // The length counts the whole catalogue of 8, including the six entries that cannot be bought.
    EXPECT_EQ(session->prefs().getInt(prefkey::InventoryLength), 8);
    EXPECT_TRUE(shop.ReloadInventory);
}

TEST_F(ShopTest, AnAcceptedOrderTakesTheCostSavesItAndDisablesTheItem) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    service.addItem("Cat Mug", 5);
    service.addItem("Cat Cup", 3);
    InventoryData& shop = openShop(service.baseUrl(), 12);
    ASSERT_EQ(entriesOf(shop).size(), 2u);
    // Lets the start's upload finish before the balance is overwritten below. An upload arriving
    // later would put 12 back, and the ledger would not show the step from 0 to 12.
    session->settle();
    // As if the start's upload had been lost: the service holds none of the coins the board shows.
    ASSERT_EQ(service.store().updateProgress("ann1", 0, 1, server::Actor::admin()).value(),
              server::Refusal::none);

    buy(shop, 0);
    EXPECT_TRUE(active(shop.ConfirmPanel));
    EXPECT_EQ(shop.BuyItemTitle, "Cat Mug");
    EXPECT_EQ(shop.BuyItemCoins, 5);
    EXPECT_EQ(textOf(shop.ConfirmPanel.get()->findChild("Message")), "Order Cat Mug for 5 coins?");
    confirm(shop);

    // The same 12 - 5 = 7 must reach the record, the running board, the text on screen and, after
    // settling, the file on disk. They are separate copies, and each is checked.
    EXPECT_EQ(session->record().coinss, 7);
    EXPECT_EQ(session->board().coins, 7);
    // The board sleeps under the open shop; the count at the top follows all the same.
    EXPECT_EQ(session->board().coinstext->text, "7");
    session->settle();
    EXPECT_EQ(savedBoard(data.path()).coinss, 7);
    EXPECT_TRUE(active(shop.ContactMethodCongrates));
    EXPECT_FALSE(active(shop.ConfirmPanel));
    EXPECT_FALSE(childAt(entriesOf(shop)[0], 4)->getComponent<engine::Button>()->interactable);
    EXPECT_EQ(dialogSoundPlays(1), 1);
    // The chosen cost is cleared with the placed order; after a refusal it stays, so that the
    // retry costs the same.
    EXPECT_EQ(shop.BuyItemCoins, 0);
    // The upload after the order: its report is the ledger's last row once it is stored.
    settle(*session, [&] {
        // The order's own row also ends at 7, so the kind is compared as well; without it the wait
        // would end before the upload is stored.
        const auto ledger = service.store().coinLedger("1001");
        return ledger.ok() && !ledger->empty() && ledger->back().kind == "report" &&
               ledger->back().after == 7;
    });
    const auto orders = service.store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ((*orders)[0].itemTitle, "Cat Mug");
    // The upload before the order told the service of the 12 it paid with, and the one after it
    // of the 7 it had left.
    const auto ledger = service.store().coinLedger("1001").value();
    std::vector<std::string> changes;
    for (const auto& entry : ledger) {
        changes.push_back(entry.kind + " " + std::to_string(entry.before) + " " +
                          std::to_string(entry.after));
    }
    // Guards the step back by three from the end below. Earlier rows come from the test's
    // preparation and are not compared.
    ASSERT_GE(changes.size(), 3u);
    // Read as kind, balance before and balance after. The first report lifts the service's 0 to
    // 12, without which it could not have charged 5; the order leaves 7, and the last report
    // repeats that 7.
    EXPECT_EQ(std::vector(changes.end() - 3, changes.end()),
              (std::vector<std::string>{"report 0 12", "order 12 7", "report 7 7"}));
    EXPECT_EQ(service.store().findAccount("1001").value()->coins, 7);

    // One order per drawing: the other affordable item can no longer be confirmed.
    buy(shop, 1);
    // The second item costs 3 and 7 coins are left, so the balance is not what stops it. The coins
    // and the number of stored orders must both stay as they were.
    confirm(shop);
    EXPECT_TRUE(active(shop.NetworkError));
    EXPECT_EQ(session->record().coinss, 7);
    EXPECT_EQ(service.store().orders()->size(), 1u);
}

// A service that speaks only the endpoints need not answer "1": any reply of an order that did not
// fail places it, and only "0" refuses it.
TEST_F(ShopTest, APlainOrderAnsweredOrderPlacedTakesTheCoinsOnceAndCannotBeSentAgain) {
    CannedService service;
    service.answer(catalogue, {200, catMugCatalogue()});
    // Neither "1" nor "0": a successful reply is not searched for a particular text before the
    // cost is taken.
    service.answer(plainOrder, {200, "Order placed"});
    InventoryData& shop = openShop(service.baseUrl(), 12);
    clickToOrder(shop);

    EXPECT_EQ(session->record().coinss, 7);
    EXPECT_EQ(session->board().coins, 7);
    EXPECT_TRUE(active(shop.ContactMethodCongrates));
    EXPECT_FALSE(active(shop.NetworkError));
    EXPECT_FALSE(active(shop.ConfirmPanel)); // nothing left to confirm a second time with
    EXPECT_FALSE(firstEntryBuyable(shop));
    EXPECT_EQ(dialogSoundPlays(1), 1);
    // Closing the panel and letting three more seconds pass gives a repeated request the chance to
    // appear; the count below must still be one.
    session->run("click Shop/ContactPanel/CloseButton\nwait 3");
    session->settle();
    EXPECT_EQ(savedBoard(data.path()).coinss, 7);
    EXPECT_EQ(service.requestsTo(plainOrder).size(), 1u);
    const auto uploads = service.requestsTo("/LoginData/UpdateData.php"); // the start's, then the order's
    ASSERT_FALSE(uploads.empty());
    // The second section of the last upload is the coin count, so the service hears of the balance
    // after the purchase and not the 12 from before it.
    EXPECT_EQ(formSections(uploads.back())[1], (std::pair<std::string, std::string>{"updatecoins", "7"}));
}

TEST_F(ShopTest, OnlyAFailureOrTheReplyZeroRefusesAPlainOrder) {
    struct Case {
        const char* what;
        ServerReply reply;
        bool placed;
    };
    // The status and a complete transfer count before the text does. The reply cut short carries
    // "1", which would place the order if it had arrived whole, and an empty reply with status 200
    // does place it.
    const std::vector<Case> cases{
        {"one", {200, "1"}, true},
        {"a sentence", {200, "Order placed"}, true},
        {"one and a line break", {200, "1\n"}, true},
        {"nothing", {200, ""}, true},
        {"zero", {200, "0"}, false},
        {"not the catalogue's item", {409, "0"}, false},
        {"service failing", {500, "internal error"}, false},
        {"cut short", {200, "1", ServerReply::Kind::CloseMidReply}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedService service;
        service.answer(catalogue, {200, catMugCatalogue()});
        service.answer(plainOrder, c.reply);
        TempFolder folder;
        InventoryData& shop = openShop(service.baseUrl(), 12, true, &folder);
        clickToOrder(shop);
        // A placed order leaves 12 - 5 = 7. In the refused cases the coins, the open panel, the
        // buyable entry and the remembered cost of 5 all stay, and the retry below depends on
        // them.
        EXPECT_EQ(session->record().coinss, c.placed ? 7 : 12);
        EXPECT_EQ(active(shop.ContactMethodCongrates), c.placed);
        EXPECT_EQ(active(shop.NetworkError), !c.placed);
        EXPECT_EQ(active(shop.ConfirmPanel), !c.placed);
        EXPECT_EQ(firstEntryBuyable(shop), !c.placed);
        EXPECT_EQ(dialogSoundPlays(0), c.placed ? 0 : 1);
        EXPECT_EQ(shop.BuyItemCoins, c.placed ? 0 : 5);
        const auto posted = service.requestsTo(plainOrder);
        // One request per confirmation: a failed order is not repeated without the player.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(formSections(posted[0]), (Sections{{"buyerfbid", "1001"},
                                                     {"buyerreferencecode", "ann1"},
                                                     {"buyitemid", "4"},
                                                     {"buyitemtitle", "Cat Mug"},
                                                     {"itemcost", "5"}}));
        if (!c.placed) {
            // Nothing changed, so the player may confirm again.
            service.answer(plainOrder, {200, "1"});
            // Goes straight from the closed error panel to the order button. The item need not be
            // chosen again, since the buy panel is still open with it.
            session->run("click Shop/NetworkError/CloseButton\nclick Shop/BuyPanel/OrderButton");
            settle(*session, [&] { return !shop.orderInFlight(); });
            session->run("frames 1");
            EXPECT_EQ(session->record().coinss, 7);
            EXPECT_TRUE(active(shop.ContactMethodCongrates));
        }
        // Drops the session while this round's service and folder still exist, as both go at the
        // end of the loop body.
        session.reset();
    }
}

// An order's task ends unanswered when its owner is deactivated: the shop must not think the
// order is still on its way, or it would refuse every later confirmation.
TEST_F(ShopTest, AnOrderWhoseTaskEndedWithItsOwnerLeavesLaterConfirmationsFree) {
    CannedService service;
    service.answer(catalogue, {200, catMugCatalogue()});
    // A reply that does not come keeps the order in flight for as long as its task lives, so what
    // clears the flag below is the end of the task and not an answer.
    service.answer(plainOrder, {200, "", ServerReply::Kind::Hang});
    InventoryData& shop = openShop(service.baseUrl(), 12);
    session->run(std::string("click ") + firstBuyButton + "\nclick Shop/BuyPanel/OrderButton");
    // Waits until the service has read the request, so that the order is really out when its owner
    // is switched off.
    settle(*session, [&] { return service.requestsTo(plainOrder).size() == 1; });
    ASSERT_TRUE(shop.orderInFlight());
    // A frame runs between switching off and on again, and another one after it, before the flag
    // is read.
    shop.object().setActive(false);
    session->run("frames 1");
    shop.object().setActive(true);
    session->run("frames 1");
    EXPECT_FALSE(shop.orderInFlight());

    service.answer(plainOrder, {200, "1"});
    session->run("click Shop/BuyPanel/OrderButton");
    // The flag alone would also be down if the confirmation had been refused. The second request
    // proves that a new order went out.
    settle(*session, [&] { return !shop.orderInFlight() && service.requestsTo(plainOrder).size() == 2; });
    session->run("frames 1");
    // Two requests were sent, but the cost was taken once: 12 - 5 = 7.
    EXPECT_EQ(session->record().coinss, 7);
    EXPECT_TRUE(active(shop.ContactMethodCongrates));
}

// Whatever the service does wrong, frames go on while its reply is outstanding, no coin is taken
// for an order the service did not accept, the saved board keeps the coins, and the same order
// goes through once the service answers again.
TEST_F(ShopTest, AMisbehavingServiceNeverHoldsAFrameNorTakesCoinsAndTheOrderGoesThroughLater) {
    struct Case {
        const char* what;
        ServerReply reply;
        int delayMs = 0;
        bool answered = true; ///< the retry is another order, with a key of its own
    };
    // In the three cases marked as unanswered, the game cannot tell whether the service took the
    // order, so its retry must carry the same key. A 500 or a "0" is an answer, and the next
    // confirmation counts as a new order.
    const std::vector<Case> cases{
        {"failing", {500, "internal error"}},
        {"cut short", {200, "1", ServerReply::Kind::CloseMidReply}, 0, false},
        {"cut short, chunked", {200, "1", ServerReply::Kind::CloseMidReply, true}, 0, false},
        {"connection reset", {200, "", ServerReply::Kind::Reset}, 0, false},
        {"slow, then refusing", {200, "0"}, 1500},
    };
    const char* progressUpload = "/LoginData/UpdateData.php";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedService service;
        service.answer(catalogue, {200, "[{\"id\":\"4\",\"images\":\"" + pngBase64() +
                                            "\",\"title\":\"Cat Mug\",\"coins\":\"5\"}]"});
        // The progress upload misbehaves in the same way as the order, because a purchase reports
        // the coins before it orders. A failing upload must not cost coins either.
        for (const char* path : {plainOrder, progressUpload}) {
            service.answer(path, c.reply);
            // Holds the reply back on the service's side. In the cases without a delay the sleep
            // is for 0 ms and changes nothing.
            service.onRequest(
                path, [delay = c.delayMs] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); });
        }
        TempFolder folder;
        InventoryData& shop = openShop(service.baseUrl(), 12, true, &folder);
        buy(shop, 0);
        session->run("control InventoryData.BuyConfirmYes");
        const double orderedAt = session->world().time();
        int frames = 0;
        // Counts how often the wait asks for the state. A game that blocked on the reply would get
        // through the 1500 ms with hardly any frames, and the check for more than 10 would fail.
        settle(*session, [&] {
            ++frames;
            return !shop.orderInFlight();
        });
        session->run("frames 1");
        if (c.delayMs > 0) {
            EXPECT_GT(frames, 10) << "frames ran while the reply was on its way";
            EXPECT_GT(session->world().time(), orderedAt);
        }
        EXPECT_EQ(session->record().coinss, 12);
        EXPECT_TRUE(active(shop.NetworkError) || c.reply.body == "0");
        session->settle();
        // Read from disk after settling, so a cost that was taken and given back in memory, but
        // saved in between, would be noticed here.
        EXPECT_EQ(savedBoard(folder.path()).coinss, 12);

        service.answer(plainOrder, {200, "1"});
        // Removes the delay for the retry. The progress upload keeps its faulty reply, so this
        // also shows that an order goes through while the report before it fails.
        service.onRequest(plainOrder, [] {});
        confirm(shop); // nothing changed, so the player may confirm again
        EXPECT_EQ(session->record().coinss, 7);
        EXPECT_TRUE(active(shop.ContactMethodCongrates));
        session->settle();
        EXPECT_EQ(savedBoard(folder.path()).coinss, 7);
        const auto orders = service.requestsTo(plainOrder);
        ASSERT_EQ(orders.size(), 2u);
        EXPECT_EQ(orders[0].idempotencyKey.size(), 32u);
        // Equal keys let a service recognise a repeat of an order it may already hold; different
        // keys mark two separate orders. Which one is expected depends on whether the first
        // attempt was answered.
        EXPECT_EQ(orders[0].idempotencyKey == orders[1].idempotencyKey, !c.answered);
        session.reset();
    }
}

TEST_F(ShopTest, WithoutFbidOrItemNumberBothConfirmationsAskForALoginAndPostNothing) {
    CannedService service;
    // The first item has a number that cannot be read, the second a valid one. Each half of the
    // test then lacks just one thing: first the fbid with item 2, later the item number with a
    // logged-in player.
    service.answer(catalogue, {200, "[{\"id\":\"x\",\"images\":\"" + pngBase64() +
                                        "\",\"title\":\"A\",\"coins\":\"2\"},{\"id\":\"2\",\"images\":\"" +
                                        pngBase64() + "\",\"title\":\"B\",\"coins\":\"2\"}]"});
    service.answer(plainOrder, {200, "1"});
    service.answer(deliveryOrder, {200, "1"});
    {
        // The inner block keeps this reference from being used after the session it belongs to is
        // reset.
        InventoryData& shop = openShop(service.baseUrl(), 10, false);
        buy(shop, 1);
        for (const char* control : {"InventoryData.BuyConfirmYes", "InventoryData.BuyConfirmOnlineYes"}) {
            SCOPED_TRACE(control);
            // Opens the delivery form in both rounds, although the plain confirmation does not
            // need it.
            session->run("control InventoryName.OnlineOrderFormActive");
            EXPECT_TRUE(active(shop.OnlineOrederFOrmComplete));
            confirm(shop, control);
            EXPECT_TRUE(active(shop.LoginRequestPanel));
            EXPECT_TRUE(logHas("Your Are Not Logged in With Facebook"));
            // Closes the panel again so that the second round shows it opening anew, not left over
            // from the first.
            session->run("control InventoryData.DiableLoginRequestPanel");
            EXPECT_FALSE(active(shop.LoginRequestPanel));
        }
        // The delivery variant also closes its form and starts the upload.
        EXPECT_FALSE(active(shop.OnlineOrederFOrmComplete));
        settle(*session, [] { return logHas("progress upload: "); }); // the upload's reply
    }
    session.reset();
    TempFolder other;
    // An item whose number does not read as a whole number opens the confirmation but posts nothing.
    InventoryData& shop = openShop(service.baseUrl(), 10, true, &other);
    buy(shop, 0);
    EXPECT_TRUE(active(shop.ConfirmPanel));
    // Zero stands for a number that could not be read, and the confirmation treats it like a
    // missing login.
    EXPECT_EQ(shop.BuyItemId, 0);
    confirm(shop);
    EXPECT_TRUE(active(shop.LoginRequestPanel));
    EXPECT_TRUE(service.requestsTo(plainOrder).empty());
    EXPECT_TRUE(service.requestsTo(deliveryOrder).empty());
}

TEST_F(ShopTest, ASecondConfirmationWhileTheOrderIsOnItsWayIsRefused) {
    CannedService service;
    service.answer(catalogue, {200, "[{\"id\":\"4\",\"images\":\"" + pngBase64() +
                                        "\",\"title\":\"Cat Mug\",\"coins\":\"5\"}]"});
    // The hanging reply keeps the first order in flight throughout the test, so the later
    // confirmations meet it each time.
    service.answer(plainOrder, {200, "", ServerReply::Kind::Hang});
    InventoryData& shop = openShop(service.baseUrl(), 12);
    buy(shop, 0);
    session->run("control InventoryData.BuyConfirmYes");
    settle(*session, [&] { return service.requestsTo(plainOrder).size() == 1; });
    // Tries the plain and the delivery confirmation, as one order in flight has to block both.
    // Each refusal plays sound 0, which makes the two plays expected below.
    session->run("control InventoryData.BuyConfirmYes\ncontrol InventoryData.BuyConfirmOnlineYes\nframes 10");
    EXPECT_TRUE(shop.orderInFlight());
    EXPECT_EQ(service.requestsTo(plainOrder).size(), 1u);
    EXPECT_TRUE(service.requestsTo(deliveryOrder).empty());
    EXPECT_EQ(dialogSoundPlays(0), 2);
    EXPECT_EQ(session->record().coinss, 12);
}

/// Types the four delivery texts into the form's inputs, as the player would.
void fillDeliveryForm(InventoryData& shop, const std::array<std::string, 4>& texts) {
    // The form's first four children hold the inputs in the order name, city, phone number,
    // address. The texts must be given in that order, since nothing here looks an input up by its
    // label.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        childAt(shop.OnlineOrederFOrm.get(), i)
            ->getComponentInChildren<engine::TextInput>()
            ->setTextFromUser(texts[i]);
    }
}

TEST_F(ShopTest, ADeliveryOrderPostsTheFourFormTextsInOrderAndCostsCoinsOnlyOnOne) {
    struct Case {
        const char* what;
        ServerReply reply;
        bool placed;
        bool formOpen;
        bool networkError;
    };
    // A refusal and a failure end differently. "0" leaves the form open without the network error,
    // while a 500 closes the form and shows the error. The line break after "1" counts as a
    // refusal, unlike in a plain order.
    const std::vector<Case> cases{
        {"accepted", {200, "1"}, true, false, false},
        {"refused", {200, "0"}, false, true, false},
        {"one and a line break", {200, "1\n"}, false, true, false},
        {"service failing", {500, "internal error"}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedService service;
        service.answer(catalogue, {200, "[{\"id\":\"4\",\"images\":\"" + pngBase64() +
                                            "\",\"title\":\"Cat Mug\",\"coins\":\"5\"}]"});
        service.answer(deliveryOrder, c.reply);
        TempFolder folder;
        session = loggedInSession(folder.path(), service.baseUrl(), 12);
        session->run("frames 1"); // the board starts before a player can reach the shop
        session->run("control InventoryName.ShopClick");
        auto& shop = *session->world().findObjectOfType<InventoryData>(true);
        // Waits for the flag that goes up with a drawn list, instead of looking at the template
        // entry. A placed order takes it down again, which is checked further below.
        settle(*session, [&] { return shop.ReloadInventory; });
        buy(shop, 0);
        session->run("control InventoryName.OnlineOrderFormActive");
        EXPECT_FALSE(active(shop.ConfirmPanel)); // the buy dialog gave way to the form
        // An apostrophe, letters outside ASCII, a plus sign and a line break must all reach the
        // service unchanged; the posted sections are compared with these same texts.
        fillDeliveryForm(shop, {"Zoë O'Brien", "Zürich 猫", "+41 79 555 01 23", "Bahnhofstr. 1\nFloor 3"});
        base::Log::takeNew();
        confirm(shop, "InventoryData.BuyConfirmOnlineYes");

        EXPECT_EQ(session->record().coinss, c.placed ? 7 : 12);
        session->settle();
        EXPECT_EQ(savedBoard(folder.path()).coinss, c.placed ? 7 : 12);
        EXPECT_EQ(active(shop.ContactMethodCongrates), c.placed);
        EXPECT_EQ(active(shop.OnlineOrederFOrmComplete), c.formOpen);
        EXPECT_EQ(active(shop.NetworkError), c.networkError);
        EXPECT_EQ(shop.ReloadInventory, !c.placed);
        settle(*session, [] { return logHas("progress upload: "); }); // the upload, whatever the outcome
        const auto posted = service.requestsTo(deliveryOrder);
        ASSERT_EQ(posted.size(), 1u);
        // The delivery order repeats the five sections of a plain one and adds the four form texts
        // after them. The comparison covers names, values and order.
        EXPECT_EQ(formSections(posted[0]), (Sections{{"buyerfbid", "1001"},
                                                     {"buyerreferencecode", "ann1"},
                                                     {"buyitemid", "4"},
                                                     {"buyitemtitle", "Cat Mug"},
                                                     {"itemcost", "5"},
                                                     {"UserName", "Zoë O'Brien"},
                                                     {"UserCity", "Zürich 猫"},
                                                     {"UserPhone", "+41 79 555 01 23"},
                                                     {"UserAddress", "Bahnhofstr. 1\nFloor 3"}}));
        session.reset();
    }
}

TEST_F(ShopTest, ADeliveryFormWithoutANamePhoneOrAddressSaysWhichAndSendsNothing) {
    struct Case {
        const char* what;
        std::array<std::string, 4> typed; // name, city, phone number, address
        const char* note;                 // "" when the order goes
    };
    // The note names what is missing and joins several fields into one sentence. The city is not
    // required: without it the order goes and the note stays empty.
    const std::vector<Case> cases{
        {"no name", {"", "Bern", "031 000", "Gasse 1"}, "Please write your name."},
        {"no phone number", {"Ann", "Bern", "", "Gasse 1"}, "Please write your phone number."},
        {"no address", {"Ann", "Bern", "031 000", ""}, "Please write your address."},
        {"nothing", {"", "", "", ""}, "Please write your name, phone number and address."},
        {"no city", {"Ann", "", "031 000", "Gasse 1"}, ""},
    };
    // Names of the inputs in the scene, in the same order as the typed texts, so that one index
    // serves both.
    const std::array<const char*, 4> inputs{"Name", "City", "Phone number", "Address"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedService service;
        service.answer(catalogue, {200, catMugCatalogue()});
        service.answer(deliveryOrder, {200, "1"});
        TempFolder folder;
        InventoryData& shop = openShop(service.baseUrl(), 12, true, &folder);
        session->run(std::string("click ") + firstBuyButton + "\nclick Shop/BuyPanel/DeliveryButton");
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // An empty text is not typed at all, which leaves the input as the form opened it. The
            // click before typing gives the input the focus.
            if (!c.typed[i].empty()) {
                session->run(std::string("click Shop/OnlineOrderForm/Fields/") + inputs[i] + "\ntype " +
                             c.typed[i]);
            }
        }
        session->run("click Shop/OnlineOrderForm/SendButton");
        settle(*session, [&] { return !shop.orderInFlight(); });
        session->run("frames 1");
        // The empty note doubles as the mark of the case that is sent, and the checks below turn
        // on it.
        const bool sent = std::string_view(c.note).empty();
        EXPECT_EQ(textOf(shop.deliveryFormNote.get()), c.note);
        EXPECT_EQ(service.requestsTo(deliveryOrder).size(), sent ? 1u : 0u);
        EXPECT_EQ(active(shop.OnlineOrederFOrmComplete), !sent);
        EXPECT_EQ(session->record().coinss, sent ? 7 : 12);
        EXPECT_EQ(dialogSoundPlays(0), sent ? 0 : 1);
        EXPECT_FALSE(active(shop.NetworkError));
        if (!sent) {
            // Filled in, the same form goes.
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                // Fills just the gaps and leaves the other inputs alone, so this also shows that
                // the first attempt did not clear what the player had typed.
                if (c.typed[i].empty()) {
                    session->run(std::string("click Shop/OnlineOrderForm/Fields/") + inputs[i] + "\ntype x");
                }
            }
            session->run("click Shop/OnlineOrderForm/SendButton");
            // Asks for the request as well as the flag, because the flag is also down after a form
            // that was turned back.
            settle(*session,
                   [&] { return service.requestsTo(deliveryOrder).size() == 1 && !shop.orderInFlight(); });
            session->run("frames 1");
            EXPECT_EQ(session->record().coinss, 7);
            EXPECT_TRUE(active(shop.ContactMethodCongrates));
            // The note from the first attempt must be gone once the order is sent.
            EXPECT_EQ(textOf(shop.deliveryFormNote.get()), "");
        }
        session.reset();
    }
}

TEST_F(ShopTest, TheRealServiceKeepsADeliveryOrderWithItsDetails) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    service.addItem("Cat Mug", 5);
    // The balance equals the cost, so the order takes the last coin: 5 - 5 = 0.
    InventoryData& shop = openShop(service.baseUrl(), 5);
    buy(shop, 0);
    session->run("control InventoryName.OnlineOrderFormActive");
    fillDeliveryForm(shop, {"Ann", "Bern", "031 000", "Gasse 1"});
    confirm(shop, "InventoryData.BuyConfirmOnlineYes");
    EXPECT_EQ(session->record().coinss, 0);
    const auto orders = service.store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 1u);
    // Stops the test here if the order was stored as a plain one; the two lines below would
    // otherwise read details that do not exist.
    ASSERT_TRUE((*orders)[0].delivery.has_value());
    EXPECT_EQ((*orders)[0].delivery->city, "Bern");
    EXPECT_EQ((*orders)[0].delivery->address, "Gasse 1");
}

// The address the game was built with answers every call with a permanent redirect to the service.
TEST_F(ShopTest, AServiceThatMovedStillSendsItsCatalogueAndGetsTheOrder) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    service.addItem("Cat Mug", 5);
    // Appends the requested path unchanged to the new address, so a call lands on the same
    // endpoint there. The handler refers to the service, which is declared first and so outlives
    // this server.
    engine::test::LoopbackHttpServer moved([&](const engine::test::ReceivedRequest& request) {
        return ServerReply{301,
                           "moved",
                           ServerReply::Kind::Reply,
                           false,
                           {{"Location", service.baseUrl() + request.target}}};
    });
    InventoryData& shop = openShop(moved.url(""), 12);
    // The catalogue has already come through the redirect at this point; the order, which carries
    // a form, is the harder half and follows.
    ASSERT_EQ(entriesOf(shop).size(), 1u);
    clickToOrder(shop);
    EXPECT_EQ(session->record().coinss, 7);
    EXPECT_TRUE(active(shop.ContactMethodCongrates));
    const auto orders = service.store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 1u);
    // The title travels in the order's form, so finding it in the store shows that the form
    // survived the redirect.
    EXPECT_EQ((*orders)[0].itemTitle, "Cat Mug");
}

TEST_F(ShopTest, ACatalogueOfNItemsDrawsNEntriesAndAFailedFetchDrawsNothing) {
    LoopbackService service;
    for (int i = 0; i < 3; ++i) {
        // The costs are 1, 2 and 3, and the middle item has no picture. With a balance of 0 none
        // can be bought, yet all three must be drawn.
        service.addItem("Item " + std::to_string(i), 1 + i,
                        i == 1 ? std::nullopt : std::optional(pngBase64()));
    }
    InventoryData& shop = openShop(service.baseUrl(), 0);
    EXPECT_EQ(shop.inventory.size(), 3u);
    EXPECT_EQ(entriesOf(shop).size(), 3u);
    EXPECT_EQ(shop.object().children().size(), 3u); // the template entry is gone
    // Stays down for the list drawn at a balance of 0, whereas the test with 10 coins finds it set
    // after drawing.
    EXPECT_FALSE(shop.ReloadInventory);
    session.reset();

    CannedService failing;
    failing.answer(catalogue, {500, "down"});
    TempFolder folder;
    // Started without openShop(), whose wait for a drawn list would have nothing to end it after a
    // failed fetch. The log line is awaited instead.
    session = loggedInSession(folder.path(), failing.baseUrl(), 0);
    settle(*session, [&] { return logHas("Poor Internet Connection"); });
    auto& unfetched = *session->world().findObjectOfType<InventoryData>(true);
    // A failed fetch stores no length at all, which is different from storing 0 for an empty
    // catalogue.
    EXPECT_FALSE(session->prefs().has(prefkey::InventoryLength));
    EXPECT_EQ(unfetched.object().children().size(), 1u); // the template entry stays
}

// 200,000 items once held the game for seconds; the list keeps the first thousand, in order.
TEST_F(ShopTest, ALongCatalogueIsCutToItsFirstThousandItemsAndTheRestLoggedAsDropped) {
    CannedService service;
    std::string reply = "[";
    // Counting from 1 makes an item's number its place in the list, so the last one kept has to be
    // "Item 1000" if the cut takes the first thousand in order.
    for (int i = 1; i <= 1500; ++i) {
        reply += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","title":"Item )" +
                 std::to_string(i) + R"(","coins":"1","price":"$1"})";
    }
    service.answer(catalogue, {200, reply + "]"});
    InventoryData& shop = openShop(service.baseUrl(), 0);
    // The cut applies to the items the shop keeps and to the stored length, not just to the
    // entries drawn.
    EXPECT_EQ(shop.allGames.size(), 1000u);
    EXPECT_EQ(entriesOf(shop).size(), 1000u);
    EXPECT_EQ(textOf(childAt(entriesOf(shop).back(), 1)), "Item 1000");
    EXPECT_EQ(session->prefs().getInt(prefkey::InventoryLength), 1000);
    EXPECT_TRUE(logHas("shop: the catalogue holds 1500 items; the first 1000 are shown and 500 dropped"));
}

TEST_F(ShopTest, AnOrderShowsPendingAfterTheNextStartAndCompleteOnceTheOperatorMarksIt) {
    LoopbackService service;
    service.registerAccount("1001", "Ann", "ann1");
    service.addItem("Cat Mug", 5);
    InventoryData& shop = openShop(service.baseUrl(), 12);
    buy(shop, 0);
    confirm(shop);
    ASSERT_EQ(session->board().coins, 7);
    // Quits before the session is dropped, and the next start then reads the 7 coins from the same
    // folder.
    session->quit();
    session.reset();

    auto stateShown = [&] {
        // Starts from the folder as the last game left it. A fresh logged-in session would be set
        // up with a balance of its own and could hide a purchase that was not saved.
        session =
            std::make_unique<GameSession>(data.path(), sceneindex::game, 7,
                                          std::vector<std::string>{"ServiceBaseUrl=" + service.baseUrl()});
        const Achievement& orders = *session->world().findObjectOfType<Achievement>(true);
        settle(*session, [&] {
            return orders.object().children().empty() || orders.object().children()[0]->activeSelf();
        });
        const auto entries = entriesOf(orders);
        // With any number of entries but one, the text gives that number, so a failed comparison
        // says what was drawn instead of stopping on a missing entry.
        std::string state = entries.size() == 1 ? textOf(childAt(entries[0], 2))
                                                : "entries: " + std::to_string(entries.size());
        EXPECT_EQ(session->record().coinss, 7);
        session->quit();
        session.reset();
        return state;
    };
    EXPECT_EQ(stateShown(), "Pending Order");
    const auto orders = service.store().orders();
    ASSERT_TRUE(orders.ok() && orders->size() == 1);
    ASSERT_TRUE(service.store()
                    .setOrderState((*orders)[0].id, server::OrderState::complete, server::Actor::admin())
                    .ok());
    // A second start is needed here because the helper ends its session before returning; the new
    // state is fetched when the next game draws its list.
    EXPECT_EQ(stateShown(), "Process Complete");
}

} // namespace
} // namespace game::test
