/*
 * Prints the settings the game would start with, by loading them from the same three sources: the
 * built-in definitions, settings.json in the data directory and the --set overrides. Parsing fills
 * a shared Request, which `print` reads afterwards.
 */
#include "app/cli/settings_command.h"

#include "app/runtime/runtime.h"
#include "base/data_directory.h"
#include "engine/storage/settings.h"
#include "game/state/settings_keys.h"

#include <iostream>
#include <memory>

namespace app {
namespace {

struct Request {
    std::optional<std::filesystem::path> dataDirectory;
    std::vector<std::string> overrides;
};

int print(const Request& request) {
    const auto folder = base::chooseDataDirectory(request.dataDirectory, dataFolderName);
    if (!folder) {
        std::cerr << "purrvale: data directory: " << folder.error().message << "\n";
        return 1;
    }
    // Loading finishes before the first line is printed, so a refused setting gives a reason on
    // stderr and no partial list on stdout.
    const auto settings =
        engine::Settings::load(game::gameSettings(), *folder / engine::Settings::fileName, request.overrides);
    if (!settings) {
        std::cerr << "purrvale: settings: " << settings.error().message << "\n";
        return 1;
    }
    for (const std::string& line : settings->lines()) {
        std::cout << line << '\n';
    }
    return 0;
}

} // namespace

void addSettingsCommand(CommandLine& commandLine) {
    CLI::App* command = commandLine.root().add_subcommand(
        "settings", "Print the game's settings as it would start with them, and where each comes from");
    // Shared with the run function, because the options write into it after this function has
    // returned.
    auto request = std::make_shared<Request>();
    addDataDirectoryOption(*command, request->dataDirectory);
    addSettingOverrideOption(*command, request->overrides);
    commandLine.setRun(*command, [request] { return print(*request); });
}

} // namespace app
