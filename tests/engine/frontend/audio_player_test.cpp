/*
 * Plays generated clips through SDL_mixer on SDL's dummy driver and checks how AudioPlayer turns
 * the state of AudioSource components into mixer channels. A test changes a source, calls
 * player->sync(world) to carry the change over, and then reads the mixer's own channel state.
 * Clips run in real time, so tests about their end have to wait.
 */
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
    // The count is cast before it is doubled, so it stays even and each moment has a left and a
    // right sample: 5 seconds give 220500 * 2 = 441000 samples.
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
            if (id == "long" || id == "tune") {
                // Long enough to go on sounding while a test makes its checks.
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

    /// The volume of the channel that plays `chunk` (-1 when none does).
    static int volumeOf(const Mix_Chunk* chunk) {
        // Passing -1 asks for the number of channels without changing it.
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
            // A channel can still name its last chunk after it has ended, so the chunk counts only
            // while the channel plays.
            if (Mix_Playing(channel) != 0 && Mix_GetChunk(channel) == chunk) {
                return Mix_Volume(channel, -1);
            }
        }
        return -1;
    }

    /// How many channels are paused.
    static int pausedChannels() {
        int paused = 0;
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
            paused += Mix_Paused(channel);
        }
        return paused;
    }

    /// Syncs until `done` holds or two seconds pass.
    bool syncUntil(const std::function<bool()>& done) {
        // The limit keeps a clip that is never reported as finished from hanging the run.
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

    // Declared before the player, so it is destroyed after it.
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
    // The channel count must stay at 1: a restart that took a new channel would leave the old
    // sound running beside it.
    s.play(); // restart from the beginning while it plays
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 1);
    AudioSource& other = source("long");
    other.play();
    player->sync(world);
    EXPECT_EQ(Mix_Playing(-1), 2);
    world.remove(s.object());
    // Removal takes effect at the end of a frame, so one has to run before the sync can notice
    // that the source is gone.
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

TEST_F(AudioPlayerTest, TheMixMutesSwitchesOffEffectsAndScalesTheMusic) {
    AudioSource& effect = source("long");
    AudioSource& music = source("tune", true);
    music.music = true;
    music.volume = 0.5f;
    effect.play();
    music.play();
    SoundMix mix;
    // The world is given a pointer, so assigning to mix in the loop below changes what the next
    // sync reads without providing it again.
    world.provide<SoundMix>(&mix);
    player->sync(world);
    // Tell the two channels apart by their chunks: each clip is prepared once.
    std::vector<const Mix_Chunk*> chunks;
    for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
        if (Mix_Playing(channel) != 0) {
            chunks.push_back(Mix_GetChunk(channel));
        }
    }
    ASSERT_EQ(chunks.size(), 2u);
    // Returns the pair sorted, since the test does not know which chunk is the effect and which
    // the music.
    const auto volumes = [&] {
        player->sync(world);
        const int a = volumeOf(chunks[0]);
        const int b = volumeOf(chunks[1]);
        return std::pair{std::min(a, b), std::max(a, b)}; // quietest, loudest
    };
    struct Case {
        SoundMix mix;
        int effectVolume;
        int musicVolume;
    };
    // Music volume is the source's 0.5 times the mix's: with 0.5 in the mix, 128 * 0.5 * 0.5 = 32,
    // a quarter of the maximum. Silenced rows expect 0 and not the -1 of volumeOf, so the channel
    // has to play on unheard.
    const std::vector<Case> cases{
        {{false, true, 1.0f}, MIX_MAX_VOLUME, MIX_MAX_VOLUME / 2},
        {{false, true, 0.5f}, MIX_MAX_VOLUME, MIX_MAX_VOLUME / 4},
        {{false, false, 1.0f}, 0, MIX_MAX_VOLUME / 2},
        {{true, true, 1.0f}, 0, 0},
        {{false, true, 0.0f}, MIX_MAX_VOLUME, 0},
    };
    for (const Case& c : cases) {
        mix = c.mix;
        const auto [low, high] = volumes();
        EXPECT_EQ(low, std::min(c.effectVolume, c.musicVolume))
            << c.mix.muted << c.mix.effects << c.mix.musicVolume;
        EXPECT_EQ(high, std::max(c.effectVolume, c.musicVolume))
            << c.mix.muted << c.mix.effects << c.mix.musicVolume;
    }
    // Withdraws the pointer before mix goes out of scope, as the world belongs to the fixture and
    // lives longer.
    world.provide<SoundMix>(nullptr);
    EXPECT_EQ(volumes(), std::pair(MIX_MAX_VOLUME / 2, MIX_MAX_VOLUME)) << "without a mix: the sources' own";
}

TEST_F(AudioPlayerTest, PausedMusicHoldsWhileEffectsPlayOnAndResumes) {
    AudioSource& effect = source("long");
    AudioSource& music = source("tune", true);
    music.music = true;
    effect.play();
    music.play();
    player->sync(world);
    player->setMusicPaused(true);
    player->sync(world);
    EXPECT_EQ(pausedChannels(), 1) << "only the music channel holds";
    EXPECT_EQ(Mix_Playing(-1), 2) << "a held channel still counts as playing: the music is not finished";
    EXPECT_TRUE(music.playing());

    music.play(); // a track chosen while the window is away starts held
    // The restarted track must come up paused, which leaves the count at 1 instead of letting
    // music sound during the hold.
    player->sync(world);
    EXPECT_EQ(pausedChannels(), 1);

    player->setMusicPaused(false);
    player->sync(world);
    EXPECT_EQ(pausedChannels(), 0);
    // Both channels are still in use after the release, so the hold ended neither the effect nor
    // the music.
    EXPECT_EQ(Mix_Playing(-1), 2);
}

} // namespace
} // namespace engine::frontend
