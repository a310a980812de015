#pragma once

#include "base/result.h"
#include "base/signed_token.h"
#include "engine/core/world.h"
#include "engine/storage/settings.h"
#include "platform/oidc_login.h"
#include "platform/share_sheet.h"
#include "platform/social_sdk.h"
#include "platform/social_stand_in.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace app {

/// What a front end brings to the social stand-ins: its login dialog and its share sheet. Either
/// may be null: the profile then comes from the settings and the share sheet logs.
struct SocialFrontEnd {
    std::unique_ptr<platform::ProfilePrompt> prompt;
    std::unique_ptr<platform::ShareSheet> shareSheet;
};

/// The social SDK and the share sheet of one run, provided to its world for as long as they live.
struct SocialServices {
    std::unique_ptr<platform::SocialSdk> social;
    std::unique_ptr<platform::ShareSheet> shareSheet;
};

/// The key in the file SocialStandIn.KeyFile names; none when that is empty or not declared.
base::Result<std::optional<base::SigningKey>> standInKeyFromSettings(const engine::Settings& settings);

/// The OpenID login the Login.* settings name when Login.Provider is oidc (its tokens kept in
/// `dataDirectory`); none for the stand-in; an error naming the setting that is missing.
base::Result<std::optional<platform::OidcLoginOptions>>
oidcLoginFromSettings(const engine::Settings& settings, const std::filesystem::path& dataDirectory);

/// Makes the social login (the OpenID login when the Login.* settings name one, else the
/// stand-in) from the SocialStandIn.* settings (its file in `dataDirectory`;
/// its tokens signed with `tokenKey`) and the share sheet, and provides both to `world`. A run
/// whose settings do not declare the stand-in's (the demo scene, engine tests) gets neither.
SocialServices provideSocialServices(engine::World& world, const engine::Settings& settings,
                                     const std::filesystem::path& dataDirectory, SocialFrontEnd frontEnd,
                                     std::optional<base::SigningKey> tokenKey);

} // namespace app
