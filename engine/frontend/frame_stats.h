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
    /// "N frames: median X ms, worst Y ms".
    std::string summary() const;

private:
    std::vector<double> m_samples;
};

} // namespace engine::frontend
