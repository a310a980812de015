#pragma once

#include "base/result.h"
#include "base/texture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace base {

/// The largest picture side and pixel count decodePicture accepts; larger pictures are refused
/// before any pixel memory is allocated.
inline constexpr int maxPictureSide = 8192;
inline constexpr long long maxPicturePixels = 16LL * 1024 * 1024;

/// Decodes PNG or JPEG file bytes into an RGBA texture of the picture's own size. Other formats,
/// damaged or truncated bytes and absurd dimensions give an error value.
Result<Texture> decodePicture(std::span<const std::uint8_t> pngOrJpeg);

/// `texture` scaled down to fit within `maxSide` × `maxSide`, keeping its proportions; each
/// pixel is the alpha-weighted average of the pixels it covers. A texture that fits already
/// comes back as it is.
Texture scaledToFit(const Texture& texture, int maxSide);

/// Encodes a texture as PNG file bytes; empty when the texture's size and pixel data disagree.
std::vector<std::uint8_t> encodePng(const Texture& texture);

} // namespace base
