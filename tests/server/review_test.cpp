/*
 * Follows progress reports that play could not have paid for: they are stored, the account is
 * marked with the numbers, and its later orders are held until an operator clears or rejects them.
 * Helpers post as the game does, and the results are read back from the store, past the service.
 * reportedAgo() moves the last report into the past, so hours of play need no waiting. A derived
 * fixture switches the check to logging, where nothing is marked or held.
 */
#include "base/log.h"
#include "tests/server/service_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace server::test {
namespace {

constexpr const char* updateData = "/LoginData/UpdateData.php";
constexpr const char* getBuyerOrder = "/LoginData/GetBuyerOrder.php";
constexpr const char* insertBuyerOrder = "/LoginData/InsertBuyerOrder.php";
constexpr const char* referenceBind = "/LoginData/referencebind.php";

/// The service with its earn check as `serve` starts it, over a catalogue of one 5-coin mug.
class ReviewTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns from that function only. Without
        // this check the lines below would use a server that may not be there.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_mug = std::to_string(addItem("Cat Mug", 5));
        // The first account registered, so it is row 1, which the tests use to edit it.
        registerAccount("1001", "Ann", "ann1");
    }

    // Gives the reply's text: "1" when the report was taken, "0" when it was refused. The numbers
    // are passed as text so that a test can send what no integer would hold.
    std::string report(const std::string& coins, const std::string& level, const std::string& code = "ann1") {
        return client()
            .post(updateData, {{"referencecode", code}, {"updatecoins", coins}, {"updatelevel", level}})
            .body;
    }
    std::string order() {
        return client()
            .post(insertBuyerOrder, {{"buyerfbid", "1001"},
                                     {"buyerreferencecode", "ann1"},
                                     {"buyitemid", m_mug},
                                     {"buyitemtitle", "Cat Mug"},
                                     {"itemcost", "5"}})
            .body;
    }
    std::string listed() { return client().post(getBuyerOrder, {{"fbid", "1001"}}).body; }
    std::vector<ReviewMark> marks() {
        auto found = store().reviewMarks();
        EXPECT_TRUE(found.ok()) << found.error().message;
        // A failed lookup is recorded above and then reads as no marks, so a test that expects
        // none still fails.
        return found.ok() ? *found : std::vector<ReviewMark>{};
    }
    std::vector<OrderState> states() {
        const auto orders = store().orders();
        EXPECT_TRUE(orders.ok());
        std::vector<OrderState> found;
        for (const auto& o : orders.ok() ? *orders : std::vector<Order>{}) {
            found.push_back(o.state);
        }
        return found;
    }
    std::int32_t coins() { return store().findAccount("1001").value()->coins; }
    /// As if Ann's last report had come `ago` before now.
    void reportedAgo(std::chrono::seconds ago) {
        // Changes a row that is already there, so it has to follow the report or edit that made
        // the baseline; before that it would match nothing and pass unnoticed.
        scratch().query("UPDATE earn_baselines SET reported_at = '" +
                        utcText(std::chrono::system_clock::now() - ago) + "' WHERE account = '1001'");
    }

    std::string m_mug;
};

