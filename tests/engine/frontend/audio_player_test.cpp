#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/frontend/audio_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace engine::frontend {
namespace {

// A beep of `seconds` at 44.1 kHz stereo.
SoundClip beep(double seconds) {
    SoundClip clip;
    clip.samples.assign(static_cast<std::size_t>(seconds * 44100) * 2, 1000);
    return clip;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver plays in real time without a sound card.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        AssetSource assets;
        assets.clip = [](std::string_view id) -> std::optional<SoundClip> {
            if (id == "short") {
                return beep(0.05);
            }
            if (id == "long") {
                return beep(5);
            }
            return std::nullopt;
        };
        player = AudioPlayer::open(assets);
        ASSERT_NE(player, nullptr) << "SDL's dummy audio driver should always open";
    }

    AudioSource& source(const char* clip, bool loop = false) {
        GameObject& o = world.createObject(clip);
        AudioSource& s = o.addComponent<AudioSource>();
        s.clip = clip;
        s.loop = loop;
        return s;
    }

    /// Syncs until `done` holds or two seconds pass.
    bool syncUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            player->sync(world);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    World world;
    std::unique_ptr<AudioPlayer> player;
};

TEST_F(AudioPlayerTest, AClipThatEndsMarksItsSourceFinished) {
    AudioSource& s = source("short");
    s.play();
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 1);
    EXPECT_TRUE(syncUntil([&] { return !s.playing(); }));
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(AudioPlayerTest, LoopingSourcesPlayOnAndStopSilences) {
    AudioSource& s = source("short", true);
    s.play();
    player->sync(world);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // four times the clip's length
    player->sync(world);
    EXPECT_TRUE(s.playing());
    EXPECT_EQ(Mix_Playing(-1), 1);
    s.stop();
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(AudioPlayerTest, ARestartUsesOneChannelAndARemovedSourceFallsSilent) {
    AudioSource& s = source("long");
    s.play();
    player->sync(world);
    s.play(); // restart from the beginning while it plays
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 1);
    AudioSource& other = source("long");
    other.play();
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 2);
    world.remove(s.object());
    world.frame(0.016);
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 1);
    other.object().setActive(false);
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 0) << "a source on an inactive object is silent";
}

TEST_F(AudioPlayerTest, AnUnknownClipStaysSilent) {
    AudioSource& s = source("missing");
    s.play();
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

} // namespace
} // namespace engine::frontend
