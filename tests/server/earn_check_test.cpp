/*
 * Checks how a fair coin and level report is told from one that play could not have produced. A
 * table of reports goes through checkReport, which compares each with a Baseline and returns a
 * verdict: a finding or none, and the next baseline. The other tests look at that next baseline
 * and at the two allowance functions for coins and levels. Elapsed time is passed in as an
 * argument, so no test has to wait.
 */
#include "server/store/earn_check.h"

#include <gtest/gtest.h>

namespace server::earn {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

struct Report {
    const char* what;
    // In order: highest coins, highest level, elapsed time; std::nullopt stands for a time that is
    // not known.
    Baseline before;
    // 64 bits wide, so that rows can hold values outside the 32-bit range.
    std::int64_t coins;
    std::int64_t level;
    const char* finding; ///< "" for a fair report, else a part of the evidence
};

// The baselines are as the store keeps them: an order's cost and a bound code's bonus are in
// coinsHigh already, so the report after them shows no rise of their own.
TEST(EarnCheck, FairDaysPassAndReportsPlayCouldNotHavePaidAreFindings) {
    // The hour of ads is 3600 / 240 + 1 = 16 of one kind and 3600 / 180 + 1 = 21 of the other, the
    // 1 being the ad ready at the start. A rise of 2000 coins passes after a day but not after a
    // minute, and a fall to level 1 passes from 195 but not from 40.
    const std::vector<Report> reports{
        {"a board's start: nothing new", {40, 8, seconds(2)}, 40, 8, ""},
        {"play: a coin per new level", {7, 8, minutes(20)}, 17, 18, ""},
        {"a fresh board's first levels in seconds", {0, 1, seconds(3)}, 9, 9, ""},
        {"the reward ad, right at its cool-down", {20, 9, seconds(240)}, 32, 9, ""},
        {"both ads ready at once, then the gift again", {20, 9, seconds(180)}, 20 + 3 * 12, 9, ""},
        {"an hour of ads at their cool-downs", {0, 12, hours(1)}, 16 * 12 + 21 * 12, 12, ""},
        {"after an order: the cost taken, a coin earned", {25, 9, seconds(30)}, 26, 10, ""},
        {"after a bound code: the bonus already counted", {70, 9, seconds(1)}, 70, 9, ""},
        {"back after a day offline", {300, 30, hours(24)}, 2300, 60, ""},
        {"the second device reports its lower count", {100, 12, seconds(5)}, 60, 12, ""},
        {"and the first one its ad after that", {100, 12, seconds(5)}, 112, 12, ""},
        {"the start again past the top level", {90, 195, minutes(5)}, 95, 1, ""},
        {"an account older than the check: no time known", {0, 1, std::nullopt}, 5000, 40, ""},
        {"coins falling: the shop took", {500, 20, seconds(10)}, 0, 20, ""},

        {"coins jump", {10, 5, seconds(10)}, 1010, 5, "coins rose from 10 to 1010 in 10 s, more than the 54"},
        {"an order's cost reported back", {0, 9, seconds(5)}, 100, 9, "coins rose from 0 to 100"},
        {"a day's worth in a minute", {300, 30, minutes(1)}, 2300, 30, "coins rose from 300 to 2300"},
        {"level leaps", {50, 5, seconds(30)}, 50, 150, "level rose from 5 to 150 in 30 s, more than the 16"},
        {"level falls", {50, 40, seconds(30)}, 50, 12, "level fell from 40 to 12"},
        {"level 1 far below the top", {50, 40, seconds(30)}, 50, 1, "level fell from 40 to 1"},
        {"past the top level", {50, 197, hours(1)}, 50, 199, "level 199 is past the top level 198"},
        {"negative coins", {10, 5, seconds(10)}, -2147483648LL, 5, "coins -2147483648 outside 0…2147483647"},
        {"coins beyond 32 bits",
         {10, 5, hours(1)},
         99999999999LL,
         5,
         "coins 99999999999 outside 0…2147483647"},
        {"level beyond 32 bits",
         {10, 5, hours(1)},
         10,
         2147483648LL,
         "level 2147483648 outside 0…2147483647"},
        {"negative level", {10, 5, hours(1)}, 10, -5, "level -5 outside"},
    };
    for (const auto& r : reports) {
        const auto verdict = checkReport(r.before, r.coins, r.level);
        if (*r.finding == '\0') {
            EXPECT_EQ(verdict.finding, std::nullopt) << r.what << ": " << verdict.finding.value_or("");
        } else {
            // Stops the whole test when there is no finding, because the next statement
            // dereferences it.
            ASSERT_TRUE(verdict.finding.has_value()) << r.what;
            // A substring is enough, so a row may leave out the allowance when that is not its
            // point.
            EXPECT_NE(verdict.finding->find(r.finding), std::string::npos)
                << r.what << ": " << *verdict.finding;
        }
    }
}

TEST(EarnCheck, TheBaselineKeepsTheHighestCountAndLevelAndStartsAgainWithTheGame) {
    // Another device's lower report leaves the highest count for the first device's next one.
    auto next = checkReport({100, 12, seconds(5)}, 60, 12).next;
    EXPECT_EQ(std::pair(next.coinsHigh, next.levelHigh), (std::pair<std::int64_t, std::int64_t>(100, 12)));
    next = checkReport({90, 197, minutes(5)}, 95, 1).next;
    EXPECT_EQ(next.levelHigh, 1) << "the climb after the start again is paid anew";
    next = checkReport({50, 20, minutes(5)}, 50, 5000).next;
    EXPECT_EQ(next.levelHigh, topLevel) << "no level the game can be at";
}

TEST(EarnCheck, WhatPlayCanPayGrowsWithTheCoolDownsAndTheLevels) {
    EXPECT_EQ(coinsPlayCanPay(seconds(0), 0), 2 * adCoinsAtMost + marginCoins);
    // Only whole cool-downs count: 179 s pays no more than 0 s.
    EXPECT_EQ(coinsPlayCanPay(seconds(179), 0), coinsPlayCanPay(seconds(0), 0));
    EXPECT_EQ(coinsPlayCanPay(seconds(180), 0), coinsPlayCanPay(seconds(0), 0) + adCoinsAtMost);
    // 720 / 240 + 1 = 4 ads of one kind, 720 / 180 + 1 = 5 of the other, and one coin for each of
    // the 3 levels.
    EXPECT_EQ(coinsPlayCanPay(seconds(720), 3), 3 + (4 + 5) * adCoinsAtMost + marginCoins);
    EXPECT_EQ(coinsPlayCanPay(seconds(-30), 0), coinsPlayCanPay(seconds(0), 0)) << "clocks a little apart";
    // One level per five seconds comes on top of the levels allowed at once.
    EXPECT_EQ(levelsMergesAllow(seconds(50)), levelsAtOnce + 10);
}

} // namespace
} // namespace server::earn
