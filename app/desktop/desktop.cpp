#include "app/desktop/desktop.h"

#include "app/desktop/ad_overlay.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/game_assets.h"
#include "app/desktop/player_options.h"
#include "app/headless/script_harness.h"
#include "base/files.h"
#include "base/log.h"
#include "base/picture.h"
#include "engine/frontend/frame_stats.h"
#include "engine/frontend/frontend.h"
#include "engine/frontend/system_browser.h"
#include "game/presentation/asset_ids.h"
#include "game/scenes/register_scenes.h"
#include "game/state/scene_index.h"

#include <chrono>
#include <iostream>

#ifdef __EMSCRIPTEN__
#include <cstdint>
#include <emscripten.h>

// clang-format off
EM_JS(void, setPageFrameWork, (double frames, double medianMs, double p99Ms, double worstMs), {
    Module.purrvaleFrameWork = { frames: frames, medianMs: medianMs, p99Ms: p99Ms, worstMs: worstMs };
});
EM_JS(void, setPageTyping, (bool on), {
    if (Module.purrvaleTyping) Module.purrvaleTyping(on);
});
// clang-format on
#endif

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* const windowTitle = "Purrvale";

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

/// Draws and shows every frame the world runs, as it ends (also the frames a script line runs),
/// and times each frame's work. Its hooks end with it: keep it shorter-lived than the front end.
class FrameDrawer {
public:
    FrameDrawer(engine::World& world, engine::frontend::Frontend& frontend)
        : m_startHook(world.addPreFrameHook([this] { m_start = Clock::now(); })),
          m_drawHook(world.addPostFrameHook([this, &world, &frontend] {
              frontend.drawFrame();
              m_work.add(secondsSince(m_start), world.pointer().held);
              frontend.present();
          })) {}
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    /// Update and draw, without the wait for the display.
    const FrameTimes& work() const { return m_work; }

private:
    Clock::time_point m_start = Clock::now();
    FrameTimes m_work;
    engine::Subscription m_startHook;
    engine::Subscription m_drawHook;
};

/// The runtime with the game registered and no scene built yet: the front end first sets the
/// viewport, so the first scene's camera sees the window's shape.
std::unique_ptr<Runtime> makeRuntime(const DesktopOptions& options) {
    RuntimeOptions runtimeOptions;
    runtimeOptions.dataDirectory = options.dataDirectory;
    runtimeOptions.seed = options.seed;
    runtimeOptions.settingOverrides = options.settingOverrides;
    runtimeOptions.registerGame = game::registerScenes;
    runtimeOptions.firstScene = -1;
    runtimeOptions.socialFrontEnd = [](engine::World& world) {
        return SocialFrontEnd{std::make_unique<LoginDialog>(world),
                              std::make_unique<ClipboardShareSheet>(world)};
    };
    auto runtime = Runtime::create(runtimeOptions);
    if (!runtime) {
        std::cerr << "purrvale: " << runtime.error().message << "\n";
        return nullptr;
    }
    return std::move(*runtime);
}

/// The overlay that shows the stand-in ads, when the runtime has them. Keep it shorter-lived
/// than the runtime.
std::optional<AdOverlay> adOverlay(Runtime& runtime) {
    auto* stage = runtime.world().findService<platform::AdStage>();
    return stage == nullptr ? std::nullopt : std::optional<AdOverlay>(std::in_place, runtime.world(), *stage);
}

/// Plays the options' script, if any, through the harness: 0, or 2 once it said why it stopped.
int playScript(Runtime& runtime, const DesktopOptions& options) {
    if (!options.script) {
        return 0;
    }
    ScriptHarness harness(runtime, options.frameSeconds, std::cout);
    return harness.play(*options.script);
}

} // namespace

#ifdef __EMSCRIPTEN__
namespace {

/// What the page's game holds between the browser's frames: the browser calls back once per
/// frame, and nothing on the stack of the call that started the game lives that long.
struct PageGame {
    PageGame(std::unique_ptr<Runtime> playing, std::unique_ptr<engine::frontend::Frontend> drawing)
        : runtime(std::move(playing)), frontend(std::move(drawing)), playerOptions(runtime->dataDirectory()),
          overlay(adOverlay(*runtime)), drawer(runtime->world(), *frontend),
          keeping(runtime->world().addPostFrameHook([this] {
              playerOptions.keep(*frontend);
              followTyping();
          })) {}

