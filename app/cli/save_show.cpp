#include "app/cli/save_show.h"

#include "base/files.h"
#include "engine/codec/nrbf.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

template <typename T> Json optionalToJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json memberToJson(const engine::nrbf::MemberValue& value) {
    return std::visit(
        [](const auto& alternative) -> Json {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, std::optional<engine::nrbf::StringArray>>) {
                if (!alternative) {
                    return nullptr;
                }
                Json entries = Json::array();
                for (const auto& entry : *alternative) {
                    entries.push_back(optionalToJson(entry));
                }
                return entries;
            } else if constexpr (requires { alternative.has_value(); }) {
                return optionalToJson(alternative);
            } else {
                return alternative;
            }
        },
        value);
}

} // namespace

int runSaveShow(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: purrvale save show FILE\n";
        return 2;
    }
    const auto bytes = base::readWholeFile(args[0]);
    if (!bytes) {
        std::cerr << bytes.error().message << '\n';
        return 1;
    }
    const auto record = engine::nrbf::decode(*bytes);
    if (!record) {
        std::cerr << args[0] << ": " << record.error().message << '\n';
        return 1;
    }
    Json out;
    out["class"] = record->className;
    for (const auto& member : record->members) {
        out[member.name] = memberToJson(member.value);
    }
    // The reader accepts only UTF-8 texts, so the strict dump cannot fail.
    std::cout << out.dump() << '\n';
    return 0;
}

} // namespace app
