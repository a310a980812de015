#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine::frontend {

/// Durations of frames as measured by the driver, for the median and worst figures it reports.
class FrameStats {
public:
    void add(double seconds) { m_samples.push_back(seconds); }
    std::size_t count() const { return m_samples.size(); }
    /// 0 with no samples.
    double median() const;
    double worst() const;
    /// The smallest duration that `fraction` (0 to 1) of the frames took at most (nearest rank:
    /// 0.99 gives the 99th percentile); 0 with no samples.
    double percentile(double fraction) const;
    /// How many frames took longer than `seconds`.
    std::size_t countOver(double seconds) const;
    /// "N frames: median X ms, worst Y ms".
    std::string summary() const;

private:
    std::vector<double> m_samples;
};

} // namespace engine::frontend
