#pragma once

// The scenes by build index.
namespace game::sceneindex {

inline constexpr int start = 0;
inline constexpr int game = 1;
inline constexpr int howToPlay = 2;

} // namespace game::sceneindex
