/*
 * Issues and checks signed text tokens, and loads or creates the key they are signed with. Signing
 * joins kind, hex account and expiry with dots and appends a MAC over that text; verifying splits
 * the text again, recomputes the MAC over the same stretch, and reads the account and expiry only
 * once it matches. The key file is read with its line break trimmed, and a missing or unusable one
 * leads to a fresh random key, written to disk before it is returned.
 */
#include "base/signed_token.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <vector>

namespace base {

namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// Reads two digits per byte, so "6a" gives 6 << 4 | 10 = 106, 'j'. An odd length or a character
// outside the lowercase table, capitals included, gives nullopt; empty text gives an empty string,
// which verifyToken rejects itself.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hexDigits.find(text[i]);
        const auto low = hexDigits.find(text[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string mac(std::string_view signedPart, const SigningKey& key) {
    return hmacSha256Hex(key.bytes(), signedPart);
}

// Keeps empty parts, so "a..b" gives three and empty text gives one. The parts are views into
// `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // After the last separator `end` is npos; the huge length that results is cut by substr to
        // the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

constexpr std::size_t maxKeyFileBytes = 64 * 1024;

/// Writes `text` to a new file that only its owner can read, then renames it to `file`, so no
/// moment shows the key to others or leaves half of it behind.
Result<void> writePrivateFile(const std::filesystem::path& file, std::string_view text) {
    const auto fresh = std::filesystem::path(file.string() + ".new");
    const auto failed = [&](const std::string& what) {
        // The reason is taken before the unlink, which can overwrite errno.
        const std::string reason = std::strerror(errno);
        ::unlink(fresh.c_str());
        return Error{"cannot " + what + " " + fresh.string() + ": " + reason};
    };
    ::unlink(fresh.c_str());
    // The mode applies only to a file this call creates, so a leftover is unlinked first and
    // O_EXCL refuses any path that exists by now, a symbolic link included.
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return failed("create");
    }
    // The bytes are synced before the rename, so the final name is not given to contents still
    // waiting to be written.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        return failed("write");
    }
    if (::rename(fresh.c_str(), file.c_str()) != 0) {
        return failed("rename");
    }
    return {};
}

} // namespace

std::int64_t unixSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string signToken(const SignedToken& token, const SigningKey& key) {
    // Hex keeps dots in an account name from adding parts; the kind goes in as it is, so it must
    // hold no dot or verifyToken will not find four parts.
    const auto signedPart = token.kind + "." + hexText(token.account) + "." + std::to_string(token.expiresAt);
    return signedPart + "." + mac(signedPart, key);
}

std::optional<SignedToken> verifyToken(std::string_view text, std::string_view kind, const SigningKey& key,
                                       std::chrono::system_clock::time_point now) {
    const auto parts = split(text, '.');
    if (parts.size() != 4 || parts[0] != kind) {
        return std::nullopt;
    }
    // Everything before the last dot, exactly the text that signToken passed to mac.
    const auto signedPart = text.substr(0, text.rfind('.'));
    const auto expected = mac(signedPart, key);
    if (!sameSecret(parts[3], expected)) {
        return std::nullopt;
    }
    auto account = unhex(parts[1]);
    std::int64_t expiresAt = 0;
    const auto [end, failure] =
        std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), expiresAt);
    // from_chars stops at the first character that is no digit, so the end is compared too: "123x"
    // would otherwise pass as 123. A token whose expiry equals the current second has already
    // expired.
    if (!account || account->empty() || failure != std::errc() || end != parts[2].data() + parts[2].size() ||
        expiresAt <= unixSeconds(now)) {
        return std::nullopt;
    }
    return SignedToken{std::string(kind), std::move(*account), expiresAt};
}

Result<SigningKey> readSigningKey(const std::filesystem::path& file) {
    const auto bytes = TRY(readWholeFile(file, maxKeyFileBytes));
    std::string key(bytes.begin(), bytes.end());
    // Editors and keptSigningKey end the file with a line break; left in, it would make a
    // different key. The length is checked after trimming.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
        key.pop_back();
    }
    if (key.size() < SigningKey::minimumBytes) {
        return Error{file.string() + " holds " + std::to_string(key.size()) +
                     " bytes; a key needs at least " + std::to_string(SigningKey::minimumBytes)};
    }
    return SigningKey(std::move(key));
}

// A damaged key is set aside rather than fatal: a new one only ends the sessions it signed.
Result<SigningKey> keptSigningKey(const std::filesystem::path& file) {
    if (fileExists(file)) {
        auto kept = readSigningKey(file);
        if (kept) {
            return kept;
        }
        // If the old file cannot be moved, the error returns here and nothing is overwritten.
        const auto aside = TRY(setFileAside(file));
        Log::write(kept.error().message + "; set aside as " + aside.string() + ", a new key replaces it",
                   Severity::warning);
    }
    unsigned char random[SigningKey::minimumBytes];
    if (RAND_bytes(random, sizeof random) != 1) {
        return Error{"no random bytes for a new key in " + file.string()};
    }
    // The hex text itself is the key, not the random bytes behind it, so a later readSigningKey
    // yields the same key as this call returns.
    const auto key = hexText(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    TRY(writePrivateFile(file, key + "\n"));
    return SigningKey(key);
}

} // namespace base
