#include "server/console/operator_password.h"

#include <argon2.h>
#include <array>
#include <openssl/rand.h>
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

} // namespace server
