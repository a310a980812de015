#pragma once

#include "engine/core/sound_clip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every sound of the game, synthesised from its id (the clip names of game/presentation/asset_ids.h):
// 44100 Hz stereo, peak normalised below full scale. Music loops seamlessly; effects do not loop.
namespace assets {

/// Makes the clip for a clip id; nullopt for an unknown id. Deterministic and free of globals.
std::optional<engine::SoundClip> makeClip(std::string_view id);

/// Every clip id `makeClip` knows.
std::vector<std::string> allClipIds();

} // namespace assets
