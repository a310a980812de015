/*
 * Converts object tags and float positions into the integers the board works with. Text that is
 * not wholly a number becomes 0, and positions round away from zero.
 */
#include "game/board/cells.h"

#include <charconv>
#include <cmath>

namespace game {

int parseDecimal(std::string_view text) {
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a leading minus but not a plus, so the plus is skipped first.
    if (!text.empty() && text.front() == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Trailing text or overflow also gives 0: "12a" stops before the end and is refused.
    return (ec == std::errc() && ptr == end && begin != end) ? value : 0;
}

std::string savedEntryForTag(std::string_view tag) {
    const int t = parseDecimal(tag);
    return std::to_string(t > 0 ? t - 1 : t);
}

int ConvertInt(float value) {
    // Far outside any board; keeps the conversion to int defined for any pointer position.
    if (std::isnan(value)) {
        // NaN fails both comparisons of the clamp below and would reach the cast unchanged.
        return 0;
    }
    constexpr float limit = 1.0e6f;
    value = value > limit ? limit : (value < -limit ? -limit : value);
    const int truncated = static_cast<int>(value);
    if (value > static_cast<float>(truncated)) {
        return truncated + 1;
    }
    if (value < static_cast<float>(truncated)) {
        return truncated - 1;
    }
    return truncated;
}

int cellCoordinate(float value) {
    const int rounded = ConvertInt(value);
    return rounded < 0 ? 0 : rounded;
}

} // namespace game
