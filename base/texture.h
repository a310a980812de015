#pragma once

#include <cstdint>
#include <vector>

namespace base {

/// A picture in memory: `width` × `height` pixels, 4 bytes each (R, G, B, A), rows top to bottom.
struct Texture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

} // namespace base
