/*
 * Feeds frame times in seconds to FrameStats and checks its median, worst, percentiles, count
 * above a limit and summary text, with no samples, one, and several in mixed order.
 */
#include "engine/frontend/frame_stats.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

TEST(FrameStats, MedianWorstAndPercentilesOfTheMeasuredFrames) {
    // 100 frames of 1 ms to 100 ms in a shuffled order: the 99th percentile is the 99th, not the worst.
    std::vector<double> hundred;
    for (int i = 0; i < 100; ++i) {
        // 37 shares no factor with 100, so each value from 1 to 100 comes up once: 1, 38, 75, 12
        // and so on.
        hundred.push_back(((i * 37) % 100 + 1) / 1000.0);
    }
    struct Case {
        std::vector<double> samples;
        double median;
        double worst;
        double p99;
        double p50;
    } cases[] = {
        {{}, 0, 0, 0, 0},
        {{0.016}, 0.016, 0.016, 0.016, 0.016},
        {{0.020, 0.010, 0.050}, 0.020, 0.050, 0.050, 0.020},
        {{0.010, 0.030, 0.020, 0.040}, 0.025, 0.040, 0.040, 0.020},
        {hundred, 0.0505, 0.100, 0.099, 0.050},
    };
    // A percentile is one of the samples, while the median of an even count averages the middle
    // two: the four samples give 0.020 and 0.025.
    for (const Case& c : cases) {
        FrameStats stats;
        for (double s : c.samples) {
            stats.add(s);
        }
        EXPECT_DOUBLE_EQ(stats.median(), c.median);
        EXPECT_DOUBLE_EQ(stats.worst(), c.worst);
        EXPECT_DOUBLE_EQ(stats.percentile(0.99), c.p99);
        EXPECT_DOUBLE_EQ(stats.percentile(0.5), c.p50);
        EXPECT_DOUBLE_EQ(stats.percentile(1), c.worst);
    }
    FrameStats stats;
    for (double s : hundred) {
        stats.add(s);
    }
    // The 90 ms frame itself doesn't count, which leaves 91 to 100.
    EXPECT_EQ(stats.countOver(0.090), 10u);
    stats = {};
    stats.add(0.0125);
    EXPECT_EQ(stats.summary(), "1 frames: median 12.50 ms, worst 12.50 ms");
}

} // namespace
} // namespace engine::frontend
