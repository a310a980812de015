// purrvale: the game. With no mode flag it opens the desktop window; `--headless --script FILE`
// runs a harness script; `save show` and `prefs` are tools for testers and support.
#include "app/cli/prefs_command.h"
#include "app/cli/save_show.h"
#include "app/desktop/desktop.h"
#include "app/headless/demo_scene.h"
#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "base/log.h"
#include "game/scenes/register_scenes.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
    bool headless = false;
    bool demo = false;
    std::optional<std::string> script;
    std::optional<std::string> screenshot;
    long frames = 1;
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    double frameSeconds = 1.0 / 60.0;
};

constexpr const char* usage =
    "usage: purrvale [--data-dir DIR] [--seed N]\n"
    "       purrvale --screenshot FILE [--frames N] [--script FILE] [--data-dir DIR] [--seed N] "
    "[--frame-time S]\n"
    "       purrvale --headless --script FILE [--demo] [--data-dir DIR] [--seed N] [--frame-time S]\n"
    "       purrvale save show FILE\n"
    "       purrvale prefs list|get KEY|set KEY int|text VALUE|delete KEY [--data-dir DIR]\n";

std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--demo") {
            options.demo = true;
        } else if (a == "--screenshot" || a == "--frames") {
            const auto v = value();
            if (!v) {
                return a + " needs a value";
            }
            if (a == "--screenshot") {
                options.screenshot = *v;
            } else {
                const auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), options.frames);
                if (ec != std::errc() || p != v->data() + v->size() || options.frames < 1) {
                    return "--frames takes a whole number of 1 or more, not '" + *v + "'";
                }
            }
        } else if (a == "--script" || a == "--data-dir" || a == "--seed" || a == "--frame-time") {
            const auto v = value();
            if (!v) {
                return a + " needs a value";
            }
            if (a == "--script") {
                options.script = *v;
            } else if (a == "--data-dir") {
                options.dataDirectory = *v;
            } else if (a == "--seed") {
                std::uint64_t seed = 0;
                const auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), seed);
                if (ec != std::errc() || p != v->data() + v->size()) {
                    return "--seed takes a whole number, not '" + *v + "'";
                }
                options.seed = seed;
            } else {
                char* end = nullptr;
                options.frameSeconds = std::strtod(v->c_str(), &end);
                if (end == v->c_str() || *end != '\0' ||
                    !(options.frameSeconds > 0 && options.frameSeconds <= 1)) {
                    return "--frame-time takes seconds between 0 and 1, not '" + *v + "'";
                }
            }
        } else {
            return "unknown argument '" + a + "'";
        }
    }
    if (options.headless && !options.script) {
        return "--headless needs --script FILE";
    }
    return std::nullopt;
}

int runHeadless(const Options& options) {
    app::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDirectory = options.dataDirectory;
    runtimeOptions.seed = options.seed;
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "save" && args[1] == "show") {
        return app::runSaveShow(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (!args.empty() && args[0] == "prefs") {
        return app::runPrefsCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return 0;
    }
    Options options;
    if (auto error = parseOptions(args, options)) {
        std::cerr << "purrvale: " << *error << "\n" << usage;
        return 2;
    }
    if (options.headless) {
        base::Log::setEchoToStderr(false);
        return runHeadless(options);
    }
    app::DesktopOptions desktop;
    desktop.dataDirectory = options.dataDirectory;
    desktop.seed = options.seed;
    desktop.frames = options.frames;
    desktop.frameSeconds = options.frameSeconds;
    if (options.script) {
        desktop.script = *options.script;
    }
    if (options.screenshot) {
        return app::runScreenshot(desktop, *options.screenshot);
    }
    return app::runDesktop(desktop);
}
