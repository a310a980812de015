#include "tests/support/test_issuer.h"

#include "base/base64.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace testsupport {

namespace {

std::string base64UrlOf(const std::vector<std::uint8_t>& bytes) {
    return base::encodeBase64Url(bytes);
}

std::vector<std::uint8_t> bigEndian(const EVP_PKEY* key, const char* name, int width = 0) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
        throw std::runtime_error(std::string("cannot read key parameter ") + name);
    }
    std::vector<std::uint8_t> bytes(width ? width : BN_num_bytes(number));
    BN_bn2binpad(number, bytes.data(), static_cast<int>(bytes.size()));
    BN_free(number);
    return bytes;
}

} // namespace

struct TokenKey::Pair {
    EVP_PKEY* key = nullptr;
    ~Pair() { EVP_PKEY_free(key); }
};

TokenKey::TokenKey(Type type, std::string kid)
    : m_type(type), m_kid(std::move(kid)), m_pair(std::make_unique<Pair>()) {
    m_pair->key = type == Type::rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!m_pair->key) {
        throw std::runtime_error("cannot make a test key");
    }
}

TokenKey::~TokenKey() = default;

nlohmann::json TokenKey::jwk() const {
    if (m_type == Type::rsa) {
        return {{"kty", "RSA"},
                {"kid", m_kid},
                {"use", "sig"},
                {"alg", "RS256"},
                {"n", base64UrlOf(bigEndian(m_pair->key, OSSL_PKEY_PARAM_RSA_N))},
                {"e", base64UrlOf(bigEndian(m_pair->key, OSSL_PKEY_PARAM_RSA_E))}};
    }
    return {{"kty", "EC"},
            {"kid", m_kid},
            {"use", "sig"},
            {"crv", "P-256"},
            {"x", base64UrlOf(bigEndian(m_pair->key, OSSL_PKEY_PARAM_EC_PUB_X, 32))},
            {"y", base64UrlOf(bigEndian(m_pair->key, OSSL_PKEY_PARAM_EC_PUB_Y, 32))}};
}

std::string TokenKey::publicPem() const {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(memory, m_pair->key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

std::string TokenKey::sign(const nlohmann::json& claims) const {
    return sign({{"alg", algorithm()}, {"kid", m_kid}, {"typ", "JWT"}}, claims);
}

std::string TokenKey::sign(const nlohmann::json& header, const nlohmann::json& claims) const {
    const auto signedPart = base64Url(header.dump()) + "." + base64Url(claims.dump());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_pair->key);
    EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(signedPart.data()),
                   signedPart.size());
    std::vector<std::uint8_t> signature(size);
    EVP_DigestSign(context, signature.data(), &size,
                   reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size());
    EVP_MD_CTX_free(context);
    signature.resize(size);
    if (m_type == Type::p256) {
        // JOSE wants r and s side by side, not OpenSSL's DER.
        const unsigned char* der = signature.data();
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
        std::vector<std::uint8_t> raw(64);
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed), raw.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed), raw.data() + 32, 32);
        ECDSA_SIG_free(parsed);
        signature = std::move(raw);
    }
    return signedPart + "." + base64UrlOf(signature);
}

std::string base64Url(const std::string& text) {
    return base::encodeBase64Url(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string compactToken(const nlohmann::json& header, const nlohmann::json& claims,
                         const std::string& signature) {
    return base64Url(header.dump()) + "." + base64Url(claims.dump()) + "." + base64Url(signature);
}

std::string hmacToken(const nlohmann::json& header, const nlohmann::json& claims, const std::string& secret) {
    const auto signedPart = base64Url(header.dump()) + "." + base64Url(claims.dump());
    std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
    std::size_t size = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
              reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac.data(),
              mac.size(), &size);
    mac.resize(size);
    return signedPart + "." + base64UrlOf(mac);
}

TestIssuer::TestIssuer(Extra extra)
    : m_extra(std::move(extra)),
      m_server([this](const engine::test::ReceivedRequest& request) { return answer(request); }) {}

std::string TestIssuer::issuer() const {
    return m_server.url("");
}

void TestIssuer::setKeys(std::vector<nlohmann::json> jwks) {
    std::lock_guard lock(m_mutex);
    m_keys = std::move(jwks);
}

engine::test::ServerReply TestIssuer::answer(const engine::test::ReceivedRequest& request) {
    if (request.target == "/.well-known/openid-configuration") {
        return {200, nlohmann::json{{"issuer", issuer()},
                                    {"authorization_endpoint", issuer() + "/authorize"},
                                    {"token_endpoint", issuer() + "/token"},
                                    {"jwks_uri", issuer() + "/jwks"},
                                    {"id_token_signing_alg_values_supported", {"RS256", "ES256"}}}
                         .dump()};
    }
    if (request.target == "/jwks") {
        ++m_keySetFetches;
        std::lock_guard lock(m_mutex);
        return {200, nlohmann::json{{"keys", m_keys}}.dump()};
    }
    if (m_extra) {
        if (auto reply = m_extra(request)) {
            return *reply;
        }
    }
    return {404, "not here\n"};
}

} // namespace testsupport
