#include "app/desktop/desktop.h"

#include "app/desktop/game_assets.h"
#include "app/headless/script_harness.h"
#include "base/files.h"
#include "base/log.h"
#include "base/picture.h"
#include "engine/frontend/frame_stats.h"
#include "engine/frontend/frontend.h"
#include "game/presentation/asset_ids.h"
#include "game/scenes/register_scenes.h"
#include "game/state/scene_index.h"

#include <chrono>
#include <fstream>
#include <iostream>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* const windowTitle = "Purrvale";

// Escape opens the game scene's quit dialog, and leads back from the "How to play" screen.
const std::vector<std::string> backControls{"InventoryName.QuitePanel", "HowToPlay.GoBack"};

/// Frame times of a run: every frame, and the frames during which the pointer is held (a drag).
struct FrameTimes {
    engine::frontend::FrameStats all;
    engine::frontend::FrameStats held;
    void add(double seconds, bool pointerHeld) {
        all.add(seconds);
        if (pointerHeld) {
            held.add(seconds);
        }
    }
    void log(const std::string& what) const {
        base::Log::write(what + ": " + all.summary());
        if (held.count() > 0) {
            base::Log::write(what + " while the pointer is held: " + held.summary());
        }
    }
};

/// The runtime with the game registered and no scene built yet: the front end first sets the
/// viewport, so the first scene's camera sees the window's shape.
std::unique_ptr<Runtime> makeRuntime(const DesktopOptions& options) {
    RuntimeOptions runtimeOptions;
    runtimeOptions.dataDirectory = options.dataDirectory;
    runtimeOptions.seed = options.seed;
    runtimeOptions.registerGame = game::registerScenes;
    runtimeOptions.firstScene = -1;
    auto runtime = Runtime::create(runtimeOptions);
    if (!runtime) {
        std::cerr << "purrvale: " << runtime.error().message << "\n";
        return nullptr;
    }
    return std::move(*runtime);
}

} // namespace

int runDesktop(const DesktopOptions& options) {
    std::unique_ptr<Runtime> runtime = makeRuntime(options);
    if (!runtime) {
        return 1;
    }
    engine::frontend::FrontendOptions frontendOptions;
    frontendOptions.title = windowTitle;
    frontendOptions.backControls = backControls;
    frontendOptions.iconSprite = game::asset::catSprite(1);
    auto frontend = engine::frontend::Frontend::create(runtime->world(), gameAssets(), frontendOptions);
    if (!frontend) {
        std::cerr << "purrvale: " << frontend.error().message
                  << " (for a picture without a display: purrvale --screenshot FILE --frames N)\n";
        return 1;
    }
    engine::World& world = runtime->world();
    world.startScene(game::sceneindex::start);
    FrameTimes intervals;
    FrameTimes work;
    Clock::time_point last = Clock::now();
    while ((*frontend)->pumpEvents() && !world.quitRequested()) {
        const Clock::time_point start = Clock::now();
        const double elapsed = std::chrono::duration<double>(start - last).count();
        last = start;
        runtime->frame(elapsed);
        (*frontend)->drawFrame();
        const bool held = world.pointer().held;
        work.add(secondsSince(start), held);
        intervals.add(elapsed, held);
        (*frontend)->present();
    }
    runtime->quit();
    intervals.log("frame interval");
    work.log("frame work (update and draw)");
    return 0;
}

int runScreenshot(const DesktopOptions& options, const std::filesystem::path& png) {
    std::unique_ptr<Runtime> runtime = makeRuntime(options);
    if (!runtime) {
        return 1;
    }
    engine::frontend::FrontendOptions frontendOptions;
    frontendOptions.offscreen = true;
    auto created = engine::frontend::Frontend::create(runtime->world(), gameAssets(), frontendOptions);
    if (!created) {
        std::cerr << "purrvale: " << created.error().message << "\n";
        return 1;
    }
    engine::frontend::Frontend& frontend = **created;
    engine::World& world = runtime->world();
    world.startScene(game::sceneindex::start);

    // Every frame is drawn as it ends, also the frames a script line runs.
    FrameTimes work;
    auto drawing = std::make_shared<bool>(true);
    auto frameStart = std::make_shared<Clock::time_point>(Clock::now());
    world.addPreFrameHook([frameStart] { *frameStart = Clock::now(); });
    world.addPostFrameHook([drawing, frameStart, &frontend, &world, &work] {
        if (*drawing) {
            frontend.drawFrame();
            work.add(secondsSince(*frameStart), world.pointer().held);
        }
    });
    ScriptHarness harness(*runtime, options.frameSeconds, std::cout);
    if (options.script) {
        std::ifstream in(*options.script);
        if (!in) {
            std::cerr << options.script->string() << ": cannot open the script\n";
            return 2;
        }
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (const std::string error = harness.runLine(line); !error.empty()) {
                std::cerr << options.script->string() << ":" << number << ": " << error << "\n";
                return 2;
            }
            if (runtime->finished()) {
                std::cerr << options.script->string() << ":" << number
                          << ": the game quit before the screenshot\n";
                return 2;
            }
        }
    }
    for (long i = 0; i < options.frames && !world.quitRequested(); ++i) {
        runtime->frame(options.frameSeconds);
    }
    auto picture = frontend.readPixels();
    *drawing = false;
    runtime->quit();
    work.log("frame work (update and draw, software renderer)");
    if (!picture) {
        std::cerr << "purrvale: " << picture.error().message << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> bytes = base::encodePng(*picture);
    if (auto written = base::writeFileAtomically(png, bytes); !written) {
        std::cerr << "purrvale: the screenshot is not written: " << written.error().message << "\n";
        return 1;
    }
    return 0;
}

} // namespace app
