#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace server {

/// Operators' passwords as the store keeps them: Argon2id encoded strings ("$argon2id$v=19$…")
/// with a random salt of their own; never the password itself.
base::Result<std::string> hashOperatorPassword(std::string_view password);

/// Whether `password` is the one `encodedHash` was made from; false for a malformed hash.
bool operatorPasswordMatches(std::string_view encodedHash, std::string_view password);

/// `bytes` random bytes from the operating system's generator, as lowercase hex.
std::string randomHex(std::size_t bytes);

/// SHA-256 of `text`, as lowercase hex.
std::string sha256Hex(std::string_view text);

/// HMAC-SHA256 of `body` under `key`, as lowercase hex.
std::string hmacSha256Hex(std::string_view key, std::string_view body);

/// Whether two texts are equal, in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace server
