#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace server {

/// The largest side of a catalogue picture: the shop draws them in 96-unit squares, with room
/// for denser screens; the demo catalogue's pictures are this size.
inline constexpr int cataloguePictureSide = 128;

/// A PNG or JPEG of any size (up to base::maxPicturePixels) as the store keeps a catalogue
/// picture: Base64 of a PNG scaled down to fit cataloguePictureSide.
base::Result<std::string> cataloguePicture(std::span<const std::uint8_t> pngOrJpeg);

} // namespace server
