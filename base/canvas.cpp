/*
 * Turns the painter's premultiplied float pixels into an 8-bit texture with straight alpha,
 * dividing colour by alpha before rounding.
 */
#include "base/canvas.h"

namespace base::paint {

Texture Canvas::toTexture() const {
    Texture texture;
    texture.width = m_width;
    texture.height = m_height;
    texture.rgba.resize(m_rgba.size());
    auto toByte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    for (std::size_t i = 0; i < m_rgba.size(); i += 4) {
        const float a = m_rgba[i + 3];
        // A pixel with almost no alpha becomes black, which avoids dividing by a value near zero.
        const float unpremultiply = a > 1e-6f ? 1.0f / a : 0.0f;
        texture.rgba[i] = toByte(m_rgba[i] * unpremultiply);
        texture.rgba[i + 1] = toByte(m_rgba[i + 1] * unpremultiply);
        texture.rgba[i + 2] = toByte(m_rgba[i + 2] * unpremultiply);
        texture.rgba[i + 3] = toByte(a);
    }
    return texture;
}

} // namespace base::paint
