#include "base/picture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <stb_image.h>
#include <stb_image_write.h>
#include <string>
#include <string_view>

namespace base {

namespace {

constexpr std::array<std::uint8_t, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> jpegSignature{0xFF, 0xD8, 0xFF};
constexpr int rgbaChannels = 4;

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// stb sizes its image-data buffer by each IDAT chunk's declared length before it reads the chunk,
// so forty bytes that declare a 1.2 GB chunk make it allocate 2 GiB. Every chunk up to IEND must
// therefore fit in the file (its CRC may be missing: stb does not read it).
Result<void> checkPngChunksFitTheFile(std::span<const std::uint8_t> png) {
    for (std::size_t at = pngSignature.size(); at + 8 <= png.size();) {
        const std::uint32_t length = bigEndian32(png, at);
        const auto type = std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (type == "IEND") {
            break;
        }
        const std::size_t data = at + 8;
        if (length > png.size() - data) {
            return Error{"picture is truncated: its " + std::string(type) + " chunk declares " +
                         std::to_string(length) + " bytes, the file holds " +
                         std::to_string(png.size() - data)};
        }
        at = data + length + 4;
    }
    return {};
}

} // namespace

Result<Texture> decodePicture(std::span<const std::uint8_t> pngOrJpeg) {
    // stb reads more formats than these two; the game receives only PNG and JPEG, so the rest is
    // refused rather than exposed.
    if (!startsWith(pngOrJpeg, pngSignature) && !startsWith(pngOrJpeg, jpegSignature)) {
        return Error{"picture is neither PNG nor JPEG"};
    }
    if (pngOrJpeg.size() > static_cast<std::size_t>(INT_MAX)) {
        return Error{"picture file is too large"};
    }
    const int size = static_cast<int>(pngOrJpeg.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(pngOrJpeg.data(), size, &width, &height, &channels)) {
        return Error{std::string("picture does not decode: ") + stbi_failure_reason()};
    }
    if (width <= 0 || height <= 0 || width > maxPictureSide || height > maxPictureSide ||
        static_cast<long long>(width) * height > maxPicturePixels) {
        return Error{"picture is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, larger than a game picture can be"};
    }
    if (startsWith(pngOrJpeg, pngSignature)) {
        if (auto fits = checkPngChunksFitTheFile(pngOrJpeg); !fits) {
            return fits.error();
        }
    }
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(pngOrJpeg.data(), size, &width, &height, &channels, rgbaChannels));
    if (!pixels) {
        return Error{std::string("picture does not decode: ") + stbi_failure_reason()};
    }
    const std::size_t byteCount = static_cast<std::size_t>(width) * height * rgbaChannels;
    return Texture{width, height, std::vector<std::uint8_t>(pixels.get(), pixels.get() + byteCount)};
}

std::vector<std::uint8_t> encodePng(const Texture& texture) {
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != static_cast<std::size_t>(texture.width) * texture.height * rgbaChannels) {
        return {};
    }
    std::vector<std::uint8_t> png;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, texture.width, texture.height, rgbaChannels,
                                texture.rgba.data(), texture.width * rgbaChannels)) {
        return {};
    }
    return png;
}

} // namespace base
