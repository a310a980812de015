// The path a service picture takes: Base64 text, then PNG/JPEG bytes, then a texture. The raw
// input is also tried as picture bytes so the fuzzer reaches the image decoder directly.
#include "base/base64.h"
#include "base/picture.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void decodeAndReencode(std::span<const std::uint8_t> bytes) {
    const auto texture = base::decodePicture(bytes);
    if (!texture) {
        return;
    }
    const auto again = base::decodePicture(base::encodePng(*texture));
    if (!again || again->rgba != texture->rgba) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto bytes = base::decodeBase64(text)) {
        if (base::encodeBase64(*bytes) != text) {
            std::abort(); // strict decoding accepts only the canonical text
        }
        decodeAndReencode(*bytes);
    }
    decodeAndReencode(std::span(data, size));
    return 0;
}
