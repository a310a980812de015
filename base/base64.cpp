/*
 * Converts bytes to Base64 text and back by packing each group of three bytes, or four symbols,
 * into one 24-bit number. Decoding looks characters up in a table built at compile time and
 * refuses text the encoder would not have produced, so a byte string has just one accepted
 * spelling. The Base64url pair does no bit work of its own: it translates symbols and padding and
 * leaves the rest to the standard pair.
 */
#include "base/base64.h"

#include <array>

namespace base {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Zero is the value of 'A', so the marker has to lie outside the symbol values 0 to 63.
constexpr std::uint8_t notInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(notInAlphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> decodeTable = makeDecodeTable();

Error badBase64(std::size_t position, const char* why) {
    return Error{"Base64 text is malformed at character " + std::to_string(position) + ": " + why};
}

} // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: a single 0xFF gives the values 63 and 48, hence "/w==".
        const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return Error{"Base64 text has a length that is not a multiple of 4"};
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // The length is a nonzero multiple of 4 here, so the second last character exists.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        const std::size_t symbols = lastGroup ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t value = 0;
            // Only the counted padding skips the lookup; "=" anywhere else fails as a character
            // outside the alphabet.
            if (k < symbols) {
                value = decodeTable[static_cast<unsigned char>(text[i + k])];
                if (value == notInAlphabet) {
                    return badBase64(i + k, "not a Base64 character");
                }
            }
            group = (group << 6) | value;
        }
        // Two symbols carry 12 bits for one byte, so "Zg==" decodes to "f" while "Zh==" sets bit
        // 12 and is refused.
        const std::uint32_t unusedBits = symbols == 4 ? 0 : (symbols == 3 ? 0xFF : 0xFFFF);
        if ((group & unusedBits) != 0) {
            return badBase64(i + symbols - 1, "unused bits are not zero");
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (symbols > 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (symbols > 3) {
            bytes.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return bytes;
}

// Base64url is the standard alphabet with two symbols swapped and the padding dropped.
std::string encodeBase64Url(std::span<const std::uint8_t> bytes) {
    auto text = encodeBase64(bytes);
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (auto& c : text) {
        c = c == '+' ? '-' : (c == '/' ? '_' : c);
    }
    return text;
}

Result<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text) {
    // A single leftover symbol holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1) {
        return Error{"Base64url text has a length that no byte count gives"};
    }
    std::string standard;
    standard.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // These must be caught before the translation, since decodeBase64 would accept them.
        if (c == '+' || c == '/' || c == '=') {
            return badBase64(i, "not a Base64url character");
        }
        standard += c == '-' ? '+' : (c == '_' ? '/' : c);
    }
    // The outer remainder turns 4 into 0: length 6 gains two "=", length 8 none.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return decodeBase64(standard);
}

} // namespace base
