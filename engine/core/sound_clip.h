#pragma once

#include <cstdint>
#include <vector>

namespace engine {

/// A sound in memory: interleaved signed 16-bit samples (`channels` per frame) at `sampleRate`.
/// `loops` tells the player to restart the clip seamlessly at its end (music) instead of stopping.
struct SoundClip {
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;
    bool loops = false;

    /// Number of sample frames (one sample per channel each).
    std::size_t frameCount() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

} // namespace engine
