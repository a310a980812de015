/*
 * Turns an ID token into an account id, or into a refusal with its reason. verify splits the
 * token, picks the configured issuer that its iss claim names, asks that issuer for the key, and
 * looks at audience, times and sub once the signature holds. Each Issuer keeps its keys under its
 * own mutex and loads them over HTTP when a token needs one it lacks: discovery document first,
 * then key set, then OpenSSL keys. Keys are handed out as shared copies, so signatures are checked
 * outside the lock.
 */
#include "server/service/oidc_verifier.h"

#include "base/base64.h"
#include "base/log.h"
#include "server/service/http_get.h"
#include "server/service/text_rules.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace server {

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t allowedSkewSeconds = 60;
constexpr int smallestRsaBits = 2048;

/// The signature algorithms accepted. An allow-list: "none" and the HMAC ones never pass, since
/// a public key must not double as a shared secret.
enum class Algorithm { rs256, es256 };

std::optional<Algorithm> allowedAlgorithm(const std::string& name) {
    if (name == "RS256") {
        return Algorithm::rs256;
    }
    if (name == "ES256") {
        return Algorithm::es256;
    }
    return std::nullopt;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::shared_ptr<EVP_PKEY>;

struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BignumFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

/// A public key from OpenSSL parameters, checked as a valid public key of its type.
PublicKey keyFromParams(const char* type, OSSL_PARAM_BLD* build) {
    // The builder keeps pointers to the numbers and buffers pushed into it, so the callers' values
    // must live until this call has made the parameter array.
    const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build));
    const std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(
        EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    PublicKey key(made, KeyFree{});
    // A separate check that the numbers form a valid public key; for an EC key this includes the
    // point lying on the curve.
    const std::unique_ptr<EVP_PKEY_CTX, ContextFree> check(
        EVP_PKEY_CTX_new_from_pkey(nullptr, made, nullptr));
    return check && EVP_PKEY_public_check(check.get()) == 1 ? key : nullptr;
}

/// The text member `name` of `object`; `absent` when it is missing or not text (a claim of
/// another type never throws here).
std::string text(const Json& object, const char* name, std::string absent = "") {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : absent;
}

std::optional<Bytes> base64UrlMember(const Json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    auto bytes = base::decodeBase64Url(member->get<std::string>());
    return bytes ? std::optional<Bytes>(std::move(*bytes)) : std::nullopt;
}

Bignum bignum(const Bytes& bytes) {
    // Reads the bytes as one unsigned big-endian number, the form a JWK uses: 01 00 01 gives
    // 65537.
    return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

PublicKey rsaKey(const Json& jwk) {
    const auto n = base64UrlMember(jwk, "n");
    const auto e = base64UrlMember(jwk, "e");
    if (!n || !e) {
        return nullptr;
    }
    const auto modulus = bignum(*n);
    const auto exponent = bignum(*e);
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!modulus || !exponent || !build ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
        return nullptr;
    }
    auto key = keyFromParams("RSA", build.get());
    return key && EVP_PKEY_get_bits(key.get()) >= smallestRsaBits ? key : nullptr;
}

PublicKey p256Key(const Json& jwk) {
    constexpr std::size_t coordinateBytes = 32;
    const auto x = base64UrlMember(jwk, "x");
    const auto y = base64UrlMember(jwk, "y");
    // Coordinates must be full width, leading zeros included, because the point is built by
    // joining them; after a 31-byte x, y would start one byte early.
    if (text(jwk, "crv") != "P-256" || !x || !y || x->size() != coordinateBytes ||
        y->size() != coordinateBytes) {
        return nullptr;
    }
    // The uncompressed point form: one marker byte, then x, then y, so 1 + 32 + 32 = 65 bytes.
    Bytes point{POINT_CONVERSION_UNCOMPRESSED};
    point.insert(point.end(), x->begin(), x->end());
    point.insert(point.end(), y->begin(), y->end());
    char group[] = "P-256";
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) !=
            1) {
        return nullptr;
    }
    return keyFromParams("EC", build.get());
}

/// One signing key of an issuer's key set, with the algorithm it serves.
struct IssuerKey {
    Algorithm algorithm;
    PublicKey key;
};

