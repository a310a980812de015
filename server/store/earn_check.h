#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

/// What play can pay, and the check of a progress report against it. Pure: no store, no clock.
///
/// The game pays one coin per new highest level (a merge makes it), 7 to 12 coins per rewarded
/// ad, the reward-cat ad at most once per 240 s and the gift video once per 180 s of play, and 40
/// coins once for a bound referral code; the shop takes. The service adds the referral bonus and
/// takes an order's cost itself, so the report after either shows no rise of its own.
///
/// A report is compared with a baseline kept per account: the most coins a device of the
/// account can fairly hold (the highest count reported, less what orders took since, plus
/// bonuses and refunds) and the highest level reported. The highest, not the last: a second
/// device reports its own count, which may be lower than the first's, and the first's next
/// report must still pass. Reports come at a board's start, after each ad and each bonus, and
/// before and after an order, so a device's count seldom runs far ahead of its last report.
namespace server::earn {

/// The level past which the game starts again at level 1; a report never carries a higher one.
inline constexpr std::int64_t topLevel = 198;
inline constexpr std::int64_t adCoinsAtMost = 12;
inline constexpr std::chrono::seconds rewardCatCoolDown{240};
inline constexpr std::chrono::seconds giftCoolDown{180};
/// Coins a report may show beyond what the time pays: a second device's new levels below the
/// account's highest (one coin each, seen by no level rise), the whole seconds the times are
/// kept in, and a report that reaches the service late.
inline constexpr std::int64_t marginCoins = 30;
/// New highest levels a report may show at once: a fresh board climbs its first levels in
/// seconds, and the largest board (63 cells) full of its highest cats merges into five more.
inline constexpr std::int64_t levelsAtOnce = 10;
/// Beyond those, each new highest level takes at least twice the cats of the one before; no
/// player makes one faster than this.
inline constexpr std::chrono::seconds secondsPerLevel{5};

/// The most coins play pays in `elapsed` with `newLevels` new highest levels: one ad of each
/// kind may be ready as the time starts (its cool-down ran out before), then one per cool-down.
/// Without a known `elapsed` (no report seen yet), no bound.
std::int64_t coinsPlayCanPay(std::optional<std::chrono::seconds> elapsed, std::int64_t newLevels);

/// The most new highest levels merges make in `elapsed`; no bound without it.
std::int64_t levelsMergesAllow(std::optional<std::chrono::seconds> elapsed);

/// An account's baseline before a report.
struct Baseline {
    std::int64_t coinsHigh = 0;
    std::int64_t levelHigh = 1;
    /// Since the account's last report (or its registration); nullopt when unknown.
    std::optional<std::chrono::seconds> elapsed;
};

/// What a report tells, checked against the baseline it came to.
struct Verdict {
    /// nullopt for a fair report; else one sentence with the numbers, for an operator.
    std::optional<std::string> finding;
    /// The baseline the next report is compared with (its `elapsed` unset).
    Baseline next;
};

/// Checks `coins` and `level` as the game sent them (either may lie outside 32 bits). A level
/// of 1 below the baseline is the game's start again after the top level when merges could have
/// passed it since; any other fall, a leap past levelsMergesAllow, a rise of coins past
/// coinsPlayCanPay or a value outside 0…2^31−1 is a finding.
Verdict checkReport(const Baseline& before, std::int64_t coins, std::int64_t level);

} // namespace server::earn
