/*
 * Loads the game's table of settings with chosen overrides and checks the resulting values: plain
 * defaults, defaults derived from other settings, and outcomes limited to a list. Each load points
 * at a fresh temporary folder, so no stored settings can influence the result.
 */
#include "engine/storage/settings.h"
#include "game/state/settings_keys.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace game {
namespace {

base::Result<engine::Settings> loadGameSettings(std::vector<std::string> overrides) {
    const testsupport::TempFolder folder;
    // The result is complete before the folder is removed, as locals are destroyed after the
    // return value is made.
    return engine::Settings::load(gameSettings(), folder.path() / engine::Settings::fileName, overrides);
}

TEST(SettingsKeysTest, DefaultsLoadAndRunTheEmbeddedServiceWithoutAFriendsUrl) {
    auto settings = loadGameSettings({});
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->text(setting::ServiceBaseUrl), "");
    EXPECT_EQ(settings->text(setting::FriendsServiceUrl), "");
    EXPECT_EQ(settings->text(setting::VideoStandIn::PlacementId), "Rewarded_Android");
}

TEST(SettingsKeysTest, DerivedDefaultsFollowTheSettingsTheyComeFrom) {
    auto settings = loadGameSettings({"ServiceBaseUrl=https://game.example.com", "VideoPlacementId=gift"});
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->text(setting::FriendsServiceUrl),
              "https://game.example.com/Purrvale%20DataBase%20Manager/GetFriend.php");
    // The value follows the overridden base URL, yet its origin stays Default because this key
    // itself was not set.
    EXPECT_EQ(settings->origin(setting::FriendsServiceUrl), engine::SettingOrigin::Default);
    EXPECT_EQ(settings->text(setting::VideoStandIn::PlacementId), "gift");
}

TEST(SettingsKeysTest, StandInOutcomesAcceptOnlyTheirListedValues) {
    EXPECT_TRUE(loadGameSettings({"SocialStandIn.Outcome=cancel", "SocialStandIn.ReplyOrder=picture-first",
                                  "AdStandIn.Outcome=fail-show", "VideoStandIn.Outcome=skip"}));
    auto refused = loadGameSettings({"AdStandIn.Outcome=skip"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "--set: \"AdStandIn.Outcome\" must be one of complete, close-early, "
                                       "fail-load, fail-show, not \"skip\"");
}

} // namespace
} // namespace game