/// The signing keys of a JWKS document by key id; keys of other types or uses are left out.
std::optional<std::map<std::string, IssuerKey>> signingKeys(const std::string& document) {
    const auto json = Json::parse(document, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("keys") || !json["keys"].is_array()) {
        return std::nullopt;
    }
    std::map<std::string, IssuerKey> keys;
    for (const auto& jwk : json["keys"]) {
        // A key without a use counts as a signing key, since that member is optional in a JWK.
        if (!jwk.is_object() || text(jwk, "use", "sig") != "sig") {
            continue;
        }
        const auto type = text(jwk, "kty");
        // Types other than RSA and EC also get es256 here, but no key is made for them below, so
        // they drop out.
        const auto algorithm = type == "RSA" ? Algorithm::rs256 : Algorithm::es256;
        // alg is optional too, but when given it has to fit the key type: an RSA key marked RS512
        // gives nullopt, which differs from rs256, and is skipped.
        if (jwk.contains("alg") && allowedAlgorithm(text(jwk, "alg")) != algorithm) {
            continue;
        }
        auto key = type == "RSA" ? rsaKey(jwk) : (type == "EC" ? p256Key(jwk) : nullptr);
        if (key) {
            // A key without a kid is stored under the empty id, and of keys that share a kid the
            // last usable one stays.
            keys[text(jwk, "kid")] = IssuerKey{algorithm, std::move(key)};
        }
    }
    return keys;
}

/// A JOSE ECDSA signature (r and s, 32 bytes each) as the DER that OpenSSL verifies.
std::optional<Bytes> derSignature(const Bytes& joseSignature) {
    constexpr std::size_t half = 32;
    if (joseSignature.size() != 2 * half) {
        return std::nullopt;
    }
    ECDSA_SIG* signature = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(joseSignature.data(), half, nullptr);
    BIGNUM* s = BN_bin2bn(joseSignature.data() + half, half, nullptr);
    // ECDSA_SIG_set0 takes over r and s when it succeeds, so from then on freeing the signature
    // frees them too. On failure all three are still owned here, and the free calls accept null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(signature);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    if (length <= 0) {
        return std::nullopt;
    }
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

// Checks the signature over the token's text exactly as received, header.payload, since decoding
// and encoding it again could yield other bytes. RS256 signatures go to OpenSSL unchanged, under
// its default PKCS#1 v1.5 padding; ES256 ones are first turned into DER.
bool signatureMatches(const IssuerKey& key, std::string_view signedPart, const Bytes& signature) {
    Bytes expected = signature;
    if (key.algorithm == Algorithm::es256) {
        auto der = derSignature(signature);
        if (!der) {
            return false;
        }
        expected = std::move(*der);
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.key.get()) == 1 &&
           EVP_DigestVerify(context.get(), expected.data(), expected.size(),
                            reinterpret_cast<const unsigned char*>(signedPart.data()),
                            signedPart.size()) == 1;
}

std::optional<Json> jsonObjectPart(std::string_view part) {
    const auto bytes = base::decodeBase64Url(part);
    if (!bytes) {
        return std::nullopt;
    }
    auto json = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    return !json.is_discarded() && json.is_object() ? std::optional<Json>(std::move(json)) : std::nullopt;
}

/// The whole seconds of a NumericDate claim, or nullopt when it is absent or not a number.
std::optional<std::int64_t> numericDate(const Json& claims, const char* name) {
    const auto claim = claims.find(name);
    if (claim == claims.end() || !claim->is_number()) {
        return std::nullopt;
    }
    // Read as a double because the claim may carry a fraction: 1700000000.9 becomes 1700000000.
    // The range is tested before the cast, since casting a double that does not fit the integer is
    // undefined.
    const auto value = claim->get<double>();
    constexpr double farOff = 1e15; // far beyond any date, and well inside 64 bits
    return value > -farOff && value < farOff ? std::optional<std::int64_t>(static_cast<std::int64_t>(value))
                                             : std::nullopt;
}

