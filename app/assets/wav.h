#pragma once

#include "engine/core/sound_clip.h"

#include <cstdint>
#include <vector>

namespace assets {

/// The clip as a 16-bit PCM RIFF/WAVE file in memory (what mixers and sound tools read).
std::vector<std::uint8_t> encodeWav(const engine::SoundClip& clip);

} // namespace assets
