/*
 * Turns the words typed for the root command into one GameOptions and hands it to `play`. The
 * option callbacks fill a shared GameOptions during parsing, the root callback then has
 * `checkModes` judge the finished result, and the function given to `setRun` passes it on. Rules
 * between two named options are stated with CLI11's `needs` and `excludes`; rules that depend on
 * the resulting mode wait for `checkModes`.
 */
#include "app/cli/game_options.h"

#include <memory>

namespace app {
namespace {

constexpr const char* screenshotGroup = "Screenshot (drawn offscreen, no display needed)";
constexpr const char* headlessGroup = "Headless (no window; harness commands one a line)";
constexpr const char* commonGroup = "Common";

/// What CLI11's needs and excludes cannot say: the headless run is a script, and the window runs
/// neither a script nor fixed frame times.
void checkModes(const CLI::App& root, const GameOptions& options) {
    // CLI11 calls the root's callback even when a subcommand was named, so without this return the
    // mode rules would also be applied to tool commands.
    if (!root.get_subcommands().empty()) {
        return; // the subcommand runs instead; CommandLine reports game options given to it
    }
    const bool stepped = options.mode != GameOptions::Mode::window;
    if (options.mode == GameOptions::Mode::headless && !options.script) {
        throw CLI::ValidationError("--headless needs --script FILE");
    }
    if (!stepped && options.script) {
        throw CLI::ValidationError("--script needs --screenshot or --headless");
    }
    // The count is asked, not the value: frameSeconds starts at 1/60, so the value alone cannot
    // tell whether the option was given.
    if (!stepped && root.get_option("--frame-time")->count() > 0) {
        throw CLI::ValidationError(
            "--frame-time needs --screenshot or --headless (the window runs in real time)");
    }
}

} // namespace

void addGameOptions(CommandLine& commandLine, std::function<int(const GameOptions&)> play) {
    CLI::App& root = commandLine.root();
    // Parsing starts after this function has returned. The callbacks share ownership, which also
    // keeps alive the fields that CLI11 holds by plain reference, such as `demo` and `verbose`.
    auto options = std::make_shared<GameOptions>();
    root.description("Purrvale, a casual merge game. With no options it opens the game's window.");

    CLI::Option* screenshot = root.add_option_function<std::string>(
                                      "--screenshot",
                                      [options](const std::string& file) {
                                          options->mode = GameOptions::Mode::screenshot;
                                          options->screenshot = file;
                                      },
                                      "draw the game offscreen and write the last frame as a PNG")
                                  ->type_name("FILE")
                                  ->group(screenshotGroup);
    addCheckedOption(
        root, "--frames", "a whole number of 1 or more",
        [options](const std::string& text) {
            const auto frames = parseWholeNumber<long>(text);
            // Text that is no number becomes 0, which the range test below refuses, so "abc" and
            // "0" end in the same usage error.
            options->frames = frames.value_or(0);
            return options->frames >= 1;
        },
        "frames drawn after the script (default 1)")
        ->type_name("N")
        ->group(screenshotGroup)
        ->needs(screenshot);
    // Both this flag and --screenshot write `mode`. Excluding the pair makes it a usage error;
    // otherwise one would silently overwrite the other.
    CLI::Option* headless = root.add_flag_callback(
                                    "--headless", [options] { options->mode = GameOptions::Mode::headless; },
                                    "run without a window, a frame at a time")
                                ->group(headlessGroup)
                                ->excludes(screenshot);
    root.add_option_function<std::string>(
            "--script", [options](const std::string& file) { options->script = file; },
            "harness commands to run (screenshot: before the frames)")
        ->type_name("FILE")
        ->group(headlessGroup);
    root.add_flag("--demo", options->demo, "the runtime's demo scene instead of the game")
        ->group(headlessGroup)
        ->needs(headless);

    addDataDirectoryOption(root, options->dataDirectory)->group(commonGroup);
    addSettingOverrideOption(root, options->settingOverrides)->group(commonGroup);
    addCheckedOption(
        root, "--seed", "a whole number",
        [options](const std::string& text) {
            // Success is judged by has_value, so 0 is a valid seed; "-1" and numbers above 64 bits
            // are refused.
            options->seed = parseWholeNumber<std::uint64_t>(text);
            return options->seed.has_value();
        },
        "seed of the game's random numbers, for repeatable runs")
        ->type_name("N")
        ->group(commonGroup);
    addCheckedOption(
        root, "--frame-time", "seconds between 0 and 1",
        [options](const std::string& text) {
            // The 0 that stands for unreadable text lies just outside the accepted range, while 1
            // is still inside it.
            options->frameSeconds = parseDecimal(text).value_or(0);
            return options->frameSeconds > 0 && options->frameSeconds <= 1;
        },
        "game time per frame with --screenshot or --headless (default 1/60)")
        ->type_name("S")
        ->group(commonGroup);
    root.add_flag("--verbose", options->verbose,
                  "show every log line on stderr, not only warnings and errors")
        ->group(commonGroup);

    // Runs once the options are stored, so `--script F --headless` and `--headless --script F` are
    // judged alike.
    root.callback([&root, options] { checkModes(root, *options); });
    commandLine.setRun(root, [options, play = std::move(play)] { return play(*options); });
}

} // namespace app
