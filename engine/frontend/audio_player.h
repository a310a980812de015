#pragma once

#include "engine/core/world.h"
#include "engine/frontend/frontend.h"
#include "engine/ui/presentation.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::frontend {

/// Plays the world's audio sources on SDL_mixer channels: a new play (seen through `playCount`)
/// starts the clip from its beginning, a stop silences it, a non-looping clip that ends is marked
/// finished on its source, a source whose object is inactive or gone is silenced. Each channel plays
/// at its source's volume under the world's `SoundMix` (the source's own volume in a world without
/// one).
class AudioPlayer {
public:
    /// nullptr (logged) when no audio device opens; the game then runs silent.
    static std::unique_ptr<AudioPlayer> open(AssetSource assets);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Brings the channels in step with the sources; once per drawn frame.
    void sync(World& world);
    /// Holds every music channel where it is (and music that starts meanwhile) until resumed;
    /// effects play on. Takes effect at the next `sync`.
    void setMusicPaused(bool paused) { m_musicPaused = paused; }

private:
    explicit AudioPlayer(AssetSource assets);
    struct Clip {
        std::vector<std::uint8_t> bytes;
        Mix_Chunk* chunk = nullptr;
        bool loops = false;
    };
    struct Voice {
        ObjectHandle object;
        int channel = -1;
        std::uint64_t playsSeen = 0;
        bool paused = false;
    };
    const Clip* clip(const std::string& id);
    void start(AudioSource& source, Voice& voice);
    void halt(Voice& voice);
    /// Sets the channel's volume and pause to what the source and the mix ask for now.
    void follow(const AudioSource& source, Voice& voice, const SoundMix* mix);

    AssetSource m_assets;
    int m_frequency = 44100;
    Uint16 m_format = AUDIO_S16SYS;
    int m_channels = 2;
    std::unordered_map<std::string, std::unique_ptr<Clip>> m_clips;
    std::unordered_map<const AudioSource*, Voice> m_voices;
    std::vector<const AudioSource*> m_channelOwner;
    bool m_musicPaused = false;
};

} // namespace engine::frontend
