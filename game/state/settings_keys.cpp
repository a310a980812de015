/*
 * Builds the table of the game's settings, pairing each key constant with its default, its help
 * text and, for some, a list of choices. Two entries have no fixed default: a function works it
 * out from another setting, so that changing one value carries over to the other. The table holds
 * declarations; the values in force are looked up elsewhere through engine::Settings.
 */
#include "game/state/settings_keys.h"

#include <string>

namespace game {

// Builds a new list on each call and keeps no state. To add a setting, define its key in the
// header and declare it here with a default of the matching kind: text, number, positive number or
// boolean. Where a text setting ends with a list in braces, its default is one of the listed
// words, as with "standin" out of "standin" and "oidc"; keep that so when editing either.
std::vector<engine::SettingDeclaration> gameSettings() {
    using namespace setting;
    using engine::booleanSetting;
    using engine::numberSetting;
    using engine::textSetting;
    // Order matters here beyond the listing: each derived entry stands after the setting it reads,
    // FriendsServiceUrl after ServiceBaseUrl and VideoStandIn.PlacementId after VideoPlacementId.
    // Keep a source above its dependants when moving entries.
    return {
        textSetting(ServiceBaseUrl, "",
                    "Scheme and host of the game service; empty runs the embedded service on 127.0.0.1"),
        engine::derivedTextSetting(
            FriendsServiceUrl,
            [](const engine::Settings& earlier) {
                // The function captures nothing and takes the base from the settings passed in, so
                // a base set by the user is reflected in the friends address without being entered
                // twice.
                const std::string& base = earlier.text(ServiceBaseUrl);
                // An empty base stays empty, because the path alone would be an address without a
                // host. Otherwise the two texts are joined as they are; friendsServicePath starts
                // with a slash, so the base is expected without one at its end.
                return base.empty() ? std::string() : base + std::string(friendsServicePath);
            },
            "Full URL of the friends endpoint; by default the friends path under ServiceBaseUrl"),
        engine::positiveNumberSetting(ConnectTimeoutSeconds, 10,
                                      "Seconds a request to the game service may take to connect"),

        textSetting(StoreLinkUrl, "https://store.example.com/apps/purrvale",
                    "Store page link placed at the end of the invitation text"),
        textSetting(ShareLinkUrl, "https://purrvale.example.com/", "Content link of the social link share"),
        textSetting(SharePhotoUrl, "https://purrvale.example.com/share.png",
                    "Picture link of the social link share"),
        textSetting(GameRequestTitle, "Play Purrvale with me", "Title of the social app request dialog"),

        textSetting(AdUnitId, "test-rewarded-ad-unit",
                    "Ad unit id of the rewarded ad behind the reward-cat offer"),
        textSetting(VideoGameId, "test-video-game", "Game id given to the video ad service"),
        textSetting(VideoPlacementId, "Rewarded_Android",
                    "Placement id of the rewarded video behind the gift offer"),
        booleanSetting(VideoTestMode, false, "Asks the video ad service for test ads"),

        textSetting(Login::Provider, "standin", "Which social login the game uses", {"standin", "oidc"}),
        textSetting(Login::Issuer, "", "Issuer URL of the OpenID provider (Login.Provider oidc)"),
        textSetting(Login::ClientId, "", "The game's client id at the OpenID provider, a public client"),
        textSetting(Login::Scopes, "openid profile", "Scopes the OpenID login asks for"),

        textSetting(SocialStandIn::Id, "",
                    "Profile id the social login stand-in reports; empty: one made from the profile name"),
        textSetting(SocialStandIn::Name, "Test Player", "Profile name the social login stand-in reports"),
        textSetting(SocialStandIn::PictureFile, "",
                    "PNG or JPEG file for the profile picture; empty generates a square picture"),
        textSetting(SocialStandIn::Outcome, "success", "How a login ends", {"success", "cancel", "error"}),
        textSetting(SocialStandIn::ErrorText, "The login service is not available",
                    "Error text of a login that ends in error"),
        textSetting(SocialStandIn::ReplyOrder, "name-first", "Which of the two profile queries answers first",
                    {"name-first", "picture-first"}),
        numberSetting(SocialStandIn::DelaySeconds, 1, "Seconds before each social login reply"),
        textSetting(SocialStandIn::KeyFile, "",
                    "File holding the key the stand-in signs its login tokens with, the game service's "
                    "--standin-key-file; empty: the embedded service's own key"),

        textSetting(AdStandIn::Outcome, "complete", "How a rewarded ad ends",
                    {"complete", "close-early", "fail-load", "fail-show"}),
        numberSetting(AdStandIn::LoadSeconds, 1.5, "Seconds a rewarded ad takes to load"),
        numberSetting(AdStandIn::ShowSeconds, 5, "Seconds a rewarded ad shows"),

        textSetting(VideoStandIn::Outcome, "finish", "How a rewarded video ends", {"finish", "skip", "fail"}),
        numberSetting(VideoStandIn::LoadSeconds, 1.5, "Seconds a rewarded video takes to load"),
        numberSetting(VideoStandIn::ShowSeconds, 5, "Seconds a rewarded video shows"),
        engine::derivedTextSetting(
            VideoStandIn::PlacementId,
            [](const engine::Settings& earlier) { return earlier.text(VideoPlacementId); },
            "Placement id the video stand-in reports when it finishes; by default VideoPlacementId"),
    };
}

} // namespace game
