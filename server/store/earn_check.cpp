/*
 * Checks one progress report against an account's baseline and puts into words what does not fit.
 * checkReport clamps the counts first, derives the allowed levels from the elapsed time, then the
 * payable coins from that time and the new levels. Each failed test adds a clause, and the clauses
 * together become the finding. Nothing is kept between calls: the caller carries the returned
 * baseline to the next check and sets its elapsed time, without which neither rise is bounded.
 */
#include "server/store/earn_check.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace server::earn {

namespace {

constexpr std::int64_t highest32 = std::numeric_limits<std::int32_t>::max();
/// Far beyond any count, and far enough from the ends of 64 bits that sums cannot overflow.
constexpr std::int64_t noBound = std::int64_t{1} << 60;

std::int64_t held(std::int64_t value) {
    return std::clamp(value, -noBound, noBound);
}

// Division rounds down, and the one added is the ad ready at the start: with a 240 s cool-down,
// 239 s give 1 and 240 s give 2.
std::int64_t adsIn(std::chrono::seconds elapsed, std::chrono::seconds coolDown) {
    return elapsed / coolDown + 1;
}

// Callers pass values already through held, so a count beyond 2^60 is printed as 2^60.
std::string outside(std::string_view what, std::int64_t value) {
    return std::string(what) + " " + std::to_string(value) + " outside 0…" + std::to_string(highest32);
}

std::string joined(const std::vector<std::string>& clauses) {
    std::string sentence;
    for (const auto& clause : clauses) {
        sentence += (sentence.empty() ? "" : "; ") + clause;
    }
    return sentence;
}

} // namespace

std::int64_t coinsPlayCanPay(std::optional<std::chrono::seconds> elapsed, std::int64_t newLevels) {
    if (!elapsed) {
        return noBound;
    }
    const auto time = std::max(*elapsed, std::chrono::seconds(0));
    const std::int64_t ads = adsIn(time, rewardCatCoolDown) + adsIn(time, giftCoolDown);
    // For 720 s and 3 new levels, 4 + 5 ads pay 108 coins, so the bound is 3 + 108 + 30 = 141.
    return held(std::max<std::int64_t>(newLevels, 0) + ads * adCoinsAtMost + marginCoins);
}

std::int64_t levelsMergesAllow(std::optional<std::chrono::seconds> elapsed) {
    if (!elapsed) {
        return noBound;
    }
    return levelsAtOnce + std::max(*elapsed, std::chrono::seconds(0)) / secondsPerLevel;
}

Verdict checkReport(const Baseline& before, std::int64_t coins, std::int64_t level) {
    coins = held(coins);
    level = held(level);
    const std::int64_t coinsHigh = held(before.coinsHigh);
    const std::int64_t levelHigh = held(before.levelHigh);
    std::vector<std::string> clauses;
    if (coins < 0 || coins > highest32) {
        clauses.push_back(outside("coins", coins));
    }
    if (level < 0 || level > highest32) {
        clauses.push_back(outside("level", level));
    }

    const std::int64_t levelsAllowed = levelsMergesAllow(before.elapsed);
    // Merges past the top level make the game start again at 1: the levels up to the top paid.
    const bool startedAgain = level == 1 && levelHigh > 1 && levelHigh + levelsAllowed > topLevel;
    // Starting again from 190 counts 198 + 1 - 190 = 9: eight levels to the top and the merge past
    // it. A plain fall counts as 0.
    const std::int64_t newLevels =
        startedAgain ? topLevel + 1 - levelHigh : std::max<std::int64_t>(level - levelHigh, 0);
    const std::string since =
        before.elapsed ? " in " + std::to_string(before.elapsed->count()) + " s" : std::string();
    // At most one branch adds a clause; a negative level keeps just its range clause from above.
    if (level > topLevel && level <= highest32) {
        clauses.push_back("level " + std::to_string(level) + " is past the top level " +
                          std::to_string(topLevel) + ", where the game starts again at 1");
    } else if (level < levelHigh && !startedAgain && level >= 0) {
        clauses.push_back("level fell from " + std::to_string(levelHigh) + " to " + std::to_string(level));
    } else if (newLevels > levelsAllowed) {
        clauses.push_back("level rose from " + std::to_string(levelHigh) + " to " + std::to_string(level) +
                          since + ", more than the " + std::to_string(levelsAllowed) +
                          " levels merges allow");
    }

    const std::int64_t payable = coinsPlayCanPay(before.elapsed, newLevels);
    // A rise of exactly `payable` passes.
    if (coins - coinsHigh > payable && coins <= highest32) {
        clauses.push_back("coins rose from " + std::to_string(coinsHigh) + " to " + std::to_string(coins) +
                          since + ", more than the " + std::to_string(payable) + " play can pay");
    }

    Verdict verdict;
    if (!clauses.empty()) {
        verdict.finding = joined(clauses);
    }
    // The baseline rises even after a finding, so the same rise of coins is not reported twice.
    verdict.next.coinsHigh = std::max(coinsHigh, coins);
    // A level past the top is no level the game can be at; the next report is compared without it.
    verdict.next.levelHigh = startedAgain ? 1 : std::max(levelHigh, std::min(level, topLevel));
    return verdict;
}

} // namespace server::earn
