/*
 * Checks the conversions between the texts in service replies and the values the game works with:
 * integers both ways, fields separated by bars, and Base64 pictures made into sprites. Bad input
 * is treated in two ways, which the tests keep apart: an integer that cannot be read becomes 0,
 * while a picture that cannot be read gives an error with a reason. Pictures are built in memory
 * and encoded on the spot, so no picture files are needed.
 */
#include "base/base64.h"
#include "base/picture.h"
#include "game/service/reply_values.h"

#include <climits>
#include <gtest/gtest.h>

namespace game {
namespace {

TEST(ReadInt, ReadsOnlyPlainDecimalsInRange) {
    struct Case {
        std::optional<std::string_view> text;
        std::int32_t expected;
    };
    // Range is judged by value and not by length: 2147483648 is one too many and gives 0, while 42
    // behind a long run of zeros is still 42. Texts with a NUL pass their length, since a view
    // made from a plain literal would end at the first NUL. Some literals are split before "5"
    // because the digit would otherwise be read as part of the escape.
    const Case cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"\t\n12\v\f\r", 12},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"-0", 0},
        {"+0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"00000000000000000000042", 42},
        {std::nullopt, 0},
        {"", 0},
        {" ", 0},
        {"\t\r\n", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"-+1", 0},
        {"--1", 0},
        {"++1", 0},
        {"- 1", 0},
        {"1 2", 0},
        {"4.5", 0},
        {"1,000", 0},
        {"1e3", 0},
        {"0x10", 0},
        {"12a", 0},
        {"a12", 0},
        {"(5)", 0},
        {"5-", 0},
        {std::string_view("5\0", 2), 5}, // trailing NULs are taken, as the platform parser does
        {std::string_view("5 \0\0", 4), 5},
        {std::string_view("5\0 ", 3), 0},
        {std::string_view("\0"
                          "5",
                          2),
         0},
        {"\xC2\xA0"
         "5",
         0},                     // no-break space is not white space here
        {"5\xE3\x80\x80", 0},    // nor is the ideographic space
        {"\xD9\xA5", 0},         // Arabic-Indic digit five
        {"\xEF\xBC\x95", 0},     // full-width digit five
        {"\xD9\xA1\xD9\xA2", 0}, // Arabic-Indic one two
        {"\xE2\x88\x92"
         "5",
         0}, // the minus sign U+2212
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readInt(c.text), c.expected) << (c.text ? std::string(*c.text) : "absent");
    }
}

TEST(ReadInt, ReadsAnOptionalTextAsGivenByAReplyRecord) {
    const std::optional<std::string> present = "20";
    const std::optional<std::string> absent;
    EXPECT_EQ(readInt(present), 20);
    EXPECT_EQ(readInt(absent), 0);
}

TEST(WriteInt, WritesPlainDecimals) {
    EXPECT_EQ(writeInt(50), "50");
    EXPECT_EQ(writeInt(0), "0");
    EXPECT_EQ(writeInt(-5), "-5");
    EXPECT_EQ(writeInt(INT32_MAX), "2147483647");
    EXPECT_EQ(writeInt(INT32_MIN), "-2147483648");
    // INT32_MIN belongs in the round trip because its magnitude does not fit in an int32, so code
    // that reads or writes the digits first and negates later would break on it.
    for (const std::int32_t value : {0, 1, -1, 1000, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(readInt(writeInt(value)), value);
    }
}

TEST(SplitFields, SplitsAtEveryBarKeepingEmptyFields) {
    using Fields = std::vector<std::string>;
    // The number of fields is one more than the number of bars, so a bar at the end adds an empty
    // field and a text without bars is a single field.
    EXPECT_EQ(splitFields("1|c|a|d"), (Fields{"1", "c", "a", "d"}));
    EXPECT_EQ(splitFields("1||a|"), (Fields{"1", "", "a", ""}));
    EXPECT_EQ(splitFields("|"), (Fields{"", ""}));
    EXPECT_EQ(splitFields(""), (Fields{""}));
}

base::Texture checkerboard(int width, int height) {
    base::Texture texture{width, height,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 4)};
    // The bytes count up in steps of 37 modulo 256, so byte 7 is 259 - 256 = 3. As 37 is odd, no
    // value repeats within 256 bytes, and swapped channels, rows or pixels would show. Alpha
    // varies too.
    for (std::size_t i = 0; i < texture.rgba.size(); ++i) {
        texture.rgba[i] = static_cast<std::uint8_t>(i * 37);
    }
    return texture;
}

TEST(PictureFromBase64, MakesASpriteOverTheWholePictureWithACentrePivot) {
    const base::Texture original = checkerboard(5, 3);
    // PNG is lossless, so the decoded bytes can be compared exactly with the original ones.
    const auto sprite = pictureFromBase64(base::encodeBase64(base::encodePng(original)));
    ASSERT_TRUE(sprite) << sprite.error().message;
    ASSERT_TRUE(sprite->texture);
    EXPECT_EQ(sprite->texture->width, 5);
    EXPECT_EQ(sprite->texture->height, 3);
    EXPECT_EQ(sprite->texture->rgba, original.rgba);
    EXPECT_EQ(sprite->rectX, 0);
    EXPECT_EQ(sprite->rectY, 0);
    EXPECT_EQ(sprite->rectWidth, 5);
    EXPECT_EQ(sprite->rectHeight, 3);
    EXPECT_EQ(sprite->pivot, (engine::Vec2{0.5f, 0.5f}));
    EXPECT_TRUE(sprite->id.empty());
}

TEST(PictureFromBase64, TextThatIsNotBase64OrNotAPictureIsAnError) {
    const std::string png = base::encodeBase64(base::encodePng(checkerboard(2, 2)));
    struct Case {
        std::string text;
        const char* reason;
    };
    // Dividing by 4 and multiplying again rounds the cut down to whole Base64 groups: a text of
    // 100 characters would be cut to 48. The truncated text thus still decodes, and the failure
    // comes from the picture step.
    const Case cases[] = {
        {"not Base64!", "not Base64"},
        {png.substr(1), "not Base64"},
        {png + "\n", "not Base64"},
        {"aGVsbG8=", "not a PNG or JPEG"}, // "hello"
        {"", "not a PNG or JPEG"},
        {png.substr(0, png.size() / 2 / 4 * 4), "not a PNG or JPEG"}, // a truncated picture
    };
    for (const Case& c : cases) {
        const auto sprite = pictureFromBase64(c.text);
        ASSERT_FALSE(sprite) << c.text;
        EXPECT_NE(sprite.error().message.find(c.reason), std::string::npos) << sprite.error().message;
    }
}

} // namespace
} // namespace game
