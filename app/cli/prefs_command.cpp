#include "app/cli/prefs_command.h"

#include "app/runtime/runtime.h"
#include "base/data_directory.h"
#include "base/utf8.h"
#include "engine/storage/preferences.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace app {
namespace {

/// What a `prefs` subcommand was given.
struct Request {
    std::optional<std::filesystem::path> dataDirectory;
    std::string key;
    std::string kind;
    std::string text;
    /// `set`: the value, once `text` was read as `kind`.
    engine::Preferences::Value value;
};

int failure(const std::string& reason) {
    std::cerr << "purrvale: " << reason << "\n";
    return 1;
}

// With `quoteText` a text is written as a JSON string, so a line break inside it becomes \n and
// `list` keeps to one line per key. Bytes that are not valid UTF-8 are replaced instead of making
// the dump throw. Without it the text comes out raw, as `get` wants for use in scripts.
std::string printable(const engine::Preferences::Value& value, bool quoteText) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return std::to_string(*number);
    }
    const auto& text = std::get<std::string>(value);
    return quoteText ? nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                     : text;
}

/// The stored preferences, read without creating, moving or writing anything.
base::Result<engine::Preferences> readOnly(const Request& request) {
    const auto folder = TRY(base::existingDataDirectory(request.dataDirectory, dataFolderName));
    auto stored = engine::Preferences::read(folder / engine::Preferences::fileName);
    if (!stored) {
        return base::Error{stored.error().message +
                           "; it is left as it is (prefs set and prefs delete move it aside)"};
    }
    return stored;
}

/// The stored preferences, ready to change: a damaged file is set aside. The folder is never
/// made here: a mistyped --data-dir would otherwise hold preferences no game reads.
/// `set` and `delete` hold the data directory as the game does while they write: a running game
/// would write its own preferences over theirs. `list` and `get` only read and take nothing.
struct Writable {
    std::optional<base::FileLock> lock;
    engine::Preferences preferences;
};

base::Result<Writable> forWriting(const Request& request) {
    const auto folder = TRY(base::existingDataDirectory(request.dataDirectory, dataFolderName));
    auto lock = TRY(base::lockDataDirectory(folder, "the game"));
    return Writable{std::move(lock), engine::Preferences::open(folder / engine::Preferences::fileName)};
}

int list(const Request& request) {
    const auto preferences = readOnly(request);
    if (!preferences) {
        return failure(preferences.error().message);
    }
    // With no entries the loop prints nothing and the command still succeeds.
    for (const auto& [key, value] : preferences->entries()) {
        const char* kind = std::holds_alternative<std::int32_t>(value) ? "int" : "text";
        std::cout << key << ' ' << kind << ' ' << printable(value, true) << '\n';
    }
    return 0;
}

int get(const Request& request) {
    const auto preferences = readOnly(request);
    if (!preferences) {
        return failure(preferences.error().message);
    }
    const auto found = preferences->entries().find(request.key);
    if (found == preferences->entries().end()) {
        return failure("no stored preference " + request.key);
    }
    std::cout << printable(found->second, false) << '\n';
    return 0;
}

int save(engine::Preferences& preferences) {
    // The exit code hangs on this flush: a change that cannot be written is reported as a failure,
    // not as success.
    auto flushed = preferences.flush();
    return flushed ? 0 : failure(flushed.error().message);
}

int set(const Request& request) {
    auto writable = forWriting(request);
    if (!writable) {
        return failure(writable.error().message);
    }
    engine::Preferences& preferences = writable->preferences;
    if (const auto* number = std::get_if<std::int32_t>(&request.value)) {
        preferences.setInt(request.key, *number);
    } else {
        preferences.setString(request.key, std::get<std::string>(request.value));
    }
    return save(preferences);
}

int remove(const Request& request) {
    auto writable = forWriting(request);
    if (!writable) {
        return failure(writable.error().message);
    }
    engine::Preferences& preferences = writable->preferences;
    if (!preferences.has(request.key)) {
        return failure("no stored preference " + request.key);
    }
    preferences.remove(request.key);
    return save(preferences);
}

/// A key as the preferences file can hold it unchanged; an empty text when it is one.
std::string keyProblem(const std::string& key) {
    if (key.empty()) {
        return "a preference key cannot be empty";
    }
    return base::isValidUtf8(key) ? std::string() : "a preference key must be UTF-8 text";
}

/// Reads `set`'s VALUE as its KIND; an int that is not one, or a text that is not UTF-8, is a
/// usage error.
void readValue(Request& request) {
    if (request.kind == "text") {
        if (!base::isValidUtf8(request.text)) {
            throw CLI::ValidationError("a text preference must be UTF-8 text");
        }
        request.value = request.text;
        return;
    }
    const auto number = parseWholeNumber<std::int32_t>(request.text);
    if (!number) {
        throw CLI::ValidationError(
            "an int preference takes a whole number from -2147483648 to 2147483647, not '" + request.text +
            "'");
    }
    request.value = *number;
}

} // namespace

void addPrefsCommand(CommandLine& commandLine) {
    CLI::App* prefs =
        commandLine.root().add_subcommand("prefs", "Read and change the game's stored preferences");
    auto request = std::make_shared<Request>();
    auto subcommand = [&](const char* name, const char* description, int (*run)(const Request&)) {
        CLI::App* command = prefs->add_subcommand(name, description);
        addDataDirectoryOption(*command, request->dataDirectory);
        commandLine.setRun(*command, [request, run] { return run(*request); });
        return command;
    };
    const CLI::Validator validKey(keyProblem, "", "preference key");
    subcommand("list", "Print every key with its kind and value", list);
    subcommand("get", "Print one key's value", get)
        ->add_option("KEY", request->key, "the key")
        ->required()
        ->check(validKey);
    CLI::App* setCommand =
        subcommand("set", "Store a value (a text that starts with '-' goes after --)", set);
    setCommand->add_option("KEY", request->key, "the key")->required()->check(validKey);
    setCommand->add_option("KIND", request->kind, "int (32-bit) or text")
        ->required()
        ->check(CLI::IsMember({"int", "text"}));
    setCommand->add_option("VALUE", request->text, "the value")->required();
    setCommand->callback([request] { readValue(*request); });
    subcommand("delete", "Remove one key", remove)
        ->add_option("KEY", request->key, "the key")
        ->required()
        ->check(validKey);
}

} // namespace app
