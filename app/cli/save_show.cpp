#include "app/cli/save_show.h"

#include "base/files.h"
#include "engine/codec/nrbf.h"

#include <iostream>
#include <memory>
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

int showSaveFile(const std::string& file) {
    const auto bytes = base::readWholeFile(file);
    if (!bytes) {
        std::cerr << "purrvale: " << bytes.error().message << '\n';
        return 1;
    }
    const auto record = engine::nrbf::decode(*bytes);
    if (!record) {
        std::cerr << "purrvale: " << file << ": " << record.error().message << '\n';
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

} // namespace

void addSaveShowCommand(CommandLine& commandLine) {
    CLI::App* save = commandLine.root().add_subcommand("save", "Tools for the game's save files");
    CLI::App* show =
        save->add_subcommand("show", "Print a save file (player01.dat, the level progress) as JSON");
    auto file = std::make_shared<std::string>();
    show->add_option("FILE", *file, "the save file")->required();
    commandLine.setRun(*show, [file] { return showSaveFile(*file); });
}

} // namespace app
