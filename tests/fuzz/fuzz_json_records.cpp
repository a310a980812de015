// Any reply text must decode to records or an error, never crash or build a deep tree.
#include "engine/codec/json_records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::string_view, 3> fields{"id", "title", "coins"};
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // Both forms: the bare array, and the array as the member of the wrapper that list replies get.
    const std::string wrapped = "{\"data\":" + std::string(reply) + "}";
    for (const auto& records : {engine::decodeTextRecords(reply, fields),
                                engine::decodeTextRecordsInMember(wrapped, "data", fields)}) {
        if (records) {
            for (const auto& record : *records) {
                if (record.size() != fields.size()) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
