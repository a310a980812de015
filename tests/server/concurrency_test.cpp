/*
 * Puts the order, coin-update, registration and referral endpoints under load from many threads at
 * once, then checks that what the clients were answered agrees with what the store holds or the
 * next read returns. Workers build their client, wait on a latch so that they start together, and
 * write their findings to their own slot of a vector sized beforehand, which is why no lock is
 * needed. The main thread joins them before it reads those slots. Assertions on the results are
 * made there as well: a worker records an odd reply and carries on.
 */
#include "tests/server/service_fixture.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

constexpr int clients = 50;
constexpr int ordersPerClient = 40;  // 2,000 orders in all
constexpr int updatesPerClient = 40; // and 2,000 coin updates
// Rounds 0, 8, 16, 24 and 32 carry the wrong cost, so 5 of a client's 40 orders are refused and 35
// accepted. ordersPerClient has to stay a multiple of this, or the division in the expected total
// no longer matches the rounds counted from 0.
constexpr int refusedEvery = 8;      // this often an order carries a wrong cost

/// What one client saw: its "1" orders, its last accepted coin count, and any odd reply.
struct ClientTally {
    int acceptedOrders = 0;
    // Counts each order not answered "1", so an odd reply is counted here as well as listed in
    // oddReplies.
    int refusedOrders = 0;
    int lastCoins = 0;
    std::vector<std::string> oddReplies;
};

class ConcurrencyTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        // With several server threads, requests of different clients can be handled at the same
        // moment, which these tests depend on to make writes collide.
        config.threads = 8;
        return config;
    }
};

TEST_P(ConcurrencyTest, ManyClientsOrderingAndUpdatingAtOnceLoseAndDuplicateNothing) {
    for (int c = 0; c < clients; ++c) {
        // Orders name a buyer by both values, coin updates by the code alone, so both have to be
        // distinct per client.
        registerAccount("buyer" + std::to_string(c), "Buyer", "code" + std::to_string(c));
    }
    const auto item = std::to_string(addItem("Cat Mug", 3));
    std::vector<ClientTally> tallies(clients);
    // Holds each worker until all 50 have built their client; otherwise the first ones could be
    // finished before the last ones begin.
    std::latch start(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, c] {
            TestClient client(gameServer().port());
            ClientTally& tally = tallies[c];
            const auto fbid = "buyer" + std::to_string(c);
            const auto code = "code" + std::to_string(c);
            start.arrive_and_wait();
            // Each round sends one order and one update, so the two constants have to be equal for
            // the totals to hold.
            for (int i = 0; i < std::max(ordersPerClient, updatesPerClient); ++i) {
                const bool refused = i % refusedEvery == 0;
                const auto reply =
                    client.post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", fbid},
                                                                    {"buyerreferencecode", code},
                                                                    {"buyitemid", item},
                                                                    {"buyitemtitle", "Cat Mug"},
                                                                    {"itemcost", refused ? "4" : "3"}});
                // A cost that is not the catalogue's is refused with 409 "0".
                if (reply.status != (refused ? 409u : 200u) || reply.body != (refused ? "0" : "1")) {
                    tally.oddReplies.push_back(std::to_string(reply.status) + " " + reply.body);
                }
                (reply.body == "1" ? tally.acceptedOrders : tally.refusedOrders)++;
                // Enough for the next order, which takes its cost from these.
                const int coins = 1000 * (c + 1) + i;
                // Sent after the order, so the order of round i is paid from the count reported in
                // round i - 1. Round 0 has no such count yet, but its order carries the wrong cost
                // and is to be refused anyway.
                const auto update = client.post(
                    "/LoginData/UpdateData.php",
                    {{"referencecode", code}, {"updatecoins", std::to_string(coins)}, {"updatelevel", "2"}});
                if (update.status != 200 || update.body != "1") {
                    tally.oddReplies.push_back(std::to_string(update.status) + " " + update.body);
                } else {
                    // No order follows the last update, so the store should end with exactly this
                    // count: 1039 for client 0 and 50039 for client 49.
                    tally.lastCoins = coins;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok()) << orders.error().message;
    std::map<std::string, int> ordersByBuyer;
    for (const auto& order : *orders) {
        // The index operator starts a missing buyer at 0, so below a buyer without stored orders
        // is compared as 0 and needs no case of its own.
        ordersByBuyer[order.buyerAccountId]++;
    }
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok());
    std::map<std::string, int> coinsByBuyer;
    for (const auto& account : *accounts) {
        coinsByBuyer[account.accountId] = account.coins;
    }
    int accepted = 0;
    for (int c = 0; c < clients; ++c) {
        const auto fbid = "buyer" + std::to_string(c);
        // GoogleTest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(tallies[c].oddReplies.empty())
            << fbid << " got " << tallies[c].oddReplies.size() << " unexpected replies, first "
            << tallies[c].oddReplies.front();
        EXPECT_EQ(ordersByBuyer[fbid], tallies[c].acceptedOrders) << fbid;
        EXPECT_EQ(coinsByBuyer[fbid], tallies[c].lastCoins) << fbid;
        accepted += tallies[c].acceptedOrders;
    }
    // 50 * (40 - 40 / 8) = 1750. Without this check, a run in which too many orders were refused
    // could still agree with the store.
    EXPECT_EQ(accepted, clients * (ordersPerClient - ordersPerClient / refusedEvery));
    // The per-buyer checks look up known buyers only; the total also catches an order stored under
    // some other account.
    EXPECT_EQ(static_cast<int>(orders->size()), accepted);
}

