/*
 * Works out summary figures over the recorded frame durations, held in seconds; only the summary
 * text turns them into milliseconds. Partial sorting runs on a copy, so the samples keep the order
 * they were added in.
 */
#include "engine/frontend/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine::frontend {

double FrameStats::median() const {
    if (m_samples.empty()) {
        return 0;
    }
    std::vector<double> sorted = m_samples;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    if (sorted.size() % 2 == 1) {
        return *middle;
    }
    // With an even count the lower middle is the largest value before `middle`: 4, 1, 3, 2 gives 2
    // and 3, so 2.5.
    const double below = *std::max_element(sorted.begin(), middle);
    return (below + *middle) / 2;
}

double FrameStats::worst() const {
    return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
}

double FrameStats::percentile(double fraction) const {
    if (m_samples.empty()) {
        return 0;
    }
    std::vector<double> sorted = m_samples;
    // The rank counts from 1: 0.5 of 5 samples gives ceil(2.5) = 3, index 2. Fraction 0 gives rank
    // 0, which the max below keeps at index 0.
    const double rank = std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sorted.size()));
    const auto nth = sorted.begin() + std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(rank) - 1);
    std::nth_element(sorted.begin(), nth, sorted.end());
    return *nth;
}

std::size_t FrameStats::countOver(double seconds) const {
    return static_cast<std::size_t>(std::count_if(m_samples.begin(), m_samples.end(),
                                                  [seconds](double sample) { return sample > seconds; }));
}

std::string FrameStats::summary() const {
    char line[128];
    std::snprintf(line, sizeof line, "%zu frames: median %.2f ms, worst %.2f ms", m_samples.size(),
                  median() * 1000, worst() * 1000);
    return line;
}

} // namespace engine::frontend
