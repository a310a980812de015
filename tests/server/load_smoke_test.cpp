/*
 * Runs a small load against a live game server, then compares what the store holds with what the
 * clients were told. run() plays the plan and check() turns the result into a report; on failure
 * both record it and hand back an empty value, so a test goes on to its own assertions. One test
 * wants a clean report, the other alters the store and the log to see the differences counted.
 */
#include "bench/server/load_run.h"
#include "tests/server/service_fixture.h"

#include <gtest/gtest.h>

namespace server::test {
namespace {

class LoadSmokeTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.threads = 8;
        return config;
    }

    load::LoadRun run() {
        load::LoadPlan plan{gameServer().port(), scratch().config(), 4, 50, 50, "smoke"};
        auto run = load::runLoad(plan);
        // EXPECT, because ASSERT returns without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(run.ok()) << run.error().message;
        return run ? std::move(*run) : load::LoadRun{};
    }

    static load::LoadReport check(const load::LoadRun& run) {
        auto report = load::checkRun(run);
        EXPECT_TRUE(report.ok()) << report.error().message;
        return report ? std::move(*report) : load::LoadReport{};
    }
};

TEST_P(LoadSmokeTest, SmallRunIsAcceptedAndStoredExactlyOnce) {
    const auto report = check(run());
    EXPECT_TRUE(report.clean()) << load::formatReport(report);
    // Without this, an empty list would let the loop pass unchecked. The 200 is 4 × 50.
    ASSERT_EQ(report.endpoints.size(), 2u);
    for (const auto& endpoint : report.endpoints) {
        EXPECT_EQ(endpoint.requests, 200u) << endpoint.name;
        EXPECT_EQ(endpoint.accepted, 200u) << endpoint.name;
    }
}

// The check itself: a store that holds more, less or other than was acknowledged is reported.
TEST_P(LoadSmokeTest, CheckReportsWhatTheStoreHoldsBeyondOrShortOfTheReplies) {
    auto done = run();
    ASSERT_EQ(done.logs.size(), 4u);
    const auto& item = done.items[3];
    ASSERT_EQ(store()
                  .placeOrder({"smoke-1", "smoke-code-1", item.id, item.title, item.coins, {}, ""},
                              server::Actor::admin())
                  .value(),
              Refusal::none);
    ASSERT_EQ(store().updateProgress("smoke-code-2", 7, 7, server::Actor::admin()).value(), Refusal::none);
    // Changes the log, not the store: the order stays stored while its client now counts as told
    // it failed.
    done.logs[0].orders[5].answer = load::Answer::failed;

    auto report = check(done);
    EXPECT_FALSE(report.clean());
    EXPECT_EQ(report.lost, 0u);
    EXPECT_EQ(report.duplicated, 1u);
    EXPECT_EQ(report.storedUnaccepted, 1u);
    EXPECT_EQ(report.staleAccounts, 2u) << "the extra order took its cost from smoke-1";
    EXPECT_FALSE(report.firstProblems.empty());

    // Read as another run's clients, whose accounts and orders never reached the store.
    done.plan.prefix = "elsewhere";
    // 200 orders less the one marked failed above: 199 were acknowledged and cannot be found.
    report = check(done);
    EXPECT_EQ(report.lost, 4u * 50u - 1u);
    EXPECT_EQ(report.staleAccounts, 4u);
}

PURRVALE_ALL_BACKENDS(LoadSmokeTest);

} // namespace
} // namespace server::test