    /// A phone shows its keyboard only for a field of the page: the page's script gives it the
    /// focus while a text input of the game has it (web_page.js).
    void followTyping() {
        if (frontend->wantsText() == typing) {
            return;
        }
        typing = !typing;
        setPageTyping(typing);
    }

    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<engine::frontend::Frontend> frontend;
    PlayerOptionsKeeper playerOptions;
    std::optional<AdOverlay> overlay;
    FrameDrawer drawer;
    engine::Subscription keeping;
    Clock::time_point last = Clock::now();
    bool drawn = false;
    bool visible = true;
    bool typing = false;
};

/// The page's game, for the calls of the page's own script between frames.
PageGame* s_page = nullptr;

/// The data directory's files reach the browser's storage (IndexedDB) only when asked (by the
/// page's script, web_page.js): asked where the desktop's files reach the disk, after each file
/// put in place, on the thread that wrote it.
void flushToBrowserStorage() {
    MAIN_THREAD_ASYNC_EM_ASM(if (Module.purrvaleFlush) Module.purrvaleFlush(false););
}

/// Every file, the log too, to the browser's storage now: the page may go before its next turn.
void flushAllToBrowserStorage() {
    EM_ASM(if (Module.purrvaleFlush) Module.purrvaleFlush(true););
}

} // namespace

/// A hidden page (another tab or app, the phone locked, a reload, a closed tab) runs no more
/// frames, and may never again: the game loses the focus here and then, which settles its saves
/// as on the desktop, and its files go to the browser's storage before the page can go. The page
/// calls it at each visibility change and at its hide (which a closing tab sends first).
extern "C" EMSCRIPTEN_KEEPALIVE void purrvale_page_visible(int visible) {
    PageGame* page = s_page;
    if (page == nullptr || page->runtime->finished() || page->visible == (visible != 0)) {
        return;
    }
    page->visible = visible != 0;
    page->runtime->world().notifyFocus(page->visible);
    if (!page->visible) {
        page->playerOptions.keep(*page->frontend, true);
        flushAllToBrowserStorage();
    }
}

/// A character a phone's keyboard typed into the page's field (web_page.js).
extern "C" EMSCRIPTEN_KEEPALIVE void purrvale_page_typed(int codePoint) {
    if (s_page != nullptr && codePoint >= 0) {
        s_page->frontend->typeFromScreenKeyboard(static_cast<std::uint32_t>(codePoint));
    }
}

namespace {

void pageFrame(void* argument) {
    auto* page = static_cast<PageGame*>(argument);
    engine::World& world = page->runtime->world();
    if (page->runtime->finished() || !page->frontend->pumpEvents() || world.quitRequested()) {
        page->playerOptions.keep(*page->frontend, true);
        page->runtime->quit();
        flushAllToBrowserStorage();
        emscripten_cancel_main_loop();
        return;
    }
    const Clock::time_point start = Clock::now();
    const double elapsed = std::chrono::duration<double>(start - page->last).count();
    page->last = start;
    page->runtime->frame(elapsed);
    if (!page->drawn) {
        // Where the page's load ends for a player, and for the load benchmark (bench/web).
        page->drawn = true;
        EM_ASM(performance.mark("purrvale-first-frame"));
    }
}

} // namespace

/// Puts the work of the frames so far (update and draw, as the desktop logs it) in
/// Module.purrvaleFrameWork, for whoever reads the page's figures (bench/web/run.mjs).
extern "C" EMSCRIPTEN_KEEPALIVE void purrvaleReportFrameWork() {
    if (s_page == nullptr) {
        return;
    }
    const engine::frontend::FrameStats& work = s_page->drawer.work().all;
    setPageFrameWork(static_cast<double>(work.count()), work.median() * 1000, work.percentile(0.99) * 1000,
                     work.worst() * 1000);
}
#endif

