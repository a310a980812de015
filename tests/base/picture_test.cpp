/*
 * Round-trips small pictures in memory through encodePng, decodePicture and the base64 helpers,
 * then feeds the decoder input it has to refuse. PNG input comes from the code under test, while
 * JPEG input is written directly with stb_image_write. The refusal tests start from a valid file
 * and cut or patch it, or use a fixed damaged one, so the decoder gets past the first bytes before
 * it fails. Each decode result is tested as a condition before its fields or its error are read.
 */
#include "base/base64.h"
#include "base/picture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

namespace {

// Builds rows top to bottom, four bytes per pixel, with different values in neighbouring pixels,
// so swapped channels, rows or columns show up in a comparison. Pixel (2, 1) is 80, 60, 3, 253.
// The casts wrap above 255: x up to 6 and y up to 4 stay in range, which covers the sizes used
// here. Alpha varies too, so a decoder that forced it to 255 would fail the round trip.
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

// Packs three bytes per pixel with no alpha, matching the component count 3 passed to stb. One
// flat colour keeps the JPEG loss small enough to compare against a narrow tolerance.
std::vector<std::uint8_t> solidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < width * height; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    std::vector<std::uint8_t> jpeg;
    // stb delivers the file in pieces through a plain C callback, so the lambda captures nothing,
    // gets the vector through the context pointer and appends. Assigning instead of appending
    // would keep just the last piece.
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
    // Width and height differ on purpose: a decoder that swapped them would still pass on a square
    // picture.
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
    // JPEG is lossy, so the colour channels are compared within 4. Alpha is exact because the file
    // has none and the decoder has to supply 255.
    const auto decoded = base::decodePicture(solidJpeg(16, 8, 200, 40, 90));
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width, 16);
    ASSERT_EQ(decoded->height, 8);
    // 16 x 8 pixels at 4 bytes make 512. This is an ASSERT because the checks below index into the
    // vector.
    ASSERT_EQ(decoded->rgba.size(), 16u * 8 * 4);
    EXPECT_NEAR(decoded->rgba[0], 200, 4);
    EXPECT_NEAR(decoded->rgba[1], 40, 4);
    EXPECT_NEAR(decoded->rgba[2], 90, 4);
    EXPECT_EQ(decoded->rgba[3], 255);
}

TEST(Picture, FailsAtEveryTruncationBeforeTheEndMarker) {
    // The PNG reader stops after the last image row, so a PNG cut inside its final 12-byte IEND
    // chunk still has every pixel and decodes; a cut anywhere before it must fail.
    const auto png = base::encodePng(gradient(4, 4));
    const auto jpeg = solidJpeg(8, 8, 1, 2, 3);
    // `complete` is the first length that is no longer required to fail: 12 bytes short of the end
    // for the PNG, the whole file for the JPEG.
    for (const auto& [file, complete] : {std::pair{png, png.size() - 12}, std::pair{jpeg, jpeg.size()}}) {
        // The uncut file has to decode first; otherwise the failures below would prove nothing
        // about the cut.
        ASSERT_TRUE(base::decodePicture(file));
        // Starts at length 0, so empty input is covered as an error too.
        for (std::size_t length = 0; length < complete; ++length) {
            EXPECT_FALSE(base::decodePicture(std::span(file).first(length))) << "length " << length;
        }
    }
}

TEST(Picture, RejectsOtherFormatsAndAbsurdDimensions) {
    // Begins with a genuine GIF signature and a little-endian 1 x 1 size, so it is recognisable as
    // a picture, just not as a PNG or JPEG.
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_FALSE(base::decodePicture(gif));
    // IHDR width sits at bytes 16..19 (big-endian): 100000 pixels wide, with the chunk's CRC
    // (over type and data, bytes 12..28) made good again.
    auto wide = base::encodePng(gradient(2, 2));
    // 0x000186A0 is 1 * 65536 + 134 * 256 + 160 = 100000. The height bytes are left alone and stay
    // 2.
    wide[16] = 0x00, wide[17] = 0x01, wide[18] = 0x86, wide[19] = 0xA0;
    // 17 bytes are the 4 of the chunk type plus the 13 of the IHDR data. Starting at 12 they end
    // at 28, so the stored CRC begins at 29.
    const auto crc = static_cast<std::uint32_t>(crc32(0, wide.data() + 12, 17));
    for (int byte = 0; byte < 4; ++byte) {
        // PNG stores the CRC with its high byte first: byte 0 takes the shift of 24, byte 3 the
        // shift of 0.
        wide[29 + byte] = static_cast<std::uint8_t>(crc >> (24 - 8 * byte));
    }
    const auto decoded = base::decodePicture(wide);
    ASSERT_FALSE(decoded);
    // The message has to name the dimensions, which shows that the size caused the refusal and not
    // a bad checksum.
    EXPECT_NE(decoded.error().message.find("100000 x 2"), std::string::npos) << decoded.error().message;
}

TEST(Picture, RefusesTheDamagedFilesTheFuzzerFound) {
    // A PNG whose second IDAT declares 0x47474747 bytes (stb allocated 2 GiB for it), and a JPEG
    // with junk before its frame header (stb read uninitialised tables and crashed now and then).
    const char* const found[] = {
        "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAGUlEQVR4XmNk+M/"
        "OoHGDwQiEWSo6GKZHR0dHR0dHR0dHR0dHR0dJREFUeF5j"
        "ZPjPzqBxg8EIhFkqOhimR0dHR0dHR0dHR0dHR0dHR0dHRwpFTkSuQmCC",
        "/9j/4AAQSkZJRgABAQAAKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKP/AABEIAAgACAMBIgACEQEDEQH/xAGiAAABBQEBAQEB"
        "AQAAAAAAAAAAAQIDBAUGBwgJCgsAAAIBAwMCBAMFBQQEAAABfQECAwAEEQUSITFBBhNRYQcicRQygZGhCCNCscEVUtHwJDNicoIJ"
        "ChYXGBkaJSYnKCkqNDU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6g4SFhoeIiYqSk5SVlpeYmZqio6Slpqeo"
        "qaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2drh4uPk5ebn6Onq8fLz9PX29/j5+gEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcI"
        "CQoLEQACAQIEBAMEBwUEBAABAncAAQIDEQQFITEGEkFRB2FxEyIygQgUQpGhscEJIzNS8BVictEKFiQ04SXxFxgZGiYnKCkqNTY3"
        "ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqCg4SFhoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tre4ubrCw8TF"
        "xsfIycrS09TV1tfY2dri4+Tl5ufo6ery8/T19vf4+fr/2gAMAwEAAhEDEQA/AIZ7ay05IWntrOyhhvWgjN3Yy6ZFj5sL9ptjtnbC"
        "8YG0gFhgdbn9paR/z9eGv/B7qP8AhUnx3/5JXon/AGGof/RE9eF1olYzbbP/2Q==",
    };
    for (const char* base64 : found) {
        const auto bytes = base::decodeBase64(base64);
        // The base64 itself must be sound, so that the refusal below comes from the picture
        // decoder and not from the text decoding.
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(base::decodePicture(*bytes));
    }
}

TEST(Picture, EncodePngRefusesATextureWhosePixelsDoNotMatchItsSize) {
    base::Texture broken = gradient(3, 3);
    // 3 x 3 pixels need 36 bytes; this leaves 35. An empty vector is how encodePng reports that it
    // cannot encode, so callers have to test for it.
    broken.rgba.pop_back();
    EXPECT_TRUE(base::encodePng(broken).empty());
    EXPECT_TRUE(base::encodePng(base::Texture{}).empty());
}

} // namespace
