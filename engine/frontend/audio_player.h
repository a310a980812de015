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
/// finished on its source, a source whose object is inactive or gone is silenced.
class AudioPlayer {
public:
    /// nullptr (logged) when no audio device opens; the game then runs silent.
    static std::unique_ptr<AudioPlayer> open(AssetSource assets);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Brings the channels in step with the sources; once per drawn frame.
    void sync(World& world);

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
    };
    const Clip* clip(const std::string& id);
    void start(AudioSource& source, Voice& voice);
    void halt(Voice& voice);

    AssetSource m_assets;
    int m_frequency = 44100;
    Uint16 m_format = AUDIO_S16SYS;
    int m_channels = 2;
    std::unordered_map<std::string, std::unique_ptr<Clip>> m_clips;
    std::unordered_map<const AudioSource*, Voice> m_voices;
    std::vector<const AudioSource*> m_channelOwner;
};

} // namespace engine::frontend
