/*
 * Sends a login token to the checker that fits its shape and returns the account that checker
 * vouches for. The choice rests on the count of dots alone; the content is left to the chosen
 * checker.
 */
#include "server/service/provider_verifier.h"

#include <algorithm>

namespace server {

base::Result<std::string> StandInVerifier::verify(std::string_view providerToken,
                                                  std::chrono::system_clock::time_point now) const {
    auto token = base::verifyToken(providerToken, tokenKind, m_key, now);
    if (!token) {
        return base::Error{"the stand-in token is not valid (signature, kind or expiry)"};
    }
    return std::move(token->account);
}

base::Result<std::string> ProviderVerifiers::verify(std::string_view providerToken,
                                                    std::chrono::system_clock::time_point now) const {
    // A JSON Web Token has three dot-separated parts; the stand-in's tokens have four.
    const bool webToken = std::count(providerToken.begin(), providerToken.end(), '.') == 2;
    // A token a.b.c goes to m_openId; a.b.c.d, or text without dots, goes to m_standIn. Either may
    // be null.
    const auto& verifier = webToken ? m_openId : m_standIn;
    if (!verifier) {
        return base::Error{webToken ? "an ID token, but no OpenID issuer is trusted (--oidc-issuer)"
                                    : "a stand-in token, but no stand-in key is given (--standin-key-file)"};
    }
    return verifier->verify(providerToken, now);
}

} // namespace server
