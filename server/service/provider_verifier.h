#pragma once

#include "base/result.h"
#include "base/signed_token.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace server {

/// Checks a social provider's login token, as the provider's server SDK would: the account id
/// the provider vouches for, or why the token is refused (a reason for the log that never
/// repeats the token). One implementation per provider. Called from any thread.
class ProviderVerifier {
public:
    virtual ~ProviderVerifier() = default;
    virtual base::Result<std::string> verify(std::string_view providerToken,
                                             std::chrono::system_clock::time_point now) const = 0;
};

/// The social login stand-in's tokens: SignedToken of kind "standin", signed with the key the
/// stand-in and this server are both configured with.
class StandInVerifier final : public ProviderVerifier {
public:
    static constexpr std::string_view tokenKind = base::standInTokenKind;

    explicit StandInVerifier(base::SigningKey key) : m_key(std::move(key)) {}
    base::Result<std::string> verify(std::string_view providerToken,
                                     std::chrono::system_clock::time_point now) const override;

private:
    base::SigningKey m_key;
};

/// The stand-in and the OpenID providers side by side: a token goes to the one whose shape it
/// has (a JSON Web Token to OpenID Connect, anything else to the stand-in). Either may be absent.
class ProviderVerifiers final : public ProviderVerifier {
public:
    ProviderVerifiers(std::unique_ptr<ProviderVerifier> standIn, std::unique_ptr<ProviderVerifier> openId)
        : m_standIn(std::move(standIn)), m_openId(std::move(openId)) {}
    base::Result<std::string> verify(std::string_view providerToken,
                                     std::chrono::system_clock::time_point now) const override;

private:
    std::unique_ptr<ProviderVerifier> m_standIn;
    std::unique_ptr<ProviderVerifier> m_openId;
};

} // namespace server
