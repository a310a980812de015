// ID tokens of OpenID providers traded for sessions, over a real loopback server and a real
// loopback provider serving its discovery document and key set.
#include "base/log.h"
#include "base/signed_token.h"
#include "tests/server/service_fixture.h"
#include "tests/support/test_issuer.h"

#include <gtest/gtest.h>
#include <thread>

namespace server::test {
namespace {

using nlohmann::json;
using testsupport::TokenKey;

const base::SigningKey sessionKey{"session-key-for-tests-0123456789abcdef"};
const base::SigningKey standInKey{"stand-in-key-for-tests-0123456789abcdef"};

std::int64_t secondsFromNow(std::int64_t seconds) {
    return base::unixSeconds(std::chrono::system_clock::now()) + seconds;
}

/// Two trusted providers, A (an RSA and an EC key) and B (an RSA key), each with its own client
/// id for the game; the stand-in is trusted beside them.
class IdTokenTest : public ServiceTest {
protected:
    IdTokenTest() {
        m_issuerA.setKeys({m_rsaA.jwk(), m_ecA.jwk()});
        m_issuerB.setKeys({m_rsaB.jwk()});
    }

    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.auth.sessionKey = sessionKey;
        config.auth.standInKey = standInKey;
        config.auth.oidcIssuers = {{m_issuerA.issuer(), "game-a"}, {m_issuerB.issuer(), "game-b"}};
        config.auth.oidcOptions.refetchInterval = refetchInterval;
        return config;
    }

    json claimsOfA(const std::string& sub = "player-7") const {
        return {{"iss", m_issuerA.issuer()},  {"aud", "game-a"}, {"sub", sub}, {"iat", secondsFromNow(-10)},
                {"exp", secondsFromNow(600)}, {"nonce", "n"}};
    }

    /// The account of the session the token is traded for, or the status it is refused with.
    std::string trade(const std::string& token) {
        const auto reply = client().post("/auth/session", {{"token", token}});
        if (reply.status != 200) {
            return "status " + std::to_string(reply.status);
        }
        const auto session = json::parse(reply.body).at("session").get<std::string>();
        const auto verified =
            base::verifyToken(session, "session", sessionKey, std::chrono::system_clock::now());
        return verified ? verified->account : "a session that does not verify";
    }

