#include "engine/codec/json_records.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using Json = nlohmann::json;

// Depth 0 is the reply array, 1 its objects, 2 their member values. Anything nested deeper is
// skipped while parsing, so a hostile reply never builds a deep tree.
constexpr int deepestKeptContainer = 1;

std::optional<std::string> memberText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.dump();
    default:
        return std::nullopt;
    }
}

base::Result<std::vector<TextRecord>> toRecords(const Json& reply,
                                                std::span<const std::string_view> fieldNames) {
    if (!reply.is_array()) {
        return base::Error{"reply is not a JSON array"};
    }
    std::vector<TextRecord> records;
    records.reserve(reply.size());
    for (std::size_t r = 0; r < reply.size(); ++r) {
        const Json& object = reply[r];
        if (!object.is_object()) {
            return base::Error{"reply entry " + std::to_string(r) + " is not a JSON object"};
        }
        TextRecord record(fieldNames.size());
        for (std::size_t i = 0; i < fieldNames.size(); ++i) {
            const auto member = object.find(fieldNames[i]);
            if (member != object.end()) {
                record[i] = memberText(*member);
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

base::Result<std::vector<TextRecord>> decodeTextRecords(std::string_view reply,
                                                        std::span<const std::string_view> fieldNames) {
    try {
        const auto skipDeepContainers = [](int depth, Json::parse_event_t event, Json&) {
            const bool opens =
                event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
            return !(opens && depth > deepestKeptContainer);
        };
        const Json parsed = Json::parse(reply.begin(), reply.end(), skipDeepContainers, false);
        if (parsed.is_discarded()) {
            return base::Error{"reply is not valid JSON"};
        }
        return toRecords(parsed, fieldNames);
    } catch (const std::exception& error) {
        return base::Error{std::string("reply does not decode: ") + error.what()};
    }
}

} // namespace engine
