#pragma once

#include "engine/storage/settings.h"

#include <string_view>
#include <vector>

// The game's settings: the one place each key is spelled. Values come from settings.json in the
// data directory and --set KEY=VALUE; `gameSettings()` declares their types and defaults.
namespace game::setting {

// Game service: empty ServiceBaseUrl runs the embedded service on loopback.
inline constexpr std::string_view ServiceBaseUrl = "ServiceBaseUrl";
inline constexpr std::string_view FriendsServiceUrl = "FriendsServiceUrl";
inline constexpr std::string_view ConnectTimeoutSeconds = "ConnectTimeoutSeconds";

// Sharing and invitations.
inline constexpr std::string_view StoreLinkUrl = "StoreLinkUrl";
inline constexpr std::string_view ShareLinkUrl = "ShareLinkUrl";
inline constexpr std::string_view SharePhotoUrl = "SharePhotoUrl";
inline constexpr std::string_view GameRequestTitle = "GameRequestTitle";

// Rewarded ads.
inline constexpr std::string_view AdUnitId = "AdUnitId";
inline constexpr std::string_view VideoGameId = "VideoGameId";
inline constexpr std::string_view VideoPlacementId = "VideoPlacementId";
inline constexpr std::string_view VideoTestMode = "VideoTestMode";

// Which social login the game uses: the stand-in, or an OpenID Connect provider in the browser.
namespace Login {
inline constexpr std::string_view Provider = "Login.Provider";
inline constexpr std::string_view Issuer = "Login.Issuer";
inline constexpr std::string_view ClientId = "Login.ClientId";
inline constexpr std::string_view Scopes = "Login.Scopes";
} // namespace Login

// How the stand-ins for the outside SDKs behave.
namespace SocialStandIn {
inline constexpr std::string_view Id = "SocialStandIn.Id";
inline constexpr std::string_view Name = "SocialStandIn.Name";
inline constexpr std::string_view PictureFile = "SocialStandIn.PictureFile";
inline constexpr std::string_view Outcome = "SocialStandIn.Outcome";
inline constexpr std::string_view ErrorText = "SocialStandIn.ErrorText";
inline constexpr std::string_view ReplyOrder = "SocialStandIn.ReplyOrder";
inline constexpr std::string_view DelaySeconds = "SocialStandIn.DelaySeconds";
inline constexpr std::string_view KeyFile = "SocialStandIn.KeyFile";
} // namespace SocialStandIn

namespace AdStandIn {
inline constexpr std::string_view Outcome = "AdStandIn.Outcome";
inline constexpr std::string_view LoadSeconds = "AdStandIn.LoadSeconds";
inline constexpr std::string_view ShowSeconds = "AdStandIn.ShowSeconds";
} // namespace AdStandIn

namespace VideoStandIn {
inline constexpr std::string_view Outcome = "VideoStandIn.Outcome";
inline constexpr std::string_view LoadSeconds = "VideoStandIn.LoadSeconds";
inline constexpr std::string_view ShowSeconds = "VideoStandIn.ShowSeconds";
inline constexpr std::string_view PlacementId = "VideoStandIn.PlacementId";
} // namespace VideoStandIn

/// The friends endpoint's path under ServiceBaseUrl when FriendsServiceUrl is not set.
inline constexpr std::string_view friendsServicePath = "/Purrvale%20DataBase%20Manager/GetFriend.php";

} // namespace game::setting

namespace game {

/// Every setting of the game, in the order `purrvale settings` lists them.
std::vector<engine::SettingDeclaration> gameSettings();

} // namespace game
