#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// A token that names an account until a time, signed with HMAC-SHA256:
/// `KIND.HEX(ACCOUNT).EXPIRY.HEX(MAC)`, where EXPIRY is in Unix seconds and MAC is the HMAC of
/// everything before its dot under the key of KIND. The kind keeps a token of one use (a
/// provider's login, a session) from passing for the other.
struct SignedToken {
    std::string kind;
    std::string account;
    std::int64_t expiresAt = 0; ///< Unix seconds
};

/// The kind of the tokens the social login stand-in hands out and the service checks.
inline constexpr std::string_view standInTokenKind = "standin";

/// A signing key read from a setting; at least 32 bytes.
class SigningKey {
public:
    static constexpr std::size_t minimumBytes = 32;
    explicit SigningKey(std::string bytes) : m_bytes(std::move(bytes)) {}
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

std::string signToken(const SignedToken& token, const SigningKey& key);

/// The token `text` stands for when it is of `kind`, carries a correct MAC under `key` and has
/// not expired at `now`; nullopt otherwise (which of these failed is not told).
std::optional<SignedToken> verifyToken(std::string_view text, std::string_view kind, const SigningKey& key,
                                       std::chrono::system_clock::time_point now);

std::int64_t unixSeconds(std::chrono::system_clock::time_point time);

/// The key held in `file`, without a line break at its end; an error when the file cannot be read
/// or holds fewer than SigningKey::minimumBytes.
Result<SigningKey> readSigningKey(const std::filesystem::path& file);

/// The key kept in `file`; when there is none yet, or it is damaged (set aside then), a new random
/// key written there (readable by its owner only) first.
Result<SigningKey> keptSigningKey(const std::filesystem::path& file);

} // namespace base
