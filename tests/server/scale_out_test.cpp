// Two service instances on one PostgreSQL database serve the same players: concurrent calls for
// the same accounts through both lose nothing, double nothing, and bind a referral code once.
#include "tests/server/service_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace server::test {
namespace {

// Puts a second GameServer beside the one the base fixture runs, both on the scratch database.
// Even turns go to the fixture's instance, odd ones to m_second, so consecutive threads land on
// different servers.
class ScaleOutTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only. Without this
        // check the code below would go on with a fixture that was not fully set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The second instance gets a Store of its own, so the two servers have the database in
        // common but not a Store object.
        auto store = openStore(scratch().config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        auto second = GameServer::start(serverConfig(), std::move(*store));
        ASSERT_TRUE(second.ok()) << second.error().message;
        m_second = std::move(*second);
    }

    void TearDown() override {
        // The second server goes before the base class tears down what both were using. When SetUp
        // returned early the pointer is null and reset does nothing.
        m_second.reset();
        ServiceTest::TearDown();
    }

    /// The instances in turn, as a balancer deals connections out.
    std::uint16_t instancePort(int turn) { return turn % 2 == 0 ? gameServer().port() : m_second->port(); }

    /// Runs `call(client, thread)` on `threads` threads at once, each on its own connection to
    /// one of the two instances.
    void concurrently(int threads, const std::function<void(TestClient&, int)>& call) {
        // A starting gate: each thread connects first, counts itself and spins until all have done
        // so. The calls then overlap instead of being spread out by connection setup.
        std::atomic<int> ready{0};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            // The thread number is copied because the loop variable moves on. The rest is captured
            // by reference, which holds because the threads are joined before this function
            // returns.
            running.emplace_back([&, t] {
                TestClient client(instancePort(t));
                ++ready;
                while (ready < threads) {
                    std::this_thread::yield();
                }
                call(client, t);
            });
        }
        for (auto& thread : running) {
            thread.join();
        }
    }

    std::unique_ptr<GameServer> m_second;
};

TEST_P(ScaleOutTest, AReferralCodeIsBoundOnceThroughEitherInstance) {
    constexpr int friends = 12;
    registerAccount("1000", "Ann", "ann0");
    for (int f = 1; f <= friends; ++f) {
        registerAccount(std::to_string(1000 + f), "Friend", "code" + std::to_string(f));
    }
    std::atomic<int> won{0};
    // Sized before the threads start, so each can write its own element without a lock and nothing
    // is reallocated under them.
    std::vector<std::string> replies(friends);
    concurrently(friends, [&](TestClient& client, int t) {
        replies[t] = client
                         .post("/LoginData/referencebind.php",
                               {{"referencebind", "code" + std::to_string(t + 1)}, {"userreference", "ann0"}})
                         .body;
        won += replies[t] == "1";
    });
    EXPECT_EQ(won, 1) << ::testing::PrintToString(replies);
    const auto ann = store().findAccount("1000").value();
    ASSERT_TRUE(ann.has_value());
    // Thread t binds code t + 1, so a "1" at index 4 means code5. With no winner the index is 12
    // and code13 belongs to nobody, so the next check fails too.
    const auto winner = std::find(replies.begin(), replies.end(), "1") - replies.begin();
    EXPECT_EQ(ann->boundCode, "code" + std::to_string(winner + 1)) << "the code bound is the one told \"1\"";
}

TEST_P(ScaleOutTest, OrdersThroughBothInstancesAreNeitherLostNorDoubled) {
    constexpr int threads = 8;
    constexpr int ordersEach = 25;
    registerAccount("1001", "Ann", "ann1");
    registerAccount("1002", "Bob", "bob2");
    // 1000 coins each, while a buyer's four threads spend 4 * 25 * 5 = 500, so no order can fail
    // for want of coins.
    giveCoins("ann1", 5 * threads * ordersEach);
    giveCoins("bob2", 5 * threads * ordersEach);
    const auto item = std::to_string(addItem("Cat Mug", 5));
    std::array<std::atomic<int>, 2> acknowledged{};
    concurrently(threads, [&](TestClient& client, int t) {
        // Threads 0, 1, 4 and 5 buy for Ann, the others for Bob. Since the port follows t % 2,
        // each buyer has two threads on either instance.
        const auto buyer = t % 4 < 2 ? 0 : 1; // both buyers through both instances
        for (int n = 0; n < ordersEach; ++n) {
            const auto reply = client.post("/LoginData/InsertBuyerOrder.php",
                                           {{"buyerfbid", buyer == 0 ? "1001" : "1002"},
                                            {"buyerreferencecode", buyer == 0 ? "ann1" : "bob2"},
                                            {"buyitemid", item},
                                            {"buyitemtitle", "Cat Mug"},
                                            {"itemcost", "5"}});
            acknowledged[buyer] += reply.body == "1";
        }
    });
    EXPECT_EQ(acknowledged[0] + acknowledged[1], threads * ordersEach);
    const auto orders = store().orders().value();
    const auto ofAnn = std::count_if(orders.begin(), orders.end(),
                                     [](const Order& o) { return o.buyerAccountId == "1001"; });
    // A lost order would leave fewer rows than acknowledgements, a doubled one more, so equality
    // rules out both for each buyer.
    EXPECT_EQ(ofAnn, acknowledged[0]);
    EXPECT_EQ(static_cast<int>(orders.size()) - ofAnn, acknowledged[1]);
    const auto entries = store().auditLog({}).value();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const AuditEntry& e) { return e.action == audit::orderPlaced; }),
              threads * ordersEach)
        << "one audit row for each order";
}

INSTANTIATE_TEST_SUITE_P(Postgres, ScaleOutTest, ::testing::Values(Backend::postgres), backendName);

} // namespace
} // namespace server::test
