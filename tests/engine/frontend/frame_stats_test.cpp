/*
 * Feeds frame times in seconds to FrameStats and checks the median, the worst and the summary line
 * made from them.
 */
#include "engine/frontend/frame_stats.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

TEST(FrameStats, MedianAndWorstOfTheMeasuredFrames) {
    struct Case {
        std::vector<double> samples;
        double median;
        double worst;
    } cases[] = {
        {{}, 0, 0},
        {{0.016}, 0.016, 0.016},
        {{0.020, 0.010, 0.050}, 0.020, 0.050},
        {{0.010, 0.030, 0.020, 0.040}, 0.025, 0.040},
    };
    // With an even count the median is the mean of the two middle samples after sorting: 0.020 and
    // 0.030 give 0.025. No samples give 0.
    for (const Case& c : cases) {
        FrameStats stats;
        for (double s : c.samples) {
            stats.add(s);
        }
        EXPECT_DOUBLE_EQ(stats.median(), c.median);
        EXPECT_DOUBLE_EQ(stats.worst(), c.worst);
    }
    FrameStats stats;
    stats.add(0.0125);
    EXPECT_EQ(stats.summary(), "1 frames: median 12.50 ms, worst 12.50 ms");
}

} // namespace
} // namespace engine::frontend