    static constexpr std::chrono::milliseconds refetchInterval{1'000};
    TokenKey m_rsaA{TokenKey::Type::rsa, "a-rsa"};
    TokenKey m_ecA{TokenKey::Type::p256, "a-ec"};
    TokenKey m_rsaB{TokenKey::Type::rsa, "b-rsa"};
    testsupport::TestIssuer m_issuerA;
    testsupport::TestIssuer m_issuerB;
};

json with(json claims, const std::string& name, json value) {
    claims[name] = std::move(value);
    return claims;
}

json without(json claims, const std::string& name) {
    claims.erase(name);
    return claims;
}

std::string payloadOf(const std::string& token) {
    const auto firstDot = token.find('.');
    return token.substr(firstDot + 1, token.find('.', firstDot + 1) - firstDot - 1);
}

std::string withPayloadOf(const std::string& token, const std::string& other) {
    const auto firstDot = token.find('.');
    const auto secondDot = token.find('.', firstDot + 1);
    return token.substr(0, firstDot + 1) + payloadOf(other) + token.substr(secondDot);
}

TEST_P(IdTokenTest, TheTableOfTokensIsRefusedExactlyWhereItShouldBe) {
    const auto a = claimsOfA();
    const json noneHeader{{"alg", "none"}, {"typ", "JWT"}};
    const json hmacHeader{{"alg", "HS256"}, {"kid", "a-rsa"}, {"typ", "JWT"}};
    struct Case {
        const char* what;
        std::string token;
        std::string outcome; ///< the session's account, or the refusal's status
        const char* reason;  ///< in the log line of a refusal
    };
    const std::vector<Case> cases{
        {"valid RS256", m_rsaA.sign(a), "player-7", ""},
        {"valid ES256", m_ecA.sign(with(a, "sub", "player-8")), "player-8", ""},
        {"aud a list holding ours", m_rsaA.sign(with(a, "aud", json{"other", "game-a"})), "player-7", ""},
        {"expired within the skew", m_rsaA.sign(with(a, "exp", secondsFromNow(-30))), "player-7", ""},
        {"expired", m_rsaA.sign(with(a, "exp", secondsFromNow(-120))), "status 401", "it has expired"},
        {"iat in the future", m_rsaA.sign(with(a, "iat", secondsFromNow(300))), "status 401",
         "issued in the future"},
        {"wrong iss", m_rsaA.sign(with(a, "iss", "https://elsewhere.example")), "status 401",
         "issuer is not trusted"},
        {"aud without ours", m_rsaA.sign(with(a, "aud", json{"other"})), "status 401",
         "audience is not ours"},
        {"no exp", m_rsaA.sign(without(a, "exp")), "status 401", "exp or iat is missing"},
        {"alg none", testsupport::compactToken(noneHeader, a, ""), "status 401", "algorithm"},
        {"HS256 under the public key's bytes", testsupport::hmacToken(hmacHeader, a, m_rsaA.publicPem()),
         "status 401", "algorithm"},
        {"payload changed after signing", withPayloadOf(m_rsaA.sign(a), m_rsaB.sign(with(a, "sub", "admin"))),
         "status 401", "signature does not match"},
        {"the second issuer's token for the first issuer's audience",
         m_rsaB.sign(with(with(a, "iss", m_issuerB.issuer()), "aud", "game-a")), "status 401",
         "audience is not ours"},
        {"RS256 header over an EC key", m_ecA.sign({{"alg", "RS256"}, {"kid", "a-ec"}}, a), "status 401",
         "does not fit the key"},
        {"the stand-in's token", base::signToken({"standin", "standin-1", secondsFromNow(300)}, standInKey),
         "standin-1", ""},
    };
    for (const auto& c : cases) {
        base::Log::takeNew();
        EXPECT_EQ(trade(c.token), c.outcome) << c.what;
        const auto lines = base::Log::takeNew();
        bool reasonLogged = false;
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(payloadOf(c.token)), std::string::npos) << c.what << ": " << line;
            reasonLogged = reasonLogged || (line.find("auth/session refused") != std::string::npos &&
                                            line.find(c.reason) != std::string::npos);
        }
        EXPECT_EQ(reasonLogged, c.outcome == "status 401") << c.what;
    }
}

TEST_P(IdTokenTest, AnUnknownKeyIdFetchesTheKeySetAgainAtMostOncePerInterval) {
    const TokenKey rotated{TokenKey::Type::rsa, "a-rotated"};
    const auto token = rotated.sign(claimsOfA("player-9"));
    EXPECT_EQ(trade(m_rsaA.sign(claimsOfA())), "player-7");
    EXPECT_EQ(m_issuerA.keySetFetches(), 1);

    m_issuerA.setKeys({m_rsaA.jwk(), rotated.jwk()});
    EXPECT_EQ(trade(token), "status 401") << "the set was fetched just now";
    EXPECT_EQ(trade(token), "status 401");
    EXPECT_EQ(m_issuerA.keySetFetches(), 1);

    std::this_thread::sleep_for(refetchInterval + std::chrono::milliseconds(100));
    EXPECT_EQ(trade(token), "player-9");
    EXPECT_EQ(m_issuerA.keySetFetches(), 2);
    EXPECT_EQ(trade(m_ecA.sign(claimsOfA())), "status 401") << "a key no longer in the set";
    EXPECT_EQ(m_issuerB.keySetFetches(), 0) << "each issuer's set is its own";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, IdTokenTest, ::testing::Values(Backend::sqlite), backendName);

} // namespace
} // namespace server::test
