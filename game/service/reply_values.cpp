/*
 * Turns the text of service replies into values and values back into text, and makes sprites of
 * Base64 pictures. Number reading never reports a failure: text that does not parse as a whole
 * becomes 0, so a caller cannot tell a sent 0 from bad text. Pictures do report failure, through a
 * Result whose message says whether the Base64 step or the image step refused the input.
 */
#include "game/service/reply_values.h"

#include "base/base64.h"
#include "base/picture.h"

#include <charconv>
#include <memory>

namespace game {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    // The platform parser this rule must agree with also takes NUL characters at the very end.
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    // Runs after the NUL loop, so "5 \0" trims down to "5", while "5\0 " keeps its NUL and readInt
    // gives 0 for it.
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::int32_t readInt(std::optional<std::string_view> text) {
    if (!text) {
        return 0;
    }
    std::string_view number = trimWhiteSpace(*text);
    // from_chars takes a "-" but no "+", and must not see a second sign after the first.
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        if (number.starts_with('-')) {
            return 0;
        }
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character it cannot use: "12x" parses as 12 but ends short of
    // the text, and "2147483648" reports an out-of-range error.
    if (error != std::errc() || end != number.data() + number.size()) {
        return 0;
    }
    return value;
}

std::vector<std::string> splitFields(std::string_view reply) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = reply.find('|'); bar != std::string_view::npos; bar = reply.find('|', start)) {
        fields.emplace_back(reply.substr(start, bar - start));
        start = bar + 1;
    }
    fields.emplace_back(reply.substr(start));
    return fields;
}

std::string writeInt(std::int32_t value) {
    return std::to_string(value);
}

base::Result<engine::Sprite> pictureFromBase64(std::string_view base64) {
    auto bytes = base::decodeBase64(base64);
    if (!bytes) {
        return base::Error{"the picture is not Base64 (" + bytes.error().message + ")"};
    }
    auto texture = base::decodePicture(*bytes);
    if (!texture) {
        return base::Error{"the picture is not a PNG or JPEG image (" + texture.error().message + ")"};
    }
    auto shared = std::make_shared<const base::Texture>(std::move(*texture));
    // Both sizes are read before shared is moved into the call below.
    const int width = shared->width;
    const int height = shared->height;
    return engine::Sprite::fromTexture(std::move(shared), 0, 0, width, height, {0.5f, 0.5f});
}

} // namespace game
