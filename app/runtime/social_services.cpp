#include "app/runtime/social_services.h"

#include "app/runtime/browser_login_panel.h"
#include "game/state/settings_keys.h"

#include <algorithm>

namespace app {
namespace {

// The match is exact: "Cancel" with a capital gives success, as does an empty text.
platform::LoginOutcome outcomeOf(const std::string& text) {
    if (text == "cancel") {
        return platform::LoginOutcome::cancel;
    }
    return text == "error" ? platform::LoginOutcome::error : platform::LoginOutcome::success;
}

// One key answers for its group: once Provider or Id is found, the other Login or SocialStandIn
// keys are read without asking again.
bool declares(const engine::Settings& settings, std::string_view key) {
    const auto& all = settings.declarations();
    return std::any_of(all.begin(), all.end(),
                       [key](const engine::SettingDeclaration& d) { return d.key == key; });
}

} // namespace

base::Result<std::optional<base::SigningKey>> standInKeyFromSettings(const engine::Settings& settings) {
    const auto key = game::setting::SocialStandIn::KeyFile;
    // The order matters: the text is read only once the key is known to be declared.
    if (!declares(settings, key) || settings.text(key).empty()) {
        return std::optional<base::SigningKey>();
    }
    auto read = base::readSigningKey(settings.text(key));
    if (!read) {
        return base::Error{std::string(key) + ": " + read.error().message};
    }
    return std::optional<base::SigningKey>(std::move(*read));
}

base::Result<std::optional<platform::OidcLoginOptions>>
oidcLoginFromSettings(const engine::Settings& settings, const std::filesystem::path& dataDirectory) {
    namespace key = game::setting::Login;
    if (!declares(settings, key::Provider) || settings.text(key::Provider) != "oidc") {
        return std::optional<platform::OidcLoginOptions>();
    }
    // Scopes may stay empty. With both of these empty, the error names Issuer, the first one
    // tried.
    for (const auto needed : {key::Issuer, key::ClientId}) {
        if (settings.text(needed).empty()) {
            return base::Error{std::string(needed) + " is needed when Login.Provider is oidc"};
        }
    }
    platform::OidcLoginOptions options;
    options.issuer = settings.text(key::Issuer);
    options.clientId = settings.text(key::ClientId);
    options.scopes = settings.text(key::Scopes);
    options.tokenFile = dataDirectory / platform::OidcLogin::tokenFileName;
    return std::optional<platform::OidcLoginOptions>(std::move(options));
}

SocialServices provideSocialServices(engine::World& world, const engine::Settings& settings,
                                     const std::filesystem::path& dataDirectory, SocialFrontEnd frontEnd,
                                     std::optional<base::SigningKey> tokenKey) {
    namespace key = game::setting::SocialStandIn;
    if (!declares(settings, key::Id)) {
        return {};
    }
    platform::SocialStandInOptions options;
    options.id = settings.text(key::Id);
    options.name = settings.text(key::Name);
    options.pictureFile = settings.text(key::PictureFile);
    options.outcome = outcomeOf(settings.text(key::Outcome));
    options.errorText = settings.text(key::ErrorText);
    options.pictureFirst = settings.text(key::ReplyOrder) == "picture-first";
    options.delaySeconds = settings.number(key::DelaySeconds);
    options.stateFile = dataDirectory / platform::SocialStandIn::stateFileName;
    options.tokenKey = std::move(tokenKey);

    SocialServices services;
    if (auto oidc = oidcLoginFromSettings(settings, dataDirectory); oidc && *oidc) {
        services.social = std::make_unique<platform::OidcLogin>(world, world.service<engine::HttpClient>(),
                                                                std::move(**oidc),
                                                                std::make_unique<BrowserLoginPanel>(world));
    } else {
        // Only this branch uses the options, the token key in them and the front end's prompt; the
        // OpenID login leaves them unused.
        services.social =
            std::make_unique<platform::SocialStandIn>(world, std::move(options), std::move(frontEnd.prompt));
    }
    services.shareSheet = frontEnd.shareSheet ? std::move(frontEnd.shareSheet)
                                              : std::make_unique<platform::LoggingShareSheet>();
    // Returning the struct moves the unique_ptrs, not the objects they own, so these addresses
    // stay valid in the caller's hands.
    world.provide<platform::SocialSdk>(services.social.get());
    world.provide<platform::ShareSheet>(services.shareSheet.get());
    return services;
}

} // namespace app
