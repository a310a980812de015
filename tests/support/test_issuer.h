#pragma once

#include "tests/engine/net/loopback_http_server.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

/// A key pair made with OpenSSL for signing test ID tokens: RSA 2048 (RS256) or P-256 (ES256).
class TokenKey {
public:
    enum class Type { rsa, p256 };
    TokenKey(Type type, std::string kid);
    ~TokenKey();
    TokenKey(const TokenKey&) = delete;
    TokenKey& operator=(const TokenKey&) = delete;

    const std::string& kid() const { return m_kid; }
    const char* algorithm() const { return m_type == Type::rsa ? "RS256" : "ES256"; }
    /// The public key as a JWK, as a key set lists it.
    nlohmann::json jwk() const;
    /// The public key in PEM, the bytes an HMAC forgery would use as its secret.
    std::string publicPem() const;
    /// A compact JWS of `claims` with the header {"alg", "kid", "typ": "JWT"} of this key.
    std::string sign(const nlohmann::json& claims) const;
    /// A compact JWS of `claims` under any `header`, signed with this key.
    std::string sign(const nlohmann::json& header, const nlohmann::json& claims) const;

    struct Pair;

private:
    Type m_type;
    std::string m_kid;
    std::unique_ptr<Pair> m_pair;
};

/// `header`.`claims`.`signature`, each Base64url: for tokens no key signed.
std::string compactToken(const nlohmann::json& header, const nlohmann::json& claims,
                         const std::string& signature);

/// HS256 of header.claims under `secret`, as a forger would sign it.
std::string hmacToken(const nlohmann::json& header, const nlohmann::json& claims, const std::string& secret);

/// An OpenID provider's discovery document and key set on a loopback port: the issuer is its
/// URL. The keys listed can change while it runs; it counts how often the set is fetched.
/// Further routes (the token endpoint of a login test) go to `extra` when given.
class TestIssuer {
public:
    using Extra =
        std::function<std::optional<engine::test::ServerReply>(const engine::test::ReceivedRequest&)>;
    explicit TestIssuer(Extra extra = {});

    std::string issuer() const;
    void setKeys(std::vector<nlohmann::json> jwks);
    int keySetFetches() const { return m_keySetFetches; }

private:
    engine::test::ServerReply answer(const engine::test::ReceivedRequest& request);

    Extra m_extra;
    std::mutex m_mutex;
    std::vector<nlohmann::json> m_keys;
    std::atomic<int> m_keySetFetches{0};
    engine::test::LoopbackHttpServer m_server; // last: it serves from the members above
};

/// Base64url of `text`'s bytes.
std::string base64Url(const std::string& text);

} // namespace testsupport
