#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace game {

/// `balance` changed by `change` (any amount a 32-bit count can hold, either way), held at the
/// ends of the range a coin count has: a save at the top that earns more stays at the top
/// instead of wrapping round to a debt.
constexpr std::int32_t coinSum(std::int32_t balance, std::int64_t change) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::int64_t{balance} + change, lowest, highest));
}

} // namespace game
