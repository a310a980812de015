/*
 * Decides whether incoming text may be stored and turns decimal text into integers, reporting
 * every outcome through an optional instead of an exception. The two checks return a refusal
 * reason, so an empty result means success, while for the two parsers an empty result means
 * malformed input. The functions share no state.
 */
#include "server/service/text_rules.h"

#include "base/utf8.h"

#include <charconv>
#include <limits>

namespace server {

std::optional<std::string> checkText(std::string_view field, std::string_view text, std::size_t maxBytes) {
    // Counts bytes, not characters, and comes first so that the scans below run over at most
    // `maxBytes`; empty text passes.
    if (text.size() > maxBytes) {
        return std::string(field) + " is longer than " + std::to_string(maxBytes) + " bytes";
    }
    if (!base::isValidUtf8(text) || text.find('\0') != std::string_view::npos) {
        return std::string(field) + " is not UTF-8 text without NUL";
    }
    return std::nullopt;
}

std::optional<std::string> checkReplyField(std::string_view field, std::string_view text,
                                           std::size_t maxBytes) {
    if (auto refused = checkText(field, text, maxBytes)) {
        return refused;
    }
    if (text.find_first_of("|\r\n") != std::string_view::npos) {
        return std::string(field) + " contains \"|\" or a line break";
    }
    return std::nullopt;
}

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
    // The digit test refuses "", "-", "+5" and "7a" before any conversion.
    const auto digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "2147483648" is one past the range and gives nullopt; "-2147483648" still fits.
    if (failure != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    const bool negative = text.starts_with('-');
    const auto digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars leaves `value` at 0 on overflow, so the sign picks the end:
    // "9223372036854775808" gives the 64-bit maximum.
    if (failure == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return value;
}

} // namespace server
