/*
 * Checks the generated sound clips against a hand-written list of ids, loop flags and length
 * limits, then measures the samples for loudness, offset and clicks at the ends. The samples are
 * interleaved stereo, so the channel checks step through them in pairs. The last test writes clips
 * as WAV files and reads the header fields and one sample back by byte offset.
 */
#include "app/assets/sound.h"
#include "app/assets/wav.h"
#include "game/presentation/asset_ids.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace {

namespace asset = game::asset;

// The length limits are in seconds and both are inclusive.
struct ExpectedClip {
    std::string id;
    bool loops;
    double minSeconds;
    double maxSeconds;
};

// Must name the same ids as assets::allClipIds, so a new clip needs an entry here with its loop
// flag and length range.
std::vector<ExpectedClip> everyClipTheGameNames() {
    std::vector<ExpectedClip> clips{
        {asset::mergeClip(0), false, 0.05, 2},  {asset::mergeClip(1), false, 0.05, 2},
        {asset::deleteClip, false, 0.05, 2},    {asset::dialogClip(0), false, 0.05, 2},
        {asset::dialogClip(1), false, 0.05, 2}, {asset::clickClip, false, 0.02, 1},
        {asset::startMusicClip, true, 8, 16.5}};
    for (int i = 0; i < asset::buttonClipCount; ++i) {
        clips.push_back({asset::buttonClip(i), false, 0.02, 1});
    }
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        clips.push_back({asset::musicTrackClip(track), true, 8, 16.5});
    }
    return clips;
}

// A lasting offset from zero wastes headroom and thumps when the clip starts and stops.
double meanOf(const engine::SoundClip& clip) {
    double sum = 0;
    for (std::int16_t s : clip.samples) {
        sum += s;
    }
    return sum / static_cast<double>(clip.samples.size());
}

int peakOf(const engine::SoundClip& clip) {
    int peak = 0;
    for (std::int16_t s : clip.samples) {
        // The magnitude is taken as an int because 32768, the magnitude of the lowest 16-bit
        // sample, does not fit in 16 bits.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

TEST(Sound, EveryClipTheGameNamesIsMadeLoudButBelowFullScaleAndCentred) {
    std::set<std::string> expectedIds;
    for (const ExpectedClip& expected : everyClipTheGameNames()) {
        SCOPED_TRACE(expected.id);
        expectedIds.insert(expected.id);
        const auto clip = assets::makeClip(expected.id);
        ASSERT_TRUE(clip.has_value());
        EXPECT_EQ(clip->sampleRate, 44100);
        ASSERT_EQ(clip->channels, 2);
        // An odd count would mean a frame with only one of its two channels.
        ASSERT_EQ(clip->samples.size() % 2, 0u);
        EXPECT_EQ(clip->loops, expected.loops);
        const double seconds = static_cast<double>(clip->frameCount()) / clip->sampleRate;
        EXPECT_GE(seconds, expected.minSeconds);
        EXPECT_LE(seconds, expected.maxSeconds);
        // A sample at full scale in either direction fails, since that is where clipping shows.
        // The lower limit is about half of full scale, and the allowed offset of 330 about one
        // percent of it.
        EXPECT_LT(peakOf(*clip), 32767);
        EXPECT_GT(peakOf(*clip), 16000);
        EXPECT_LT(std::abs(meanOf(*clip)), 330.0);
    }
    const auto listed = assets::allClipIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expectedIds);
    // Catches an id listed twice, which the set comparison cannot see.
    EXPECT_EQ(listed.size(), expectedIds.size());
}

// A loop that jumps at its seam clicks every time it restarts; an effect that stops on a
// non-zero sample clicks at its end.
TEST(Sound, LoopsJoinSmoothlyAndEffectsFadeToSilence) {
    for (const ExpectedClip& expected : everyClipTheGameNames()) {
        SCOPED_TRACE(expected.id);
        const auto clip = assets::makeClip(expected.id);
        const std::size_t n = clip->samples.size();
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const int first = clip->samples[channel];
            // The last frame fills the final two samples. With n = 8, channel 0 compares samples 0
            // and 6, and channel 1 samples 1 and 7.
            const int last = clip->samples[n - 2 + channel];
            if (expected.loops) {
                EXPECT_LT(std::abs(first - last), 1200);
            } else {
                EXPECT_LT(std::abs(last), 200);
            }
        }
    }
}

TEST(Sound, IdsOutsideTheListHaveNoSound) {
    // Covers numbers past the end of a group, a missing track name and a negative number.
    for (const char* id : {"", "merge/2", "button/4", "music/track3", "music/", "dialog/-1"}) {
        EXPECT_FALSE(assets::makeClip(id).has_value()) << id;
    }
}

TEST(Sound, WavFilesWrittenForEachKindCarryTheClip) {
    const testsupport::TempFolder temp;
    const std::filesystem::path& dir = temp.path();
    for (const std::string& id :
         std::vector<std::string>{asset::mergeClip(1), asset::deleteClip, asset::musicTrackClip(1)}) {
        SCOPED_TRACE(id);
        const auto clip = assets::makeClip(id);
        const auto bytes = assets::encodeWav(*clip);
        const auto path = dir / "clip.wav";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back. Each round overwrites the same file, and binary mode keeps
        // newline bytes unchanged.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
        // The header takes 44 bytes and each sample two. The assertion also guards the fixed
        // offsets read below.
        ASSERT_EQ(file.size(), 44 + clip->samples.size() * 2);
        EXPECT_EQ(std::string(file.data(), 4), "RIFF");
        // Starts at byte 8 to skip the four-byte size that follows "RIFF".
        EXPECT_EQ(std::string(file.data() + 8, 8), "WAVEfmt ");
        // Reads an unsigned little-endian number by starting at its highest byte. The bytes 44 AC
        // 00 00 (hex) give 0xAC44, which is 44100.
        auto little = [&](std::size_t at, int size) {
            std::uint32_t v = 0;
            for (int i = size - 1; i >= 0; --i) {
                v = (v << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
            }
            return v;
        };
        // In this header layout the channel count is at byte 22, the sample rate at 24 and the
        // length of the sample data at 40.
        EXPECT_EQ(little(22, 2), 2u);
        EXPECT_EQ(little(24, 4), 44100u);
        EXPECT_EQ(little(40, 4), clip->samples.size() * 2);
        // Sample 1000 starts 2000 bytes into the data; the cast restores the sign that the
        // unsigned read drops. The clip must hold more than 1000 samples, which 0.05 seconds of
        // stereo at 44100 Hz exceeds with about 4410.
        EXPECT_EQ(static_cast<std::int16_t>(little(44 + 2000, 2)), clip->samples[1000]);
    }
}

} // namespace
