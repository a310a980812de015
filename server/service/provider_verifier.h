#pragma once

#include "base/signed_token.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace server {

/// Checks a social provider's login token, as the provider's server SDK would: the account id
/// the provider vouches for, or nullopt for a token it does not. One implementation per
/// provider; a real provider's verifier goes beside the stand-in's. Called from any thread.
class ProviderVerifier {
public:
    virtual ~ProviderVerifier() = default;
    virtual std::optional<std::string> verify(std::string_view providerToken,
                                              std::chrono::system_clock::time_point now) const = 0;
};

/// The social login stand-in's tokens: SignedToken of kind "standin", signed with the key the
/// stand-in and this server are both configured with.
class StandInVerifier final : public ProviderVerifier {
public:
    static constexpr std::string_view tokenKind = base::standInTokenKind;

    explicit StandInVerifier(base::SigningKey key) : m_key(std::move(key)) {}
    std::optional<std::string> verify(std::string_view providerToken,
                                      std::chrono::system_clock::time_point now) const override;

private:
    base::SigningKey m_key;
};

} // namespace server