int runDesktop(const DesktopOptions& options) {
    std::unique_ptr<Runtime> runtime = makeRuntime(options);
    if (!runtime) {
        return 1;
    }
    PlayerOptionsKeeper playerOptions(runtime->dataDirectory());
    engine::frontend::FrontendOptions frontendOptions = gameFrontendOptions();
    frontendOptions.title = windowTitle;
    frontendOptions.iconSprite = game::asset::catSprite(1);
    frontendOptions.placement = playerOptions.placement();
    auto frontend = engine::frontend::Frontend::create(runtime->world(), gameAssets(), frontendOptions);
    if (!frontend) {
        std::cerr << "purrvale: " << frontend.error().message
                  << " (for a picture without a display: purrvale --screenshot FILE --frames N)\n";
        return 1;
    }
    (*frontend)->soundMix() = playerOptions.soundMix();
    runtime->setBrowser(std::make_unique<engine::frontend::SystemBrowser>());
#ifdef __EMSCRIPTEN__
    // The page's game lives as long as the page: the browser drives its frames from here on.
    auto* page = new PageGame(std::move(runtime), std::move(*frontend));
    base::setReplacedFileListener(flushToBrowserStorage);
    s_page = page;
    // Functions, not arrows: the preprocessor spaces the "=>" of an EM_ASM apart.
    EM_ASM({
        const visible = function(shown) {
            Module._purrvale_page_visible(shown);
        };
        document.addEventListener(
            "visibilitychange", function() { visible(!document.hidden); });
        window.addEventListener(
            "pagehide", function() { visible(0); });
        window.addEventListener(
            "pageshow", function() { visible(!document.hidden); });
    });
    page->runtime->world().startScene(game::sceneindex::start);
    if (pageGameStarted != nullptr) {
        pageGameStarted(*page->runtime, *page->frontend);
    }
    emscripten_set_main_loop_arg(pageFrame, page, 0, 1);
    return 0;
#else
    engine::World& world = runtime->world();
    const std::optional<AdOverlay> overlay = adOverlay(*runtime);
    world.startScene(game::sceneindex::start);
    FrameTimes intervals;
    FrameTimes work;
    {
        FrameDrawer drawer(world, **frontend);
        const engine::Subscription keeping =
            world.addPostFrameHook([&playerOptions, &frontend] { playerOptions.keep(**frontend); });
        if (const int code = playScript(*runtime, options); code != 0) {
            return code;
        }
        Clock::time_point last = Clock::now();
        while (!runtime->finished() && (*frontend)->pumpEvents() && !world.quitRequested()) {
            const Clock::time_point start = Clock::now();
            const double elapsed = std::chrono::duration<double>(start - last).count();
            last = start;
            runtime->frame(elapsed);
            intervals.add(elapsed, world.pointer().held);
        }
        work = drawer.work();
        playerOptions.keep(**frontend, true);
    }
    runtime->quit();
    intervals.log("frame interval");
    work.log("frame work (update and draw)");
    return 0;
#endif
}

int runScreenshot(const DesktopOptions& options, const std::filesystem::path& png) {
    std::unique_ptr<Runtime> runtime = makeRuntime(options);
    if (!runtime) {
        return 1;
    }
    engine::frontend::FrontendOptions frontendOptions = gameFrontendOptions();
    frontendOptions.offscreen = true;
    auto created = engine::frontend::Frontend::create(runtime->world(), gameAssets(), frontendOptions);
    if (!created) {
        std::cerr << "purrvale: " << created.error().message << "\n";
        return 1;
    }
    engine::frontend::Frontend& frontend = **created;
    // The picture shows the player's sound options; a screenshot never changes them.
    frontend.soundMix() = PlayerOptionsKeeper(runtime->dataDirectory()).soundMix();
    engine::World& world = runtime->world();
    const std::optional<AdOverlay> overlay = adOverlay(*runtime);
    world.startScene(game::sceneindex::start);
    base::Result<base::Texture> picture = base::Error{"no frame was drawn"};
    FrameTimes work;
    {
        FrameDrawer drawer(world, frontend);
        if (const int code = playScript(*runtime, options); code != 0) {
            return code;
        }
        if (options.script && runtime->finished()) {
            std::cerr << options.script->string()
                      << ": the game quit during the script, before the screenshot\n";
            return 2;
        }
        for (long i = 0; i < options.frames && !world.quitRequested(); ++i) {
            runtime->frame(options.frameSeconds);
        }
        picture = frontend.readPixels();
        work = drawer.work();
    }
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
