#pragma once

#include "engine/core/math.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace game::test {

/// Harness lines that press at the first point, drag through the others in short steps (each
/// followed by a frame so a fixed step moves the cat) and release at the last one.
inline std::string dragScript(const std::vector<engine::Vec2>& points, float step = 0.25f) {
    std::ostringstream out;
    out << "press " << points.front().x << ' ' << points.front().y << "\n";
    for (std::size_t i = 1; i < points.size(); ++i) {
        const engine::Vec2 from = points[i - 1];
        const engine::Vec2 to = points[i];
        const float length = std::hypot(to.x - from.x, to.y - from.y);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int s = 1; s <= steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            out << "drag " << from.x + (to.x - from.x) * t << ' ' << from.y + (to.y - from.y) * t
                << "\nframes 1\n";
        }
    }
    out << "release\nframes 1\n";
    return out.str();
}

} // namespace game::test
