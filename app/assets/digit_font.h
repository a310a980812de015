#pragma once

#include "app/assets/canvas.h"

#include <string_view>

namespace assets {

/// Draws decimal digits as rounded strokes centred on `centre`; `height` is the digit height in
/// pixels. Characters other than 0–9 are skipped. Our own stroke font: no font files involved.
void drawDigits(Canvas& canvas, std::string_view digits, Vec centre, float height, float strokeWidth,
                Color color);

/// Width in pixels that `drawDigits` uses for `count` digits of `height`.
float digitsWidth(int count, float height);

} // namespace assets
