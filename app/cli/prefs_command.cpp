#include "app/cli/prefs_command.h"

#include "app/runtime/runtime.h"
#include "base/data_directory.h"
#include "engine/storage/preferences.h"

#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {
namespace {

constexpr const char* usage =
    "usage: purrvale prefs list|get KEY|set KEY int|text VALUE|delete KEY [--data-dir DIR]";

struct Invocation {
    std::vector<std::string> words; ///< the subcommand and its operands
    std::optional<std::filesystem::path> dataDirectory;
};

int usageError(const std::string& reason) {
    std::cerr << reason << "\n" << usage << "\n";
    return 2;
}

std::optional<Invocation> parse(const std::vector<std::string>& args) {
    Invocation invocation;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--data-dir") {
            invocation.words.push_back(args[i]);
        } else if (i + 1 < args.size()) {
            invocation.dataDirectory = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return invocation;
}

std::optional<std::int32_t> parseInt32(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string printable(const engine::Preferences::Value& value, bool quoteText) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return std::to_string(*number);
    }
    const auto& text = std::get<std::string>(value);
    return quoteText ? nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                     : text;
}

int list(const engine::Preferences& preferences) {
    for (const auto& [key, value] : preferences.entries()) {
        const char* kind = std::holds_alternative<std::int32_t>(value) ? "int" : "text";
        std::cout << key << ' ' << kind << ' ' << printable(value, true) << '\n';
    }
    return 0;
}

int get(const engine::Preferences& preferences, const std::string& key) {
    const auto found = preferences.entries().find(key);
    if (found == preferences.entries().end()) {
        std::cerr << "no stored preference " << key << "\n";
        return 1;
    }
    std::cout << printable(found->second, false) << '\n';
    return 0;
}

int save(engine::Preferences& preferences) {
    auto flushed = preferences.flush();
    if (!flushed) {
        std::cerr << flushed.error().message << "\n";
        return 1;
    }
    return 0;
}

int set(engine::Preferences& preferences, const std::vector<std::string>& words) {
    const std::string& key = words[1];
    const std::string& kind = words[2];
    const std::string& value = words[3];
    if (kind == "text") {
        preferences.setString(key, value);
    } else if (kind != "int") {
        return usageError("the kind must be int or text, not " + kind);
    } else if (auto number = parseInt32(value)) {
        preferences.setInt(key, *number);
    } else {
        return usageError("not a 32-bit decimal integer: " + value);
    }
    return save(preferences);
}

int remove(engine::Preferences& preferences, const std::string& key) {
    if (!preferences.has(key)) {
        std::cerr << "no stored preference " << key << "\n";
        return 1;
    }
    preferences.remove(key);
    return save(preferences);
}

/// The operand count each subcommand takes, including its own name.
std::optional<std::size_t> wordCount(const std::string& subcommand) {
    if (subcommand == "list") {
        return 1;
    }
    if (subcommand == "get" || subcommand == "delete") {
        return 2;
    }
    if (subcommand == "set") {
        return 4;
    }
    return std::nullopt;
}

} // namespace

int runPrefsCommand(const std::vector<std::string>& args) {
    const auto invocation = parse(args);
    if (!invocation) {
        return usageError("--data-dir needs a folder");
    }
    const auto& words = invocation->words;
    if (words.empty()) {
        return usageError("missing subcommand");
    }
    const auto expected = wordCount(words[0]);
    if (!expected) {
        return usageError("unknown subcommand " + words[0]);
    }
    if (words.size() != *expected) {
        return usageError("wrong number of arguments for " + words[0]);
    }
    const auto folder = base::resolveDataDirectory(invocation->dataDirectory, app::dataFolderName);
    if (!folder) {
        std::cerr << folder.error().message << "\n";
        return 1;
    }
    auto preferences = engine::Preferences::open(*folder / engine::Preferences::fileName);
    if (words[0] == "list") {
        return list(preferences);
    }
    if (words[0] == "get") {
        return get(preferences, words[1]);
    }
    if (words[0] == "delete") {
        return remove(preferences, words[1]);
    }
    return set(preferences, words);
}

} // namespace app
