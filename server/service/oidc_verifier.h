#pragma once

#include "base/result.h"
#include "server/service/provider_verifier.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace server {

/// An OpenID provider the service trusts, and the client id its ID tokens must be meant for.
struct OidcIssuer {
    std::string issuer;
    std::string audience;
};

/// Checks OpenID Connect ID tokens: the issuer is one of the trusted ones, the signature is
/// RS256 or ES256 under a key of that issuer's key set, `aud` holds one of that issuer's
/// audiences, `exp` and `iat` are right within a minute of skew. The account is `sub`.
/// Key sets are found through each issuer's discovery document and kept; a token whose key id
/// is not among them fetches the set again, at most once per `refetchInterval` and issuer.
/// Fetches block the verifying thread (bounded by `fetchTimeout`); verify is thread-safe.
class OidcVerifier final : public ProviderVerifier {
public:
    struct Options {
        std::chrono::milliseconds refetchInterval{60'000};
        std::chrono::milliseconds fetchTimeout{5'000};
    };

    OidcVerifier(const std::vector<OidcIssuer>& trusted, Options options);
    ~OidcVerifier() override;

    base::Result<std::string> verify(std::string_view providerToken,
                                     std::chrono::system_clock::time_point now) const override;

    struct Issuer;

private:
    std::vector<std::unique_ptr<Issuer>> m_issuers;
    Options m_options;
};

} // namespace server
