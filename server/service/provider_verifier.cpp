/*
 * Accepts a login token only when base::verifyToken does for this kind, key and time, and hands on
 * just its account.
 */
#include "server/service/provider_verifier.h"

namespace server {

std::optional<std::string> StandInVerifier::verify(std::string_view providerToken,
                                                   std::chrono::system_clock::time_point now) const {
    auto token = base::verifyToken(providerToken, tokenKind, m_key, now);
    return token ? std::optional<std::string>(std::move(token->account)) : std::nullopt;
}

} // namespace server