bool audienceHolds(const Json& claims, const std::vector<std::string>& audiences) {
    const auto aud = claims.find("aud");
    if (aud == claims.end()) {
        return false;
    }
    const auto ours = [&](const Json& one) {
        return one.is_string() &&
               std::find(audiences.begin(), audiences.end(), one.get<std::string>()) != audiences.end();
    };
    return aud->is_array() ? std::any_of(aud->begin(), aud->end(), ours) : ours(*aud);
}

base::Error refused(std::string reason) {
    return base::Error{"ID token: " + std::move(reason)};
}

} // namespace

/// One trusted issuer: its audiences and the key set last fetched, behind its own lock so a
/// fetch for one issuer never holds up tokens of another.
struct OidcVerifier::Issuer {
    std::string issuer;
    std::vector<std::string> audiences;

    std::mutex mutex;
    std::string keySetUrl;                 ///< from discovery; empty until found
    std::map<std::string, IssuerKey> keys; ///< by key id
    std::optional<std::chrono::steady_clock::time_point> lastFetch;

    /// The key that `kid` names (with no kid: the set's only key), fetching the set again when it
    /// is not known and the last fetch is long enough ago.
    base::Result<IssuerKey> key(const std::string& kid, const Options& options) {
        // The lock stays held through the fetch, so tokens of the same issuer that arrive
        // meanwhile wait and then find the new keys instead of fetching them again.
        std::lock_guard lock(mutex);
        if (auto known = find(kid)) {
            return *known;
        }
        const auto now = std::chrono::steady_clock::now();
        // With the default interval of 60 s and a fetch at second 0, an unknown kid at second 59
        // is refused without network use, and one at second 60 fetches again. This bounds the
        // requests that unknown key ids can cause.
        if (lastFetch && now - *lastFetch < options.refetchInterval) {
            return refused("its key id is not in the issuer's key set, fetched again only once a minute");
        }
        // Set before the fetch, so a failed one also uses up the interval and an issuer that is
        // down is not asked again for each token.
        lastFetch = now;
        if (auto fetched = fetchKeys(options.fetchTimeout); !fetched) {
            base::Log::write("OpenID issuer " + issuer + ": " + fetched.error().message,
                             base::Severity::warning);
            return refused("the issuer's key set cannot be fetched");
        }
        if (auto known = find(kid)) {
            return *known;
        }
        return refused("its key id is not in the issuer's key set");
    }

private:
    std::optional<IssuerKey> find(const std::string& kid) const {
        // A lone key answers a token without a kid even when the key itself has an id. With
        // several keys, such a token matches just a key stored without one.
        if (kid.empty() && keys.size() == 1) {
            return keys.begin()->second;
        }
        const auto found = keys.find(kid);
        return found == keys.end() ? std::nullopt : std::optional<IssuerKey>(found->second);
    }

    base::Result<void> fetchKeys(std::chrono::milliseconds timeout) {
        // The URL is kept for later fetches; a failed discovery leaves it empty, so the next
        // attempt starts there again. When both steps run, each has its own timeout, about 10 s
        // together at the default of 5 s.
        if (keySetUrl.empty()) {
            keySetUrl = TRY(discoverKeySetUrl(timeout));
        }
        const auto document = TRY(httpGet(keySetUrl, timeout));
        auto fetched = signingKeys(document);
        if (!fetched) {
            return base::Error{"the key set at " + keySetUrl + " is not a JWKS document"};
        }
        // Replaces the whole set, so ids the issuer no longer lists are gone. A failure before
        // this line leaves the old keys in use.
        keys = std::move(*fetched);
        return {};
    }

    base::Result<std::string> discoverKeySetUrl(std::chrono::milliseconds timeout) const {
        const auto url = (issuer.ends_with('/') ? issuer.substr(0, issuer.size() - 1) : issuer) +
                         "/.well-known/openid-configuration";
        const auto document = TRY(httpGet(url, timeout));
        const auto json = Json::parse(document, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            return base::Error{"the discovery document at " + url + " is not a JSON object"};
        }
        // A document that names another issuer is not this issuer's, whoever serves it.
        if (text(json, "issuer") != issuer) {
            return base::Error{"the discovery document at " + url + " names another issuer"};
        }
        const auto keySet = text(json, "jwks_uri");
        if (keySet.empty()) {
            return base::Error{"the discovery document at " + url + " has no jwks_uri"};
        }
        return keySet;
    }
};

