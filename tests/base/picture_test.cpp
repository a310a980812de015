#include "base/base64.h"
#include "base/picture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace {

base::Texture gradient(int width, int height) {
    base::Texture texture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            texture.rgba.insert(texture.rgba.end(),
                                {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                                 static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)});
        }
    }
    return texture;
}

std::vector<std::uint8_t> solidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < width * height; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    std::vector<std::uint8_t> jpeg;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data),
                        static_cast<std::uint8_t*>(data) + size);
        },
        &jpeg, width, height, 3, rgb.data(), 95);
    return jpeg;
}

TEST(Picture, PngRoundTripKeepsSizeAndEveryPixel) {
    const base::Texture original = gradient(5, 3);
    const auto png = base::encodePng(original);
    const auto decoded = base::decodePicture(png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 5);
    EXPECT_EQ(decoded->height, 3);
    EXPECT_EQ(decoded->rgba, original.rgba);
}

TEST(Picture, DecodesBase64PngAsTheServiceSendsIt) {
    const base::Texture original = gradient(2, 2);
    const auto bytes = base::decodeBase64(base::encodeBase64(base::encodePng(original)));
    ASSERT_TRUE(bytes);
    const auto decoded = base::decodePicture(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, original.rgba);
}

TEST(Picture, DecodesJpegIntoOpaqueRgba) {
    const auto decoded = base::decodePicture(solidJpeg(16, 8, 200, 40, 90));
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 16);
    ASSERT_EQ(decoded->height, 8);
    ASSERT_EQ(decoded->rgba.size(), 16u * 8 * 4);
    EXPECT_NEAR(decoded->rgba[0], 200, 4);
    EXPECT_NEAR(decoded->rgba[1], 40, 4);
    EXPECT_NEAR(decoded->rgba[2], 90, 4);
    EXPECT_EQ(decoded->rgba[3], 255);
}

TEST(Picture, FailsAtEveryTruncationBeforeTheEndMarker) {
    // stb does not check chunk CRCs, so a PNG cut inside its final 12-byte IEND chunk still has
    // every pixel and decodes; a cut anywhere before it must fail.
    const auto png = base::encodePng(gradient(4, 4));
    const auto jpeg = solidJpeg(8, 8, 1, 2, 3);
    for (const auto& [file, complete] : {std::pair{png, png.size() - 12}, std::pair{jpeg, jpeg.size()}}) {
        ASSERT_TRUE(base::decodePicture(file));
        for (std::size_t length = 0; length < complete; ++length) {
            EXPECT_FALSE(base::decodePicture(std::span(file).first(length))) << "length " << length;
        }
    }
}

TEST(Picture, RejectsOtherFormatsAndAbsurdDimensions) {
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_FALSE(base::decodePicture(gif));
    // IHDR width sits at bytes 16..19 (big-endian); 100000 pixels wide. stb does not check CRCs.
    auto wide = base::encodePng(gradient(2, 2));
    wide[16] = 0x00, wide[17] = 0x01, wide[18] = 0x86, wide[19] = 0xA0;
    const auto decoded = base::decodePicture(wide);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("100000 x 2"), std::string::npos) << decoded.error().message;
}

TEST(Picture, RefusesAChunkThatDeclaresMoreBytesThanTheFileHolds) {
    // Found by the picture fuzzer: after a good IDAT, a second one declares 0x47474747 bytes, and
    // stb allocated 2 GiB for it before finding the file too short.
    const auto declaresTooMuch =
        base::decodeBase64("iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAGUlEQVR4XmNk+M/"
                           "OoHGDwQiEWSo6GKZHR0dHR0dHR0dHR0dHR0dJREFUeF5j"
                           "ZPjPzqBxg8EIhFkqOhimR0dHR0dHR0dHR0dHR0dHR0dHRwpFTkSuQmCC");
    ASSERT_TRUE(declaresTooMuch);
    const auto decoded = base::decodePicture(*declaresTooMuch);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("IDAT chunk declares 1195853639 bytes"), std::string::npos)
        << decoded.error().message;
}

TEST(Picture, EncodePngRefusesATextureWhosePixelsDoNotMatchItsSize) {
    base::Texture broken = gradient(3, 3);
    broken.rgba.pop_back();
    EXPECT_TRUE(base::encodePng(broken).empty());
    EXPECT_TRUE(base::encodePng(base::Texture{}).empty());
}

} // namespace
