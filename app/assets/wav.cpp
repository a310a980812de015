/*
 * Writes a clip's interleaved samples behind a 44-byte header, with each number least significant
 * byte first.
 */
#include "app/assets/wav.h"

#include <string_view>

namespace assets {
namespace {

void put(std::vector<std::uint8_t>& out, std::string_view tag) {
    for (char c : tag) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
}

// For example, 44100 in 4 bytes becomes 44 AC 00 00 in hex.
void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

std::vector<std::uint8_t> encodeWav(const engine::SoundClip& clip) {
    const auto dataBytes = static_cast<std::uint32_t>(clip.samples.size() * 2);
    const auto channels = static_cast<std::uint32_t>(clip.channels);
    const auto rate = static_cast<std::uint32_t>(clip.sampleRate);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    put(out, "RIFF");
    // The size field leaves out the tag and itself, 8 of the 44 header bytes.
    putLittle(out, 36 + dataBytes, 4);
    put(out, "WAVEfmt ");
    putLittle(out, 16, 4);
    putLittle(out, 1, 2); // PCM
    putLittle(out, channels, 2);
    putLittle(out, rate, 4);
    // Bytes per second: 44100 Hz stereo gives 176400.
    putLittle(out, rate * channels * 2, 4);
    putLittle(out, channels * 2, 2);
    putLittle(out, 16, 2);
    put(out, "data");
    putLittle(out, dataBytes, 4);
    for (std::int16_t sample : clip.samples) {
        // The unsigned cast keeps the bit pattern, so -1 is written as FF FF.
        putLittle(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out;
}

} // namespace assets
