#pragma once

#include "base/result.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// Reads a reply text as a signed 32-bit decimal: optional white space (tab, line feed, vertical
/// tab, form feed, carriage return, space), one optional "+" or "-", one or more ASCII digits,
/// optional white space. Anything else, absent text and values out of range give 0.
std::int32_t readInt(std::optional<std::string_view> text);

/// The fields of a "|"-joined reply, in order: "a||b" gives "a", "" and "b"; the empty text gives
/// one empty field.
std::vector<std::string> splitFields(std::string_view reply);

/// The decimal text of a value for a form post: no leading zeros, no grouping, "-" when negative.
std::string writeInt(std::int32_t value);

/// A sprite over the whole of the picture in `base64` (standard Base64 of PNG or JPEG file bytes),
/// pivot at its centre. Text that is not Base64, or bytes that are not a picture, give an error.
base::Result<engine::Sprite> pictureFromBase64(std::string_view base64);

} // namespace game
