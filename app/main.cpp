// purrvale: the game. With no mode option it opens the desktop window; `--screenshot FILE` draws
// offscreen, `--headless --script FILE` runs a harness script; `save show`, `prefs` and
// `settings` are tools for testers and support. Each command adds its own options to the one
// parser here.
#include "app/cli/command_line.h"
#include "app/cli/game_options.h"
#include "app/cli/prefs_command.h"
#include "app/cli/save_show.h"
#include "app/cli/settings_command.h"
#include "app/desktop/desktop.h"
#include "app/headless/demo_scene.h"
#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "base/data_directory.h"
#include "base/log.h"
#include "game/scenes/register_scenes.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int runHeadless(const app::GameOptions& options, const std::filesystem::path& dataDirectory) {
    app::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDirectory = dataDirectory;
    runtimeOptions.seed = options.seed;
    runtimeOptions.settingOverrides = options.settingOverrides;
    runtimeOptions.registerGame = [&](engine::World& world) {
        if (options.demo) {
            app::registerDemoScene(world);
        } else {
            game::registerScenes(world);
        }
    };
    auto runtime = app::Runtime::create(runtimeOptions);
    if (!runtime) {
        std::cerr << "purrvale: " << runtime.error().message << "\n";
        return 1;
    }
    app::ScriptHarness harness(**runtime, options.frameSeconds, std::cout);
    return harness.run(*options.script);
}

/// The terminal hears of warnings and errors (every line with --verbose); every line goes to the
/// log file in the data directory, which is known from here on.
void startLog(const app::GameOptions& options, const std::filesystem::path& dataDirectory) {
    base::Log::setStderrEcho(options.verbose ? base::Severity::info : base::Severity::warning);
    if (auto opened = base::Log::openFile(dataDirectory / "logs" / "purrvale.log"); !opened) {
        base::Log::write(opened.error().message + "; the log goes to the terminal only",
                         base::Severity::warning);
    }
}

int play(const app::GameOptions& options) {
    const auto dataDirectory = base::resolveDataDirectory(options.dataDirectory, app::dataFolderName);
    if (!dataDirectory) {
        std::cerr << "purrvale: data directory: " << dataDirectory.error().message << "\n";
        return 1;
    }
    startLog(options, *dataDirectory);
    if (options.mode == app::GameOptions::Mode::headless) {
        return runHeadless(options, *dataDirectory);
    }
    app::DesktopOptions desktop;
    desktop.dataDirectory = *dataDirectory;
    desktop.seed = options.seed;
    desktop.settingOverrides = options.settingOverrides;
    desktop.frames = options.frames;
    desktop.frameSeconds = options.frameSeconds;
    desktop.script = options.script;
    if (options.mode == app::GameOptions::Mode::screenshot) {
        return app::runScreenshot(desktop, options.screenshot);
    }
    return app::runDesktop(desktop);
}

} // namespace

int main(int argc, char** argv) {
    // The tools show only what needs a person; the game decides for itself once it starts.
    base::Log::setStderrEcho(base::Severity::warning);
    app::CommandLine commandLine;
    app::addGameOptions(commandLine, play);
    app::addSaveShowCommand(commandLine);
    app::addPrefsCommand(commandLine);
    app::addSettingsCommand(commandLine);
    return commandLine.run(std::vector<std::string>(argv + 1, argv + argc));
}
