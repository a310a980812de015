#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encodeBase64(std::span<const std::uint8_t> bytes);

/// Strict decode: the length must be a multiple of 4, only alphabet characters, padding only at
/// the end, and unused bits of the last group zero. Anything else is an error value.
Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

/// Base64url without padding (RFC 4648 section 5), as JSON Web Tokens and PKCE use it.
std::string encodeBase64Url(std::span<const std::uint8_t> bytes);

/// Strict decode of unpadded Base64url: "=", "+" and "/" are refused, as is a length that no
/// byte count gives.
Result<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text);

} // namespace base
