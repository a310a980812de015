/*
 * Draws decimal digits as strokes. Each digit is a set of polylines in a small unit box, built
 * once on first use and looked up by digit value. Drawing scales the points to pixels, turns
 * neighbouring points into segments and fills the canvas by distance to the nearest one, while the
 * width formula gives the starting x for centring.
 */
#include "app/assets/digit_font.h"

#include <array>
#include <numbers>
#include <vector>

namespace assets {
namespace {

// Glyphs live in a box 0.6 wide and 1 high (y down); each is a few polylines.
constexpr float glyphWidth = 0.6f;
constexpr float glyphGap = 0.18f;

using Polyline = std::vector<Vec>;
using Glyph = std::vector<Polyline>;

// Both ends are included, so 14 steps give 15 points and a 0 to 360 sweep returns to its start.
// With y down, angles grow clockwise: 0 is right, 90 is bottom.
Polyline arc(Vec centre, Vec radii, float fromDegrees, float toDegrees) {
    Polyline points;
    constexpr int steps = 14;
    for (int i = 0; i <= steps; ++i) {
        const float a =
            (fromDegrees + (toDegrees - fromDegrees) * i / steps) * std::numbers::pi_v<float> / 180;
        points.push_back({centre.x + radii.x * std::cos(a), centre.y + radii.y * std::sin(a)});
    }
    return points;
}

// The last point of `first` and the first of `second` become neighbours, so a straight stroke
// links them.
Polyline joined(Polyline first, const Polyline& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The position of an entry is its digit; the lookup in drawDigits relies on this order.
std::array<Glyph, 10> makeGlyphs() {
    return {{
        {arc({0.3f, 0.5f}, {0.28f, 0.48f}, 0, 360)},
        {{{0.1f, 0.22f}, {0.36f, 0.02f}, {0.36f, 1.0f}}},
        {joined(arc({0.3f, 0.29f}, {0.27f, 0.27f}, -170, 35), {{0.03f, 1.0f}, {0.6f, 1.0f}})},
        {arc({0.3f, 0.26f}, {0.25f, 0.24f}, -160, 90), arc({0.3f, 0.73f}, {0.29f, 0.26f}, -90, 160)},
        {{{0.46f, 1.0f}, {0.46f, 0.02f}, {0.0f, 0.7f}, {0.62f, 0.7f}}},
        {joined({{0.56f, 0.02f}, {0.1f, 0.02f}, {0.06f, 0.46f}},
                arc({0.3f, 0.68f}, {0.29f, 0.31f}, -140, 150))},
        {arc({0.3f, 0.69f}, {0.28f, 0.3f}, 0, 360),
         {{0.03f, 0.7f}, {0.1f, 0.32f}, {0.27f, 0.08f}, {0.5f, 0.0f}}},
        {{{0.0f, 0.02f}, {0.6f, 0.02f}, {0.22f, 1.0f}}},
        {arc({0.3f, 0.25f}, {0.24f, 0.23f}, 0, 360), arc({0.3f, 0.72f}, {0.29f, 0.27f}, 0, 360)},
        {arc({0.3f, 0.31f}, {0.28f, 0.3f}, 0, 360),
         {{0.57f, 0.3f}, {0.5f, 0.68f}, {0.33f, 0.92f}, {0.1f, 1.0f}}},
    }};
}

const std::array<Glyph, 10>& glyphs() {
    static const std::array<Glyph, 10> table = makeGlyphs();
    return table;
}

} // namespace

// Gaps lie only between digits: two at height 10 take 10 * (1.2 + 0.18) = 13.8. Without the check,
// a count of 0 would give a negative width.
float digitsWidth(int count, float height) {
    return count <= 0 ? 0.0f : height * (count * glyphWidth + (count - 1) * glyphGap);
}

void drawDigits(Canvas& canvas, std::string_view digits, Vec centre, float height, float strokeWidth,
                Color color) {
    const float half = strokeWidth / 2;
    const float top = centre.y - height / 2;
    float x = centre.x - digitsWidth(static_cast<int>(digits.size()), height) / 2;
    std::vector<std::pair<Vec, Vec>> segments;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            continue;
        }
        segments.clear();
        for (const Polyline& line : glyphs()[static_cast<std::size_t>(c - '0')]) {
            for (std::size_t i = 1; i < line.size(); ++i) {
                segments.emplace_back(Vec{x + line[i - 1].x * height, top + line[i - 1].y * height},
                                      Vec{x + line[i].x * height, top + line[i].y * height});
            }
        }
        // Strokes reach half their width past the glyph points, hence the padding, with one pixel
        // to spare.
        const Bounds bounds{x - half - 1, top - half - 1, x + glyphWidth * height + half + 1,
                            top + height + half + 1};
        canvas.fill(
            bounds,
            [&](Vec p) {
                // The minimum joins all strokes into one shape, so overlaps within a digit are
                // painted once.
                float d = 1e9f;
                for (const auto& [a, b] : segments) {
                    d = std::min(d, sdf::segment(p, a, b, half));
                }
                return d;
            },
            color);
        x += (glyphWidth + glyphGap) * height;
    }
}

} // namespace assets
