/*
 * Turns PNG and JPEG bytes into RGBA textures, shrinks textures and writes them back as PNG.
 * Decoding picks a library by the leading bytes, reads only the header first, checks the
 * dimensions, and only then allocates pixels and decodes into them. Both decoders share that size
 * check and the error wording. Pixel buffers are tightly packed at four bytes per pixel, an
 * assumption that the decoders, the scaler and the encoder have in common.
 */
#include "base/picture.h"

#include <algorithm>
#include <array>
#include <memory>
#include <png.h>
#include <stb_image_write.h>
#include <string>
#include <turbojpeg.h>

namespace base {

namespace {

constexpr std::array<std::uint8_t, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> jpegSignature{0xFF, 0xD8, 0xFF};
constexpr int rgbaChannels = 4;

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
    // The length test comes first because std::equal reads N bytes; empty or shorter input is
    // simply no match.
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

Error undecodable(const char* why) {
    // Copies the library's text into the Error, so the message outlives the image or decoder that
    // owned it.
    return Error{std::string("picture does not decode: ") + why};
}

Error tooLarge(long long width, long long height) {
    return Error{"picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, larger than a game picture can be"};
}

// Takes long long so that PNG's unsigned 32-bit sides arrive unchanged. The sides are bounded
// before they are multiplied, so the product stays small: 8192 x 2048 is exactly the 16,777,216
// pixels allowed and passes, while 8192 x 4096 fails on the count although both sides fit.
bool fitsAGamePicture(long long width, long long height) {
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           width * height <= maxPicturePixels;
}

// libpng's simplified reader: it checks every chunk's length and CRC, converts any bit depth,
// palette or gamma to 8-bit sRGB RGBA, and reports errors in the image's message.
Result<Texture> decodePng(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return undecodable(image.message);
    }
    const auto width = static_cast<long long>(image.width);
    const auto height = static_cast<long long>(image.height);
    if (!fitsAGamePicture(width, height)) {
        // The begin call left reader state attached to the image. The finish call releases it on
        // success and on failure, so this early return is the one path that must free it by hand.
        png_image_free(&image);
        return tooLarge(width, height);
    }
    // Has to be set before PNG_IMAGE_SIZE, which works out the bytes per pixel from the format.
    image.format = PNG_FORMAT_RGBA;
    Texture texture{static_cast<int>(width), static_cast<int>(height),
                    std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // The null background is allowed because the alpha channel is kept, the row stride of 0 means
    // tightly packed rows, and the null colormap fits a format that has none.
    if (!png_image_finish_read(&image, nullptr, texture.rgba.data(), 0, nullptr)) {
        return undecodable(image.message);
    }
    return texture;
}

struct TurboJpegDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Any warning (a truncated or damaged stream) fails the picture rather than showing half of it
// grey; a progressive stream with an absurd number of scans is refused before it eats the frame.
Result<Texture> decodeJpeg(std::span<const std::uint8_t> jpeg) {
    // Owns the handle, so every return below destroys it, after the error text has been copied
    // out.
    const std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
    if (!decoder) {
        return Error{std::string("picture decoder does not start: ") + tjGetErrorStr2(nullptr)};
    }
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    // Parses the header alone, which gives the dimensions to check before the buffer for them
    // exists.
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), size, &width, &height, &subsampling, &colourSpace) !=
        0) {
        return undecodable(tjGetErrorStr2(decoder.get()));
    }
    if (!fitsAGamePicture(width, height)) {
        return tooLarge(width, height);
    }
    // Widened before multiplying so that the byte count is computed in std::size_t rather than
    // int.
    Texture texture{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * rgbaChannels)};
    // The pitch of 0 means rows of width * 4 bytes, matching the buffer. JPEG has no transparency,
    // so TJPF_RGBA fills alpha with 255.
    if (tjDecompress2(decoder.get(), jpeg.data(), size, texture.rgba.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        return undecodable(tjGetErrorStr2(decoder.get()));
    }
    return texture;
}

} // namespace

Result<Texture> decodePicture(std::span<const std::uint8_t> pngOrJpeg) {
    // The game receives only PNG and JPEG; anything else is refused rather than guessed at.
    if (startsWith(pngOrJpeg, pngSignature)) {
        return decodePng(pngOrJpeg);
    }
    if (startsWith(pngOrJpeg, jpegSignature)) {
        return decodeJpeg(pngOrJpeg);
    }
    return Error{"picture is neither PNG nor JPEG"};
}

std::vector<std::uint8_t> encodePng(const Texture& texture) {
    // The writer trusts the dimensions it is given and would read past the end of a shorter
    // buffer, so a mismatch is caught here.
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != static_cast<std::size_t>(texture.width) * texture.height * rgbaChannels) {
        return {};
    }
    std::vector<std::uint8_t> png;
    // The writer hands over its output through this callback, with `png` as the context. Appending
    // keeps the result right however many pieces it comes in.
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

Texture scaledToFit(const Texture& texture, int maxSide) {
    if (texture.width <= maxSide && texture.height <= maxSide) {
        return texture;
    }
    // The longer side decides the scale: 400 x 100 with maxSide 100 gives 0.25 and so 100 x 25.
    // Adding 0.5 rounds to nearest, and the lower bound of 1 keeps a thin picture from vanishing,
    // as 1000 x 1 would at 0.1.
    const double scale = static_cast<double>(maxSide) / std::max(texture.width, texture.height);
    Texture out;
    out.width = std::max(1, static_cast<int>(texture.width * scale + 0.5));
    out.height = std::max(1, static_cast<int>(texture.height * scale + 0.5));
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * rgbaChannels);
    // Each output pixel averages the source rectangle it covers; colours are weighted by alpha so
    // transparent pixels do not darken the edges.
    for (int y = 0; y < out.height; ++y) {
        // Integer division makes neighbouring rows share their boundary, so no source row is
        // skipped or counted twice: 5 rows shrunk to 2 are split into 0-1 and 2-4. The product is
        // taken in long long, and y1 is at least y0 + 1 so that the rectangle is never empty.
        const int y0 = static_cast<int>(static_cast<long long>(y) * texture.height / out.height);
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * texture.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * texture.width / out.width);
            const int x1 =
                std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * texture.width / out.width));
            double sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const auto* row =
                    texture.rgba.data() + static_cast<std::size_t>(sy) * texture.width * rgbaChannels;
                for (int sx = x0; sx < x1; ++sx) {
                    const auto* p = row + static_cast<std::size_t>(sx) * rgbaChannels;
                    const double alpha = p[3];
                    sum[0] += p[0] * alpha;
                    sum[1] += p[1] * alpha;
                    sum[2] += p[2] * alpha;
                    sum[3] += alpha;
                }
            }
            // Counts transparent pixels too, since alpha is a plain average over the whole
            // rectangle while colour is divided by the alpha sum. One opaque red and one
            // transparent pixel give red 255 at alpha 128.
            const double count = static_cast<double>(y1 - y0) * (x1 - x0);
            auto* o = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * rgbaChannels;
            for (int c = 0; c < 3; ++c) {
                // A fully transparent rectangle has no weight to divide by, so its colour is
                // written as 0.
                o[c] =
                    static_cast<std::uint8_t>(sum[3] > 0 ? std::clamp(sum[c] / sum[3] + 0.5, 0.0, 255.0) : 0);
            }
            o[3] = static_cast<std::uint8_t>(std::clamp(sum[3] / count + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

} // namespace base