// What the game sends on fair days, in the order it sends it, between the reports the service's
// own changes (an order's cost, a bound code's bonus) come in.
TEST_P(ReviewTest, AFairDayOfPlayAdsAReferralOrdersAndTwoDevicesMarksNothing) {
    registerAccount("1002", "Bob", "bob2");
    EXPECT_EQ(report("0", "1"), "1") << "the new board's start";
    EXPECT_EQ(report("7", "8"), "1") << "a fresh board's first levels";
    EXPECT_EQ(report("18", "8"), "1") << "a rewarded ad";
    EXPECT_EQ(report("28", "8"), "1") << "the gift video, ready as well";
    reportedAgo(std::chrono::minutes(4));
    EXPECT_EQ(report("76", "9"), "1") << "each ad twice in their cool-downs, and a level";
    EXPECT_EQ(client().post(referenceBind, {{"referencebind", "bob2"}, {"userreference", "ann1"}}).body, "1");
    EXPECT_EQ(report("116", "9"), "1") << "the bonus the service added, shown by the game";
    EXPECT_EQ(report("116", "9"), "1") << "the upload just before an order";
    EXPECT_EQ(order(), "1");
    // 116 less the 5 for the mug is 111, and the level brings 1 more. Without taking the order's
    // cost into account, the count would seem to fall.
    EXPECT_EQ(report("112", "10"), "1") << "after the order, the cost taken and a level made";
    EXPECT_EQ(report("40", "10"), "1") << "a second device at this level with its own older count";
    // Against the 40 just sent this is a rise of 73 with no time gone by; against the first
    // device's own 112 it is 1. Switching devices must not mark.
    EXPECT_EQ(report("113", "10"), "1") << "the first device again";
    reportedAgo(std::chrono::hours(24));
    // 2000 coins and 21 levels are fine after 24 hours. The next test sends the same 2000 coins
    // after a minute and expects a mark.
    EXPECT_EQ(report("2113", "31"), "1") << "back after a day of play offline";
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(marks().empty()) << marks().front().evidence;
    EXPECT_EQ(states(), std::vector<OrderState>{OrderState::pending});
}

TEST_P(ReviewTest, ReportsPlayCouldNotHavePaidAreStoredAsSentAndMarkTheAccountWithTheirNumbers) {
    // stored is what the account must hold afterwards, which differs from the sent coins when they
    // do not fit; evidence is a part of the mark's text.
    struct Case {
        const char* what;
        std::chrono::seconds ago; ///< since the last report
        const char* coins;
        const char* level;
        std::int32_t stored;
        const char* evidence;
    };
    using std::chrono::seconds;
    const std::vector<Case> cases{
        {"coins jump", seconds(0), "5000", "2", 5000, "coins rose from 0 to 5000"},
        {"a day's worth in a minute", seconds(60), "2000", "2", 2000, "coins rose from 0 to 2000"},
        {"level leaps", seconds(60), "0", "40", 0, "level rose from 2 to 40"},
        {"level falls", seconds(0), "10", "1", 10, "level fell from 2 to 1"},
        {"negative coins", seconds(0), "-20", "2", -20, "coins -20 outside 0…2147483647"},
        {"coins beyond 32 bits", seconds(0), "99999999999", "2", 2147483647,
         "coins 99999999999 outside 0…2147483647"},
        {"level beyond 32 bits", seconds(0), "0", "4294967296", 0, "level 4294967296 outside 0…2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the mark of the case before, so that one mark is expected each time. In the first
        // round Ann has none; that is a refusal inside a successful result, so ok() still holds.
        ASSERT_TRUE(store().clearReview("1001", Actor::admin()).ok());
        // The operator's word is the baseline: 0 coins at level 2.
        ASSERT_EQ(store().editAccount(1, {std::nullopt, 0, 2, "start over"}, Actor::admin()).value(),
                  Refusal::none);
        // After the edit, which sets the baseline anew.
        reportedAgo(c.ago);
        // The game is told "1" as for a fair report; the finding shows in the mark alone.
        EXPECT_EQ(report(c.coins, c.level), "1");
        // Coins above the 32-bit range are stored as its highest value, 2147483647, while the
        // evidence keeps the number as sent. Negative coins are stored unchanged.
        EXPECT_EQ(coins(), c.stored);
        const auto found = marks();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].account, "1001");
        EXPECT_EQ(found[0].rowId, 1);
        EXPECT_NE(found[0].evidence.find(c.evidence), std::string::npos) << found[0].evidence;
    }
    EXPECT_EQ(report("abc", "2"), "0") << "not a number at all is still refused";
}

