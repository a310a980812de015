/*
 * Checks the standard and URL-safe base64 functions in both directions, against fixed texts and
 * against each other. The decoders return a value that tests false for refused text, so tests of
 * good input assert it before they dereference it. Bad input is listed one defect at a time, which
 * makes the text printed on a failure name the rule that was broken.
 */
#include "base/base64.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, MatchesTheRfc4648TestVectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base::encodeBase64(bytesOf(plain)), encoded);
        const auto decoded = base::decodeBase64(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytesOf(plain));
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    // Three lengths in a row cover each remainder modulo 3: 254 leaves 2 and ends in one '=', 255
    // leaves 0 and has no padding, 256 leaves 1 and ends in "==".
    for (std::size_t length : {254u, 255u, 256u}) {
        const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + length);
        const auto decoded = base::decodeBase64(base::encodeBase64(bytes));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, RejectsEverythingButCanonicalPaddedText) {
    const char* bad[] = {
        "Zg=",      // length not a multiple of 4
        "Zg",       // missing padding
        "Zh==",     // unused bits set
        "Zm9=",     // unused bits set
        "Zg=a",     // padding before data
        "Zg==Zg==", // padding in the middle
        "====",     // padding only
        "Z===",     // too much padding
        "Zm9-",     // URL-safe alphabet
        "Zm9v\n",   // line break
        "Zm 9",     // blank
    };
    for (const char* text : bad) {
        EXPECT_FALSE(base::decodeBase64(text)) << text;
    }
}

TEST(Base64Url, SwapsTheTwoSymbolsAndDropsThePaddingBothWays) {
    // The first three bytes split into the 6-bit values 62, 63, 62, 63, the two symbols in which
    // the alphabets differ.
    const std::vector<std::uint8_t> bytes{0xfb, 0xff, 0xbf, 0x61};
    EXPECT_EQ(base::encodeBase64(bytes), "+/+/YQ==");
    EXPECT_EQ(base::encodeBase64Url(bytes), "-_-_YQ");
    const auto decoded = base::decodeBase64Url("-_-_YQ");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
}

TEST(Base64Url, RejectsPaddingTheStandardSymbolsAndImpossibleLengths) {
    // Five symbols cannot be right: the fifth carries 6 bits, too few for a byte.
    for (const char* text : {"YQ==", "+/+/", "Zm9vY", "Zh", "Zm9v\n"}) {
        EXPECT_FALSE(base::decodeBase64Url(text)) << text;
    }
}

} // namespace
