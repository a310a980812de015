#pragma once

#include <string>

// Names of the pictures and sounds the scenes ask for. The desktop front end makes each of them
// in code; headless runs keep only the names. One place, so scene code and art never drift apart.
namespace game::asset {

constexpr int catLevels = 200;

inline std::string catSprite(int level) {
    return "cat/" + std::to_string(level);
}

inline constexpr const char* tileSprite = "tile";
inline constexpr const char* deleteBinSprite = "delete_bin";
inline std::string giftBoxSprite(int which) {
    return "gift_box/" + std::to_string(which);
} // 1 or 2
inline constexpr const char* woodPanelSprite = "panel/wood";
inline constexpr const char* woodButtonSprite = "button/wood";
inline constexpr const char* rewardOfferTableSprite = "offer_table/reward";
inline constexpr const char* giftOfferTableSprite = "offer_table/gift";
inline constexpr const char* makeCatButtonSprite = "button/make_cat";
inline constexpr const char* rippleSprite = "effect/ripple";
inline constexpr const char* accountPlaceholderSprite = "account/placeholder";
inline constexpr const char* backgroundSprite = "background";
inline constexpr const char* shopIconSprite = "icon/shop";
inline constexpr const char* ordersIconSprite = "icon/orders";
inline constexpr const char* friendsIconSprite = "icon/friends";
constexpr int spinnerFrames = 30;
inline std::string spinnerSprite(int frame) {
    return "spinner/" + std::to_string(frame);
} // 0..29

// Sound clips.
inline std::string mergeClip(int which) {
    return "merge/" + std::to_string(which);
} // 0 plain, 1 new level
inline std::string buttonClip(int which) {
    return "button/" + std::to_string(which);
} // 0..3
inline constexpr int buttonClipCount = 4;
inline constexpr const char* deleteClip = "delete";
inline std::string dialogClip(int which) {
    return "dialog/" + std::to_string(which);
} // 0 dialog, 1 order
inline constexpr const char* startMusicClip = "music/start";
inline std::string musicTrackClip(int track) {
    return "music/track" + std::to_string(track);
} // 0..2
inline constexpr int musicTrackCount = 3;
inline constexpr const char* clickClip = "click";

} // namespace game::asset