TEST_P(ReviewTest, AMarkedAccountsOrdersAreHeldShownPendingAndClearedOrRejectedWithTheirCoinsBack) {
    giveCoins("ann1", 20);
    ASSERT_EQ(order(), "1");
    // The jump marks Ann. Her first order was placed before it and stays pending; the two that
    // follow are held.
    ASSERT_EQ(report("15000", "1"), "1");
    ASSERT_EQ(order(), "1");
    ASSERT_EQ(order(), "1");
    EXPECT_EQ(states(),
              (std::vector<OrderState>{OrderState::pending, OrderState::review, OrderState::review}));
    // The game sees "0" for held and pending orders alike, so the player is not told of the hold.
    EXPECT_EQ(listed(), R"([{"buyitemid":")" + m_mug + R"(","confirmation":"0"},{"buyitemid":")" + m_mug +
                            R"(","confirmation":"0"},{"buyitemid":")" + m_mug + R"(","confirmation":"0"}])");
    EXPECT_EQ(marks().at(0).heldOrders, 2);
    // Order 2 is the first held one; it has to be released before it can be completed.
    EXPECT_EQ(store().setOrderState(2, OrderState::complete, Actor::admin()).value(), Refusal::orderHeld)
        << "nothing held ships";

    const auto cleared = store().clearReview("1001", Actor::admin());
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->orders, 2);
    EXPECT_TRUE(marks().empty());
    EXPECT_EQ(states(),
              (std::vector<OrderState>{OrderState::pending, OrderState::pending, OrderState::pending}));
    // The mark is gone, so clearing again is refused.
    EXPECT_EQ(store().clearReview("1001", Actor::admin())->refusal, Refusal::notMarked);

    ASSERT_EQ(report("90000", "1"), "1");
    ASSERT_EQ(order(), "1");
    ASSERT_EQ(order(), "1");
    const auto rejected = store().rejectReview("1001", "coins nobody earned", Actor::admin());
    ASSERT_TRUE(rejected.ok());
    // Two held orders at 5 coins each. The earlier three, already released, are not touched.
    EXPECT_EQ(std::pair(rejected->orders, rejected->coins), (std::pair<std::int64_t, std::int64_t>(2, 10)));
    EXPECT_EQ(coins(), 90000) << "both costs given back";
    EXPECT_EQ(states().back(), OrderState::cancelled);
    EXPECT_TRUE(listed().ends_with(R"("confirmation":"2"}])"))
        << "a state the game does not show: " << listed();
    const auto ledger = store().coinLedger("1001").value();
    ASSERT_GE(ledger.size(), 2u);
    const auto& refund = ledger.back();
    EXPECT_EQ(refund.kind, ledger::refund);
    // Refunds are booked one order at a time: 90000 - 10 = 89990, then 89995 after the first and
    // 90000 after the second.
    EXPECT_EQ(std::pair(refund.before, refund.after), std::pair(89995, 90000));
    EXPECT_EQ(refund.subject, 5) << "the last order";
    // Unlike clearing, rejecting settles the held orders but leaves the account marked.
    EXPECT_EQ(marks().size(), 1u) << "the mark stays";
    ASSERT_EQ(order(), "1");
    EXPECT_EQ(states().back(), OrderState::review) << "and holds the next order too";
    const auto audit = store().auditLog({std::string("1001"), std::nullopt}).value();
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const AuditEntry& e) {
        return e.action == audit::reviewReject && e.detail == "coins nobody earned";
    }));
    // One entry for each cancelled order, beside the entry for the rejection with the operator's
    // reason.
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(),
                            [](const AuditEntry& e) { return e.action == audit::orderCancelled; }),
              2);
}

/// `serve --earn-check log`: the finding is a log line, and nothing is held.
class ReviewLoggedTest : public ReviewTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ReviewTest::serverConfig();
        config.earnCheck = EarnCheck::log;
        return config;
    }
};

TEST_P(ReviewLoggedTest, AFindingIsOneLogLineWithTheNumbersAndNoOrderIsHeld) {
    // Empties the log of what the setup wrote, so the next call returns lines written since.
    base::Log::takeNew();
    ASSERT_EQ(report("15000", "3"), "1");
    const auto lines = base::Log::takeNew();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("UpdateData: a report play could not have paid (not held): coins rose from 0 "
                                "to 15000") &&
               line.find("ann1") == std::string::npos && line.find("1001") == std::string::npos;
    }));
    ASSERT_EQ(order(), "1");
    EXPECT_TRUE(marks().empty());
    EXPECT_EQ(states(), std::vector<OrderState>{OrderState::pending});
}

PURRVALE_ALL_BACKENDS(ReviewTest);
PURRVALE_ALL_BACKENDS(ReviewLoggedTest);

} // namespace
} // namespace server::test
