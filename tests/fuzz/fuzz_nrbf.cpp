// Any bytes must decode to a record or an error; a decoded record must survive a write and a
// second read unchanged.
#include "engine/codec/nrbf.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = engine::nrbf::decode(std::span(data, size));
    if (!decoded) {
        return 0;
    }
    const auto again = engine::nrbf::decode(engine::nrbf::encode(*decoded));
    if (!again || !(*again == *decoded)) {
        std::abort();
    }
    return 0;
}
