#include "server/console/operator_password.h"

#include <argon2.h>
#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace server {

namespace {

// OWASP's Argon2id floor (19 MiB, two passes, one lane): a login costs a store worker some tens
// of milliseconds, and failed logins are slowed apart from it.
constexpr std::uint32_t timeCost = 2;
constexpr std::uint32_t memoryKiB = 19 * 1024;
constexpr std::uint32_t lanes = 1;
constexpr std::size_t saltBytes = 16;
constexpr std::size_t hashBytes = 32;

std::string hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

} // namespace

base::Result<std::string> hashOperatorPassword(std::string_view password) {
    std::array<unsigned char, saltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        return base::Error{"the system's random generator failed"};
    }
    std::vector<char> encoded(argon2_encodedlen(timeCost, memoryKiB, lanes, saltBytes, hashBytes, Argon2_id) +
                              1);
    const int rc = argon2id_hash_encoded(timeCost, memoryKiB, lanes, password.data(), password.size(),
                                         salt.data(), salt.size(), hashBytes, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) {
        return base::Error{std::string("cannot hash the password: ") + argon2_error_message(rc)};
    }
    return std::string(encoded.data());
}

bool operatorPasswordMatches(std::string_view encodedHash, std::string_view password) {
    const std::string encoded(encodedHash);
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        // Without randomness no session or token may be made at all.
        throw std::runtime_error("the system's random generator failed");
    }
    return hex(random.data(), random.size());
}

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return hex(digest.data(), size);
}

std::string hmacSha256Hex(std::string_view key, std::string_view body) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data(), &size);
    return hex(digest.data(), size);
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace server
