#include "tests/server/service_fixture.h"

#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <thread>

namespace server::test {
namespace {

constexpr int clients = 50;
constexpr int ordersPerClient = 40;  // 2,000 orders in all
constexpr int updatesPerClient = 40; // and 2,000 coin updates
constexpr int refusedEvery = 8;      // this often an order carries a wrong cost

/// What one client saw: its "1" orders, its last accepted coin count, and any odd reply.
struct ClientTally {
    int acceptedOrders = 0;
    int refusedOrders = 0;
    int lastCoins = 0;
    std::vector<std::string> oddReplies;
};

class ConcurrencyTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.threads = 8;
        return config;
    }
};

TEST_P(ConcurrencyTest, ManyClientsOrderingAndUpdatingAtOnceLoseAndDuplicateNothing) {
    for (int c = 0; c < clients; ++c) {
        registerAccount("buyer" + std::to_string(c), "Buyer", "code" + std::to_string(c));
    }
    const auto item = std::to_string(addItem("Cat Mug", 3));
    std::vector<ClientTally> tallies(clients);
    std::latch start(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            TestClient client(gameServer().port());
            ClientTally& tally = tallies[c];
            const auto fbid = "buyer" + std::to_string(c);
            const auto code = "code" + std::to_string(c);
            start.arrive_and_wait();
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
                const int coins = 1000 * c + i;
                const auto update = client.post(
                    "/LoginData/UpdateData.php",
                    {{"referencecode", code}, {"updatecoins", std::to_string(coins)}, {"updatelevel", "2"}});
                if (update.status != 200 || update.body != "1") {
                    tally.oddReplies.push_back(std::to_string(update.status) + " " + update.body);
                } else {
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
        ordersByBuyer[order.buyerFbid]++;
    }
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok());
    std::map<std::string, int> coinsByBuyer;
    for (const auto& account : *accounts) {
        coinsByBuyer[account.fbid] = account.coins;
    }
    int accepted = 0;
    for (int c = 0; c < clients; ++c) {
        const auto fbid = "buyer" + std::to_string(c);
        EXPECT_TRUE(tallies[c].oddReplies.empty())
            << fbid << " got " << tallies[c].oddReplies.size() << " unexpected replies, first "
            << tallies[c].oddReplies.front();
        EXPECT_EQ(ordersByBuyer[fbid], tallies[c].acceptedOrders) << fbid;
        EXPECT_EQ(coinsByBuyer[fbid], tallies[c].lastCoins) << fbid;
        accepted += tallies[c].acceptedOrders;
    }
    EXPECT_EQ(accepted, clients * (ordersPerClient - ordersPerClient / refusedEvery));
    EXPECT_EQ(static_cast<int>(orders->size()), accepted);
}

PURRVALE_ALL_BACKENDS(ConcurrencyTest);

} // namespace
} // namespace server::test
