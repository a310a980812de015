#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

/// Byte limits of the texts the service stores; longer texts are refused.
namespace limits {
inline constexpr std::size_t accountId = 128;
inline constexpr std::size_t name = 256;
inline constexpr std::size_t referenceCode = 272;  // a name plus up to six digits and slack
inline constexpr std::size_t picture = 768 * 1024; // Base64 text
inline constexpr std::size_t itemTitle = 256;
inline constexpr std::size_t price = 64;
inline constexpr std::size_t deliveryName = 256;
inline constexpr std::size_t deliveryCity = 256;
inline constexpr std::size_t deliveryPhone = 64;
inline constexpr std::size_t deliveryAddress = 1024;
inline constexpr std::size_t link = 2048;
inline constexpr std::size_t orderKey = 128;
} // namespace limits

/// Why `text` may not be stored as the field `field`, or nullopt when it may: it must be valid
/// UTF-8 without NUL (both back ends then hold it verbatim) and at most `maxBytes` long. The
/// reason names the field, never its value.
std::optional<std::string> checkText(std::string_view field, std::string_view text, std::size_t maxBytes);

/// As checkText, and no "|" or line break either: the text goes into a "|"-joined reply.
std::optional<std::string> checkReplyField(std::string_view field, std::string_view text,
                                           std::size_t maxBytes);

/// A whole number as the game writes it: an optional "-" and decimal digits, within 32 bits.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

/// The same form of any length: values beyond 64 bits are held at its ends.
std::optional<std::int64_t> parseDecimal(std::string_view text);

} // namespace server