// Pairs with the same issuer share one entry: two client ids of one provider give one Issuer with
// two audiences and one key set. Nothing is fetched yet.
OidcVerifier::OidcVerifier(const std::vector<OidcIssuer>& trusted, Options options) : m_options(options) {
    for (const auto& pair : trusted) {
        auto known = std::find_if(m_issuers.begin(), m_issuers.end(),
                                  [&](const auto& issuer) { return issuer->issuer == pair.issuer; });
        if (known == m_issuers.end()) {
            m_issuers.push_back(std::make_unique<Issuer>());
            m_issuers.back()->issuer = pair.issuer;
            // push_back may have moved the vector's storage, so the iterator is taken anew.
            known = std::prev(m_issuers.end());
        }
        (*known)->audiences.push_back(pair.audience);
    }
}

// Defined here because destroying the unique_ptr members needs the complete Issuer type, which the
// header only declares.
OidcVerifier::~OidcVerifier() = default;

base::Result<std::string> OidcVerifier::verify(std::string_view providerToken,
                                               std::chrono::system_clock::time_point now) const {
    const auto firstDot = providerToken.find('.');
    // With no dot at all, firstDot + 1 wraps around to 0 and this search fails as well, so the
    // test below handles both cases.
    const auto secondDot = providerToken.find('.', firstDot + 1);
    if (firstDot == std::string_view::npos || secondDot == std::string_view::npos) {
        return refused("not a JSON Web Token");
    }
    const auto header = jsonObjectPart(providerToken.substr(0, firstDot));
    const auto claims = jsonObjectPart(providerToken.substr(firstDot + 1, secondDot - firstDot - 1));
    const auto signature = base::decodeBase64Url(providerToken.substr(secondDot + 1));
    if (!header || !claims || !signature) {
        return refused("a part is not Base64url of a JSON object");
    }
    const auto algorithm = allowedAlgorithm(text(*header, "alg"));
    if (!algorithm) {
        return refused("its algorithm is not RS256 or ES256");
    }
    // Still unproven at this point: the claim serves to choose among the configured issuers, and
    // the signature must then match a key of the one chosen.
    const auto iss = text(*claims, "iss");
    const auto issuer = std::find_if(m_issuers.begin(), m_issuers.end(),
                                     [&](const auto& trusted) { return trusted->issuer == iss; });
    if (issuer == m_issuers.end()) {
        return refused("its issuer is not trusted");
    }
    // verify is const, but a const unique_ptr still gives a mutable Issuer, whose own mutex guards
    // the change.
    const auto key = TRY((*issuer)->key(text(*header, "kid"), m_options));
    // The key decides the algorithm; the token's header can do no more than agree with it.
    if (key.algorithm != *algorithm) {
        return refused("its algorithm does not fit the key it names");
    }
    if (!signatureMatches(key, providerToken.substr(0, secondDot), *signature)) {
        return refused("the signature does not match");
    }
    if (!audienceHolds(*claims, (*issuer)->audiences)) {
        return refused("its audience is not ours (issuer " + iss + ")");
    }
    const auto seconds = base::unixSeconds(now);
    const auto exp = numericDate(*claims, "exp");
    const auto iat = numericDate(*claims, "iat");
    if (!exp || !iat) {
        return refused("exp or iat is missing");
    }
    // An exp of 1000 is good through second 1059 and refused from 1060 on. The bounds in
    // numericDate keep the addition from overflowing.
    if (*exp + allowedSkewSeconds <= seconds) {
        return refused("it has expired");
    }
    // At second 1000 an iat of 1060 still passes and 1061 does not.
    if (*iat > seconds + allowedSkewSeconds) {
        return refused("it was issued in the future");
    }
    const auto sub = text(*claims, "sub");
    // The sub becomes the account id, so it is held to the limit for one.
    if (sub.empty() || checkReplyField("sub", sub, limits::accountId)) {
        return refused("its sub is missing or not usable as an account id");
    }
    return sub;
}

} // namespace server
