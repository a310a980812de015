#pragma once

#include "base/result.h"
#include "base/signed_token.h"
#include "engine/core/world.h"
#include "engine/storage/settings.h"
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

/// Makes the social login stand-in from the SocialStandIn.* settings (its file in `dataDirectory`;
/// its tokens signed with `tokenKey`) and the share sheet, and provides both to `world`. A run
/// whose settings do not declare the stand-in's (the demo scene, engine tests) gets neither.
SocialServices provideSocialServices(engine::World& world, const engine::Settings& settings,
                                     const std::filesystem::path& dataDirectory, SocialFrontEnd frontEnd,
                                     std::optional<base::SigningKey> tokenKey);

} // namespace app
