#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// `bytes` as lowercase hex, two digits a byte.
std::string hexText(std::string_view bytes);

/// `bytes` random bytes from the operating system's generator, as lowercase hex. Throws
/// std::runtime_error when the generator fails: nothing secret may be made without it.
std::string randomHex(std::size_t bytes);

/// SHA-256 of `text`, as lowercase hex.
std::string sha256Hex(std::string_view text);

/// HMAC-SHA256 of `body` under `key`, as lowercase hex.
std::string hmacSha256Hex(std::string_view key, std::string_view body);

/// Whether two texts are equal, in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace base
