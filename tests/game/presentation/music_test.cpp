/*
 * Drives the music controls of a game session through script lines and checks which audio sources
 * play, whether the music panel is open and when the mute sign shows. The fixture begins at the
 * start scene and leaves it with Playskipp, so a test body starts with the BGSound carried over
 * from there and the SoundInventory in one world. Results are read from the live objects after the
 * script lines have run, so a change that needs a frame must be given one first.
 */
#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/account/login_gate.h"
#include "game/presentation/music_selector.h"
#include "game/presentation/state_sign.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

/// A run that went from the start scene into the game scene.
class Music : public ::testing::Test {
protected:
    Music() : game(dir.path(), sceneindex::start) {
        game.run("frames 1\ncontrol BGSound.Playskipp\nframes 3");
    }

    BGSound& gate() { return *game.world().find<BGSound>(); }
    SoundInventory& selector() { return *game.world().find<SoundInventory>(); }
    engine::AudioSource& track(int i) { return *selector().BgSounds[static_cast<std::size_t>(i)]; }

    // Members are built in this order: the session needs the folder's path, and the folder has to
    // outlive the session.
    TempFolder dir;
    GameSession game;
};

TEST_F(Music, ChoosingATrackStopsTheStartMusicAndEveryOtherTrack) {
    game.run("control SoundInventory.playBgSound 0\ncontrol BGSound.BGPlay");
    ASSERT_TRUE(gate().backgroundmusic->playing());
    ASSERT_TRUE(track(0).playing());
    // Read after the setup controls, so the +1 below covers the second choice alone.
    const auto clicks = gate().ButtonClicks->playCount();

    game.run("control SoundInventory.playBgSound 2");
    EXPECT_EQ(gate().ButtonClicks->playCount(), clicks + 1) << "the click sounds";
    EXPECT_FALSE(gate().backgroundmusic->playing());
    EXPECT_FALSE(track(0).playing());
    EXPECT_FALSE(track(1).playing());
    EXPECT_TRUE(track(2).playing());

    // The track is already playing, so only a higher play count can show that choosing it again
    // restarts it.
    const auto plays = track(2).playCount();
    game.run("control SoundInventory.playBgSound 2");
    EXPECT_EQ(track(2).playCount(), plays + 1) << "the chosen track starts again from the beginning";
    EXPECT_TRUE(track(2).playing());
}

TEST_F(Music, StartMusicCarriesIntoTheGameSceneAndBGStopOnSilenceDoesNothing) {
    EXPECT_TRUE(gate().backgroundmusic->playing());
    game.run("control BGSound.BGStop");
    EXPECT_FALSE(gate().backgroundmusic->playing());
    // playing() is false before and after the second BGStop, so the unchanged count rules out a
    // short restart as well.
    const auto plays = gate().backgroundmusic->playCount();
    game.run("control BGSound.BGStop");
    EXPECT_EQ(gate().backgroundmusic->playCount(), plays);
    EXPECT_FALSE(gate().backgroundmusic->playing());
}

TEST_F(Music, MusicPanelOpensAndClosesAndOutlivesAReloadedGameScene) {
    game.run("control SoundInventory.ONSoundPanel");
    EXPECT_TRUE(selector().soundPanel->activeSelf());
    game.run("control SoundInventory.DisableSoundPanel");
    EXPECT_FALSE(selector().soundPanel->activeSelf());

    SoundInventory* first = &selector();
    game.run("load 1\nframes 2");
    EXPECT_EQ(&selector(), first) << "the second selector removed itself";
    EXPECT_EQ(game.world().findObjectsOfType<SoundInventory>().size(), 1u);
    game.run("control SoundInventory.ONSoundPanel");
    EXPECT_TRUE(selector().soundPanel->activeSelf());
}

TEST_F(Music, TheMuteSignShowsUnderTheMusicButtonOnlyWhileEverySoundIsOff) {
    const auto signShown = [&] {
        engine::GameObject* text = game.world().findObjectOfType<MuteSign>(true)->object().findChild("Text");
        return text->activeSelf();
    };
    game.run("frames 1");
    EXPECT_FALSE(signShown()) << "headless, with no mix, nothing is muted";

    engine::SoundMix mix;
    game.world().provide<engine::SoundMix>(&mix);
    game.run("frames 1");
    EXPECT_FALSE(signShown());
    mix.muted = true;
    game.run("frames 1");
    EXPECT_TRUE(signShown());
    mix.muted = false;
    game.run("frames 1");
    EXPECT_FALSE(signShown());
    // mix is a local and dies before the fixture's game does, so the world has to let go of the
    // pointer here.
    game.world().provide<engine::SoundMix>(nullptr);
}

} // namespace
} // namespace game::test