/// The `index`th of the `|`-separated fields of a SelectUserData reply.
std::string userField(const std::string& reply, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index && start != std::string::npos; ++i) {
        start = reply.find('|', start);
        start = start == std::string::npos ? start : start + 1;
    }
    return start == std::string::npos ? std::string() : reply.substr(start, reply.find('|', start) - start);
}

// Every client reads at once what it was just answered "1" for, while the others write: a
// registration is found by checkuser and a coin report is in SelectUserData, each time.
TEST_P(ConcurrencyTest, AClientReadsEveryWriteItWasAnsweredForAtOnceWhileOthersWrite) {
    // 16 writers with 60 rounds each register 960 accounts, one per round, so that a read can't be
    // satisfied by something an earlier round wrote.
    constexpr int writers = 16;
    constexpr int rounds = 60;
    std::vector<std::vector<std::string>> misses(writers);
    std::latch start(writers);
    std::vector<std::thread> threads;
    for (int c = 0; c < writers; ++c) {
        threads.emplace_back([&, c] {
            TestClient client(gameServer().port());
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                const auto fbid = "reader" + std::to_string(c) + "-" + std::to_string(i);
                const auto code = "r" + std::to_string(c) + "x" + std::to_string(i);
                const auto made = client.post(
                    "/LoginData/InsertData.php",
                    {{"fbid", fbid}, {"name", "Reader"}, {"userimage", "aW1n"}, {"referencecode", code}});
                const auto found = client.post("/LoginData/checkuser.php", {{"fbid", fbid}});
                // Both bodies go into the message, which tells a refused registration from an
                // accepted one that the next read did not find.
                if (made.body != "1" || found.body != "1") {
                    misses[c].push_back(fbid + ": registered " + made.body + ", checkuser " + found.body);
                }
                // Runs from 100 to 159, so a reply with the count the account started with doesn't
                // pass for the reported one by accident.
                const auto coins = std::to_string(100 + i);
                const auto reported =
                    client.post("/LoginData/UpdateData.php",
                                {{"referencecode", code}, {"updatecoins", coins}, {"updatelevel", "3"}});
                const auto read = client.post("/LoginData/SelectUserData.php", {{"repeatuserid", fbid}});
                // Field 3 of the reply holds the coins. It is compared as text, so it has to be
                // written exactly as it was reported.
                if (reported.body != "1" || userField(read.body, 3) != coins) {
                    misses[c].push_back(fbid + ": reported " + reported.body + ", then read " + read.body);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int c = 0; c < writers; ++c) {
        EXPECT_TRUE(misses[c].empty()) << misses[c].size() << " misses, first " << misses[c].front();
    }
}

// Fifty orders at once on one balance: exactly as many are placed as it pays for, each takes its
// cost once, and the rest are refused as the game expects a refusal.
TEST_P(ConcurrencyTest, ConcurrentOrdersOnOneBalancePlaceOnlyWhatItPaysFor) {
    constexpr int buyers = 50;
    constexpr int affordable = 17;
    registerAccount("1001", "Ann", "ann1");
    // 5 * 17 + 3 = 88 coins pay for 17 mugs and leave 3. The remainder is less than one cost, so
    // an 18th order can't be covered.
    giveCoins("ann1", 5 * affordable + 3);
    const auto item = std::to_string(addItem("Cat Mug", 5));
    std::vector<HttpReply> replies(buyers);
    std::latch start(buyers);
    std::vector<std::thread> threads;
    for (int b = 0; b < buyers; ++b) {
        threads.emplace_back([&, b] {
            TestClient client(gameServer().port());
            start.arrive_and_wait();
            replies[b] = client.post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", "1001"},
                                                                         {"buyerreferencecode", "ann1"},
                                                                         {"buyitemid", item},
                                                                         {"buyitemtitle", "Cat Mug"},
                                                                         {"itemcost", "5"}});
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto placed = std::ranges::count_if(replies, [](const HttpReply& r) { return r.body == "1"; });
    // A refusal has to have both the status and the body. As placed and refused must come to 17
    // and 33, all 50 replies are accounted for and no other kind of reply goes unnoticed.
    const auto refused =
        std::ranges::count_if(replies, [](const HttpReply& r) { return r.status == 409 && r.body == "0"; });
    EXPECT_EQ(placed, affordable);
    EXPECT_EQ(refused, buyers - affordable);
    EXPECT_EQ(store().ordersOfBuyer("1001").value().size(), static_cast<std::size_t>(affordable));
    EXPECT_EQ(store().findAccount("1001").value()->coins, 3);
    const auto ledger = store().coinLedger("1001").value();
    // Filtered by kind because the ledger can hold rows for other coin changes too, such as the
    // coins given above.
    EXPECT_EQ(std::ranges::count_if(ledger, [](const LedgerEntry& e) { return e.kind == ledger::order; }),
              affordable);
    // The balance written in the newest ledger row has to agree with the account's own: 88 - 17 *
    // 5 = 3.
    EXPECT_EQ(ledger.back().after, 3);
}

// Many clients write the same few accounts at once (coin updates, orders, referral binds that
// name a second account), so that grouped writes of several writers meet on the same rows:
// every client gets its own answer, none a storage failure, and what is stored adds up.
TEST_P(ConcurrencyTest, ManyClientsWritingTheSameAccountsAllGetTheirOwnAnswer) {
    constexpr int accounts = 8;
    constexpr int writers = 32;
    constexpr int rounds = 30;
    const auto fbid = [](int a) { return "shared" + std::to_string(a); };
    const auto code = [](int a) { return "s" + std::to_string(a); };
    for (int a = 0; a < accounts; ++a) {
        registerAccount(fbid(a), "Shared", code(a));
        // An account gets 120 orders of 3 coins in the whole test, 360 in all. 1000 coins
        // therefore cover them even before the first update arrives, and no order may be refused
        // for lack of coins.
        giveCoins(code(a), 1000);
    }
    const auto item = std::to_string(addItem("Cat Mug", 3));
    struct Tally {
        std::array<int, accounts> orders{};
        // A set, because which client's update is stored last is left to chance: each answered
        // count is a possible starting point for the final balance.
        std::array<std::set<int>, accounts> coinsAnswered;
        std::array<std::vector<std::string>, accounts> boundTo; ///< friend codes of binds answered "1"
        std::vector<std::string> oddReplies;
    };
    std::vector<Tally> tallies(writers);
    std::latch start(writers);
    std::vector<std::thread> threads;
    for (int c = 0; c < writers; ++c) {
        threads.emplace_back([&, c] {
            TestClient client(gameServer().port());
            Tally& tally = tallies[c];
            const auto odd = [&](const HttpReply& reply) {
                tally.oddReplies.push_back(std::to_string(reply.status) + " " + reply.body);
            };
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                // 32 clients spread evenly over 8 accounts, so in each round four of them update
                // the same account.
                const int a = (c + i) % accounts;
                // More than every order between two updates of one account takes.
                const int coins = 1000 * (c + 1) + i;
                const auto update =
                    client.post("/LoginData/UpdateData.php", {{"referencecode", code(a)},
                                                              {"updatecoins", std::to_string(coins)},
                                                              {"updatelevel", "2"}});
                // The casts to void give both branches the same type, as the conditional operator
                // needs: insert() returns a value, odd() none.
                update.status == 200 && update.body == "1" ? (void)tally.coinsAnswered[a].insert(coins)
                                                           : odd(update);
                // 7 * c runs through the accounts in the opposite direction to c, so most clients
                // order for another account than the one they just updated. For c = 1 and i = 0
                // the update goes to account 1 and the order to account 7.
                const int buyer = (7 * c + i) % accounts;
                const auto order =
                    client.post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", fbid(buyer)},
                                                                    {"buyerreferencecode", code(buyer)},
                                                                    {"buyitemid", item},
                                                                    {"buyitemtitle", "Cat Mug"},
                                                                    {"itemcost", "3"}});
                order.status == 200 && order.body == "1" ? (void)++tally.orders[buyer] : odd(order);
                // The offset lies between 1 and 7, so an account is never bound to its own code.
                // For a = 7 and c = 6 it is 7, which gives account 14 % 8 = 6.
                const auto friendCode = code((a + 1 + c % (accounts - 1)) % accounts);
                const auto bind = client.post("/LoginData/referencebind.php",
                                              {{"userreference", code(a)}, {"referencebind", friendCode}});
                // "0" is a proper answer here: each account is bound 120 times over, and just one
                // of those can succeed.
                if (bind.status != 200 || (bind.body != "1" && bind.body != "0")) {
                    odd(bind);
                } else if (bind.body == "1") {
                    tally.boundTo[a].push_back(friendCode);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const auto stored = store().accounts();
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    ASSERT_EQ(stored->size(), static_cast<std::size_t>(accounts));
    for (int a = 0; a < accounts; ++a) {
        int orders = 0;
        std::set<int> coinsAnswered;
        std::vector<std::string> boundTo;
        for (const auto& tally : tallies) {
            orders += tally.orders[a];
            coinsAnswered.insert(tally.coinsAnswered[a].begin(), tally.coinsAnswered[a].end());
            boundTo.insert(boundTo.end(), tally.boundTo[a].begin(), tally.boundTo[a].end());
        }
        const auto placed = store().ordersOfBuyer(fbid(a));
        ASSERT_TRUE(placed.ok());
        EXPECT_EQ(static_cast<int>(placed->size()), orders) << fbid(a);
        // 32 * 30 / 8 = 120: each round places four orders per account, and none may be refused.
        EXPECT_EQ(orders, writers * rounds / accounts) << fbid(a);
        // Indexing by a relies on accounts() listing shared0 to shared7 in that order.
        const auto& account = (*stored)[a];
        // An answered count, less the orders placed after it, plus the bonus if the bind came after.
        const auto after = [&](int answered) {
            for (const int bonus : {0, referralBonus}) {
                const int taken = answered + bonus - account.coins;
                // The difference must be a whole number of 3-coin orders, and no more than were
                // placed. With 5010 answered and 4995 stored, 15 coins were taken, which is 5
                // orders. A lost or doubled coin leaves a remainder.
                if (taken >= 0 && taken % 3 == 0 && taken / 3 <= orders) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(std::ranges::any_of(coinsAnswered, after))
            << fbid(a) << " holds coins no client was told of";
        // Must be an ASSERT, since front() on the next line needs an entry.
        ASSERT_EQ(boundTo.size(), 1u) << fbid(a) << ": one bind, and only one, answered 1";
        EXPECT_EQ(account.boundCode, boundTo.front()) << fbid(a);
    }
    for (int c = 0; c < writers; ++c) {
        EXPECT_TRUE(tallies[c].oddReplies.empty())
            << "client " << c << " got " << tallies[c].oddReplies.size() << " unexpected replies, first "
            << tallies[c].oddReplies.front();
    }
}

PURRVALE_ALL_BACKENDS(ConcurrencyTest);

} // namespace
} // namespace server::test
