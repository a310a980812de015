#pragma once

#include "base/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A small software painter for the art made in code: the game's pictures and the service's demo
// catalogue. Shapes are signed distance functions in pixel units (negative inside); coverage is
// taken analytically from the distance, which gives anti-aliased edges without supersampling.
namespace base::paint {

struct Vec {
    float x = 0;
    float y = 0;
};
inline Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec operator*(Vec a, float k) {
    return {a.x * k, a.y * k};
}
inline float dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
inline float length(Vec a) {
    return std::sqrt(dot(a, a));
}

/// Straight (not premultiplied) colour, channels 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};
// Hot per-pixel helpers, kept inline so the painter's loops can fold them in.
inline Color rgb(std::uint32_t hex, float alpha = 1.0f) {
    return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, alpha};
}

inline Color mix(Color from, Color to, float t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

/// Multiplies the colour channels (k < 1 darkens, k > 1 lightens), keeping alpha.
inline Color scaled(Color c, float k) {
    return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a};
}

inline Color withAlpha(Color c, float alpha) {
    return {c.r, c.g, c.b, alpha};
}

inline float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

namespace sdf {

inline float circle(Vec p, Vec centre, float radius) {
    return length(p - centre) - radius;
}

/// Approximate distance to an axis-aligned ellipse; exact enough for edge coverage.
inline float ellipse(Vec p, Vec centre, Vec radii) {
    const Vec q{(p.x - centre.x) / radii.x, (p.y - centre.y) / radii.y};
    const float k0 = length(q);
    if (k0 < 1e-6f) {
        return -std::min(radii.x, radii.y);
    }
    const Vec q2{q.x / radii.x, q.y / radii.y};
    const float k1 = length(q2);
    return k0 * (k0 - 1.0f) / k1;
}

/// Rounded box given its centre, half size and corner radius.
inline float box(Vec p, Vec centre, Vec half, float radius) {
    const Vec d{std::abs(p.x - centre.x) - half.x + radius, std::abs(p.y - centre.y) - half.y + radius};
    const Vec outside{std::max(d.x, 0.0f), std::max(d.y, 0.0f)};
    return length(outside) + std::min(std::max(d.x, d.y), 0.0f) - radius;
}

/// Capsule: the segment a–b thickened by `radius`.
inline float segment(Vec p, Vec a, Vec b, float radius) {
    const Vec pa = p - a;
    const Vec ba = b - a;
    const float len2 = dot(ba, ba);
    const float h = len2 > 0 ? std::clamp(dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
    return length(pa - ba * h) - radius;
}

inline float triangle(Vec p, Vec a, Vec b, Vec c) {
    const Vec e0 = b - a, e1 = c - b, e2 = a - c;
    const Vec v0 = p - a, v1 = p - b, v2 = p - c;
    auto edgeDistance = [](Vec v, Vec e) {
        const Vec q = v - e * std::clamp(dot(v, e) / dot(e, e), 0.0f, 1.0f);
        return dot(q, q);
    };
    const float s = (e0.x * e2.y - e0.y * e2.x) > 0 ? 1.0f : -1.0f;
    const float d = std::min({edgeDistance(v0, e0), edgeDistance(v1, e1), edgeDistance(v2, e2)});
    const float w0 = s * (v0.x * e0.y - v0.y * e0.x);
    const float w1 = s * (v1.x * e1.y - v1.y * e1.x);
    const float w2 = s * (v2.x * e2.y - v2.y * e2.x);
    const bool inside = w0 <= 0 && w1 <= 0 && w2 <= 0;
    return inside ? -std::sqrt(d) : std::sqrt(d);
}

/// The lower half (y greater than the centre's, y pointing down) of a circle, as a stroke.
inline float lowerArc(Vec p, Vec centre, float radius, float halfWidth) {
    if (p.y >= centre.y) {
        return std::abs(length(p - centre) - radius) - halfWidth;
    }
    const float left = length(p - Vec{centre.x - radius, centre.y});
    const float right = length(p - Vec{centre.x + radius, centre.y});
    return std::min(left, right) - halfWidth;
}

} // namespace sdf

/// Pixel rectangle to visit when painting a shape: [x0, x1) × [y0, y1), clipped by the canvas.
struct Bounds {
    float x0;
    float y0;
    float x1;
    float y1;
};
inline Bounds around(Vec centre, float rx, float ry) {
    return {centre.x - rx - 2, centre.y - ry - 2, centre.x + rx + 2, centre.y + ry + 2};
}

/// Shapes, bounds and paints are given in the canvas's own units; `pixelsPerUnit` above 1 draws
/// the same picture at a higher resolution (the game's icon at 512 px from art laid out at 128).
class Canvas {
public:
    Canvas(int width, int height, float pixelsPerUnit = 1)
        : m_width(static_cast<int>(std::lround(width * pixelsPerUnit))),
          m_height(static_cast<int>(std::lround(height * pixelsPerUnit))), m_pixelsPerUnit(pixelsPerUnit),
          m_rgba(4u * m_width * m_height, 0.0f) {}

    /// The whole canvas, in its units.
    Bounds all() const { return {0, 0, m_width / m_pixelsPerUnit, m_height / m_pixelsPerUnit}; }

    /// Paints `paint(p, distance)` over the shape `distance(p)` inside `bounds`, source-over.
    template <class Distance, class Paint> void fill(Bounds bounds, Distance distance, Paint paint) {
        const float k = m_pixelsPerUnit;
        const int x0 = std::max(0, static_cast<int>(std::floor(bounds.x0 * k)));
        const int y0 = std::max(0, static_cast<int>(std::floor(bounds.y0 * k)));
        const int x1 = std::min(m_width, static_cast<int>(std::ceil(bounds.x1 * k)));
        const int y1 = std::min(m_height, static_cast<int>(std::ceil(bounds.y1 * k)));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Vec p{(x + 0.5f) / k, (y + 0.5f) / k};
                const float d = distance(p);
                const float coverage = std::clamp(0.5f - d * k, 0.0f, 1.0f);
                if (coverage > 0.0f) {
                    blend(x, y, paint(p, d), coverage);
                }
            }
        }
    }
    /// Same with a flat colour.
    template <class Distance> void fill(Bounds bounds, Distance distance, Color color) {
        fill(bounds, distance, [color](Vec, float) { return color; });
    }

    /// Converts to 8-bit straight alpha.
    Texture toTexture() const;

private:
    void blend(int x, int y, Color c, float coverage) {
        float* px = &m_rgba[4u * (static_cast<unsigned>(y) * m_width + x)];
        const float a = c.a * coverage;
        px[0] = c.r * a + px[0] * (1 - a);
        px[1] = c.g * a + px[1] * (1 - a);
        px[2] = c.b * a + px[2] * (1 - a);
        px[3] = a + px[3] * (1 - a);
    }

    int m_width;  // pixels
    int m_height; // pixels
    float m_pixelsPerUnit;
    std::vector<float> m_rgba; // premultiplied while painting
};

} // namespace base::paint
