/*
 * Checks the desktop game by sampling the pixels it draws and by feeding SDL events to its window.
 * Board pictures are compared with no stored image: the camera gives the points where cats, wood
 * and background must show, and each sampled colour is tested against a range. Windows open on a
 * private X server or on SDL's dummy drivers, where placements are exact. In the Window fixture,
 * tests queue events and then step through pump, frame, draw and present, so an event takes effect
 * at the next step. The runtime has to quit while its front end still exists.
 */
#include "app/desktop/desktop.h"
#include "app/desktop/game_assets.h"
#include "app/desktop/player_options.h"
#include "app/headless/script_harness.h"
#include "base/files.h"
#include "base/picture.h"
#include "engine/core/camera.h"
#include "engine/core/game_object.h"
#include "engine/frontend/frontend.h"
#include "engine/frontend/ui_layout.h"
#include "engine/storage/preferences.h"
#include "game/account/login_gate.h"
#include "game/presentation/music_selector.h"
#include "game/scenes/register_scenes.h"
#include "game/state/scene_index.h"
#include "game/state/settings_keys.h"
#include "tests/app/desktop/xvfb_display.h"
#include "tests/support/temp_folder.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

// The X and D-Bus client libraries SDL starts for a window keep a few allocations for the life of
// the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its name, hence the C linkage, and reads one rule per
    // line. A `leak:` rule hides a leak when its text matches a module, function or source file in
    // the allocation's stack, so the library has to be still loaded when leaks are reported.
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libXi.so\nleak:libXcursor.so\n"
           "leak:libXrandr.so\nleak:libXext.so\nleak:libXss.so\nleak:libXinerama.so\nleak:libXfixes.so\n";
}

// SDL loads the X and GL libraries itself and unloads them when its video ends, which would hide who
// made their allocations; keeping them loaded lets the suppressions above name them.
void keepXLibrariesLoaded() {
    // RTLD_NODELETE keeps a library mapped even after SDL closes its own handle. A library this
    // machine lacks gives a null result, which is ignored, so the list may name more than a system
    // has.
    for (const char* library : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                                "libXi.so.6", "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3",
                                "libX11-xcb.so.1", "libGLX_mesa.so.0", "libd3d12.so"}) {
        ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
    // The window's GL visual loads Mesa's software driver from the GL library's own folder.
    link_map* gl = nullptr;
    // The link map tells which file the loader really chose. If that is
    // /usr/lib/x86_64-linux-gnu/libGL.so.1, the driver is looked for at
    // /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so; if there is no GL library, this step is left
    // out.
    if (void* handle = ::dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        handle != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &gl) == 0 && gl != nullptr) {
        const auto driver = std::filesystem::path(gl->l_name).parent_path() / "dri" / "swrast_dri.so";
        ::dlopen(driver.c_str(), RTLD_NOW | RTLD_NODELETE);
    }
}

namespace app::test {
namespace {

namespace sceneindex = game::sceneindex;

using testsupport::TempFolder;

// Plain ints, so that channels can be subtracted below zero and -1 can stand for a point outside
// the picture.
struct Rgb {
    int r, g, b;
};

// Reads the pixel that holds a screen point. A point outside the picture gives -1 in all three
// channels, which none of the colour tests below accepts, so a wrong point fails the test and does
// not read beyond the buffer.
Rgb pixel(const base::Texture& picture, engine::Vec2 at) {
    const int x = static_cast<int>(at.x);
    const int y = static_cast<int>(at.y);
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return {-1, -1, -1};
    }
    // Rows follow each other without padding, four bytes to a pixel: in a picture 540 wide, pixel
    // (3, 2) starts at (2 * 540 + 3) * 4 = 4332. The widening comes before the multiplication, so
    // the product cannot overflow an int.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                           static_cast<std::size_t>(x)) *
                          4;
    return {picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]};
}

// Orange fur or a pink nose: red well above blue. The tiles' wood: a mid brown. The background is
// a pale peach, far lighter in blue than either.
bool looksLikeCat(Rgb c) {
    // (240, 150, 80) passes with a gap of 160 between red and blue; a pale (250, 220, 190) fails,
    // as its gap of 60 has to be exceeded.
    return c.r > 200 && c.r - c.b > 60;
}
bool looksLikeWood(Rgb c) {
    // (150, 100, 60) passes with steps of 50 and 40. The two steps keep out greys, and the bounds
    // on red keep out dark outlines and bright fur.
    return c.r > 100 && c.r < 215 && c.r - c.g > 30 && c.g - c.b > 25;
}
bool looksLikeBackground(Rgb c) {
    // Red and blue must both be high, so orange with a blue of 80 fails.
    return c.r > 220 && c.b > 160;
}

/// Where the default board's 12 cats and their tiles are on screen, through the main camera.
struct BoardPoints {
    // Each point carries the name of its cell, such as "(2, 4)", for the failure messages.
    std::vector<std::pair<engine::Vec2, std::string>> cats;
    std::vector<std::pair<engine::Vec2, std::string>> tiles;
    engine::Vec2 outside;
};

// Turns the board's cells into screen points. Cells lie two world units apart: x of 0, 2 and 4
// with y of 0, 2, 4 and 6 makes 12. Without a camera the lists stay empty, which expectCatsOnTiles
// then reports by their size.
BoardPoints boardPoints(const engine::World& world) {
    BoardPoints points;
    const engine::Camera* camera = world.mainCamera();
    EXPECT_NE(camera, nullptr);
    if (camera == nullptr) {
        return points;
    }
    for (int x = 0; x <= 4; x += 2) {
        for (int y = 0; y <= 6; y += 2) {
            const std::string cell = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            const auto fx = static_cast<float>(x);
            const auto fy = static_cast<float>(y);
            // Just above the cat's centre (its forehead), and the tile's front below the cat.
            points.cats.emplace_back(camera->worldToScreen({fx, fy + 0.3f}), cell);
            // For cell (2, 4) the cat is sampled at (2, 4.3) and its tile at (2, 2.85) in world
            // units.
            points.tiles.emplace_back(camera->worldToScreen({fx, fy - 1.15f}), cell);
        }
    }
    const engine::Vec3 centre = camera->object().position();
    // The left edge of the view is half a width from the camera; 0.3 units further in is beside
    // the board but still in the picture.
    points.outside = camera->worldToScreen({centre.x - camera->halfWidth() + 0.3f, centre.y});
    return points;
}

// Samples one picture at the given points, which must have been computed for a view of the same
// size. The size check comes first because a loop over an empty list would pass without looking at
// a pixel.
void expectCatsOnTiles(const base::Texture& picture, const BoardPoints& points) {
    ASSERT_EQ(points.cats.size(), 12u);
    for (const auto& [at, cell] : points.cats) {
        const Rgb c = pixel(picture, at);
        EXPECT_TRUE(looksLikeCat(c)) << "cat of cell " << cell << " at " << at.x << "," << at.y << ": " << c.r
                                     << " " << c.g << " " << c.b;
    }
    for (const auto& [at, cell] : points.tiles) {
        const Rgb c = pixel(picture, at);
        EXPECT_TRUE(looksLikeWood(c)) << "tile of cell " << cell << ": " << c.r << " " << c.g << " " << c.b;
    }
    const Rgb c = pixel(picture, points.outside);
    EXPECT_TRUE(looksLikeBackground(c)) << "beside the board: " << c.r << " " << c.g << " " << c.b;
}

// Builds the game with a fixed seed and no window. The callers start the first scene themselves,
// after a front end has been created over the world, which is why firstScene is -1 here. On
// failure the result is null.
std::unique_ptr<Runtime> gameRuntime(const std::filesystem::path& dataDirectory) {
    RuntimeOptions options;
    options.dataDirectory = dataDirectory;
    options.seed = 7;
    options.settingDeclarations = game::gameSettings();
    options.registerGame = game::registerScenes;
    options.firstScene = -1;
    auto runtime = Runtime::create(options);
    EXPECT_TRUE(runtime.ok());
    return runtime ? std::move(*runtime) : nullptr;
}

// The in-process half of the test below presses the same control by a line of its own, so a change
// of control has to be made in both places.
constexpr const char* playScript = "control BGSound.Playskipp\nframes 40\n";

TEST(Screenshot, TheBoardPictureShowsTwelveCatsOnTheirTilesWhereTheCameraPutsThem) {
    // The same script twice: in process (for the camera) and through the screenshot command.
    TempFolder dir;
    auto runtime = gameRuntime(dir.path() / "inside");
    engine::frontend::FrontendOptions offscreen;
    offscreen.offscreen = true;
    auto frontend = engine::frontend::Frontend::create(runtime->world(), gameAssets(), offscreen);
    ASSERT_TRUE(frontend.ok()) << frontend.error().message;
    runtime->world().startScene(sceneindex::start);
    // The harness is given the runtime alone, so this hook is what draws each frame. It refers to
    // the local front end, which therefore has to exist for as long as the hook can run.
    const engine::Subscription drawing = runtime->world().addPostFrameHook([&] { (*frontend)->drawFrame(); });
    std::ostringstream out;
    ScriptHarness harness(*runtime, 1.0 / 60.0, out);
    for (const char* line : {"control BGSound.Playskipp", "frames 41"}) {
        ASSERT_EQ(harness.runLine(line), "");
    }
    ASSERT_EQ(runtime->world().activeSceneIndex(), sceneindex::game);
    const BoardPoints points = boardPoints(runtime->world());
    auto inside = (*frontend)->readPixels();
    runtime->quit(); // its last post-frame hooks run now, while the front end is still there
    // The pixels were read before the quit but are checked after it, so a failed read does not
    // leave the test before the runtime has ended.
    ASSERT_TRUE(inside.ok());
    expectCatsOnTiles(*inside, points);

    DesktopOptions options;
    // A folder of its own keeps this run from starting on anything the first one saved; the seed
    // is the one gameRuntime uses.
    options.dataDirectory = dir.path() / "command";
    options.seed = 7;
    options.script = dir.path() / "play.script";
    std::ofstream(*options.script) << playScript;
    const auto png = dir.path() / "board.png";
    ASSERT_EQ(runScreenshot(options, png), 0);
    auto bytes = base::readWholeFile(png);
    ASSERT_TRUE(bytes.ok());
    auto picture = base::decodePicture(*bytes);
    ASSERT_TRUE(picture.ok());
    // The points come from the in-process view, so they mean the same places here only if this
    // picture has that size.
    EXPECT_EQ(picture->width, 540);
    EXPECT_EQ(picture->height, 960);
    expectCatsOnTiles(*picture, points);
}

/// Runs one mode of the desktop driver; its exit code and what it wrote to stderr.
std::pair<int, std::string> runCapturingErrors(const std::function<int()>& mode) {
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one capture of stderr at a time, so `mode` must not start another.
    const int code = mode();
    return {code, ::testing::internal::GetCapturedStderr()};
}

TEST(Screenshot, AScriptThatCannotRunStopsItWithExitTwoAndItsPlaceAndNoPicture) {
    TempFolder dir;
    // Returns the path it wrote, so the table below can create each script in the same place that
    // names it.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name) << text;
        return dir.path() / name;
    };
    // Lines count from 1: `teleport` is on the second line of its script, hence "bad.script:2". A
    // game that quits is reported for the script as a whole, and the last case gives the folder
    // itself as the script.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {write("bad.script", "frames 1\nteleport 1 2\n"), "bad.script:2: unknown command 'teleport'"},
        {write("missing.script", "load 99\n"), "missing.script:1: load: no scene with build index 99"},
        {write("quit.script", "frames 1\nquit\n"), "quit.script: the game quit during the script"},
        {dir.path(), dir.path().string() + ": is a folder, not a script file"},
    };
    for (const auto& [script, expected] : cases) {
        DesktopOptions options;
        options.dataDirectory = dir.path() / "data";
        options.script = script;
        // The cases share this path, so a picture written by one of them would be noticed at once.
        const auto png = dir.path() / "shot.png";
        const auto [code, errors] = runCapturingErrors([&] { return runScreenshot(options, png); });
        EXPECT_EQ(code, 2) << script;
        EXPECT_NE(errors.find(expected), std::string::npos) << "expected '" << expected << "' in: " << errors;
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

/// The game's window on a private X server, with a script for it to play.
class WindowScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without an X server
        // shows skipped tests, not failed ones.
        if (!m_display.ok()) {
            GTEST_SKIP() << "no X server could be started for the window tests: " << m_display.failure();
        }
        // Has to come before runDesktop opens its window, so the libraries are already pinned when
        // SDL loads and later closes them.
        keepXLibrariesLoaded();
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1); // the window's sound without the machine's devices
        m_options.dataDirectory = m_dir.path();
        m_options.script = m_dir.path() / "play.script";
    }

    XvfbDisplay m_display;
    TempFolder m_dir;
    DesktopOptions m_options;
};

TEST_F(WindowScript, TheWindowPlaysItsScriptFirstAndAScriptThatQuitsClosesIt) {
    std::ofstream(*m_options.script) << "pref set visits int 3\nframes 2\nquit\n";
    EXPECT_EQ(runDesktop(m_options), 0);
    // The file is opened anew after the window has closed, so this shows that the value was saved
    // and not merely set.
    EXPECT_EQ(engine::Preferences::open(m_dir.path() / "prefs.json").getInt("visits"), 3);
}

TEST_F(WindowScript, TheWindowStopsOnAScriptLineItCannotRun) {
    // The first line is valid, which shows that the reported place is that of the failing line and
    // not the start of the script.
    std::ofstream(*m_options.script) << "frames 1\nload 99\n";
    const auto [code, errors] = runCapturingErrors([&] { return runDesktop(m_options); });
    EXPECT_EQ(code, 2);
    EXPECT_NE(errors.find("play.script:2: load: no scene with build index 99 is registered"),
              std::string::npos)
        << errors;
}

/// The game in a real window on a private X server, driven by SDL events as a player's mouse.
class Window : public ::testing::Test {
protected:
    // Order matters here: display, runtime, libraries and hints come before the window, and the
    // window before the first scene. The 30 frames at the end give the start scene half a second
    // before a test acts.
    void SetUp() override {
        if (!display.ok()) {
            GTEST_SKIP() << "no X server could be started for the window tests: " << display.failure();
        }
        runtime = gameRuntime(dir.path());
        ASSERT_NE(runtime, nullptr);
        keepXLibrariesLoaded();
        // The software renderer keeps the test free of the machine's GL drivers.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        // Also keeps SDL from using a 3D renderer behind the window's plain surface.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        openWindow(engine::frontend::FrontendOptions{}.width, engine::frontend::FrontendOptions{}.height);
        world().startScene(sceneindex::start);
        step(30);
    }
    /// A window of that size in points in place of the one open (the world plays on).
    void openWindow(int width, int height) {
        // The old front end goes before the new one is created, so the world never has two at
        // once.
        frontend.reset();
        engine::frontend::FrontendOptions options;
        options.sound = false;
        options.width = width;
        options.height = height;
        auto created = engine::frontend::Frontend::create(world(), gameAssets(), options);
        ASSERT_TRUE(created.ok()) << created.error().message;
        frontend = std::move(*created);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no runtime. Otherwise the
        // runtime quits first, while the front end its last frame may need is still there.
        if (runtime) {
            runtime->quit();
        }
        frontend.reset();
    }

    engine::World& world() { return runtime->world(); }

    /// Runs frames as the desktop loop does; false once the window was closed.
    bool step(int frames) {
        // Events pushed before the call are taken in by the first pump, so the frame right after
        // it already sees them. When the pump reports a closed window, no further frame is run or
        // drawn.
        for (int i = 0; i < frames; ++i) {
            if (!frontend->pumpEvents()) {
                return false;
            }
            runtime->frame(1.0 / 60.0);
            frontend->drawFrame();
            frontend->present();
        }
        return true;
    }

    // Asks before each frame, so a condition that already holds costs none, and once more at the
    // end. The default limit of 240 frames is four seconds of game time. `done` can be called
    // twice for the same frame and must not change anything.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 240) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            step(1);
        }
        return done();
    }

    /// A viewport point (drawable pixels) as a window point.
    engine::Vec2 windowPoint(engine::Vec2 viewportPoint) const {
        // First moves from the viewport to the whole drawable, then from pixels to points: with a
        // viewport starting at x = 40 and a density of 2, viewport x 100 becomes (100 + 40) / 2 =
        // 70.
        const auto v = frontend->viewport();
        const float density = frontend->pixelDensity();
        return {(viewportPoint.x + static_cast<float>(v.x)) / density,
                (viewportPoint.y + static_cast<float>(v.y)) / density};
    }

    /// The window point at the centre of the active UI element of that name.
    engine::Vec2 elementPoint(std::string_view name) {
        // Lays the interface out afresh at the viewport's size, with a default pose for each
        // object, and takes the first element of that name. A missing name is recorded as a
        // failure and gives a default point, so the test goes on.
        const auto v = frontend->viewport();
        const auto nodes =
            engine::frontend::layoutUi(world(), {static_cast<float>(v.width), static_cast<float>(v.height)},
                                       [](const engine::GameObject&) { return engine::frontend::Pose{}; });
        for (const auto& node : nodes) {
            if (node.object->name() == name) {
                return windowPoint(node.rect.centre());
            }
        }
        ADD_FAILURE() << "no element '" << name << "' on screen";
        return {};
    }

    // Relies on the active scene having a main camera.
    engine::Vec2 worldPoint(engine::Vec2 at) { return windowPoint(world().mainCamera()->worldToScreen(at)); }

    // Queues one left-button or motion event; nothing reacts until the next pump. SDL_Event is a
    // union, so only the member that belongs to `type` may be filled in. SDL copies the event into
    // its queue, which is why a local will do. Coordinates are cut to whole points.
    static void mouse(Uint32 type, engine::Vec2 at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = static_cast<Sint32>(at.x);
            e.motion.y = static_cast<Sint32>(at.y);
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<Sint32>(at.x);
            e.button.y = static_cast<Sint32>(at.y);
        }
        SDL_PushEvent(&e);
    }

    // Motion, press and release are queued together and handled in one step, so this is a click
    // within a single frame. Tests that look at the held pointer send press and release apart.
    void click(std::string_view element) {
        const engine::Vec2 at = elementPoint(element);
        mouse(SDL_MOUSEMOTION, at);
        mouse(SDL_MOUSEBUTTONDOWN, at);
        mouse(SDL_MOUSEBUTTONUP, at);
        step(1);
    }

    // Members are destroyed in reverse order, so the front end goes first and the X server it was
    // shown on last.
    XvfbDisplay display;
    TempFolder dir;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<engine::frontend::Frontend> frontend;
};

TEST_F(Window, TheGameOpensAndPlayingWithoutAnAccountReachesTheBoard) {
    EXPECT_EQ(world().activeSceneIndex(), sceneindex::start);
    click("SkipButton");
    step(30);
    click("ConfirmButton");
    ASSERT_TRUE(stepUntil([&] {
        // The selector is looked up before its panel is read, because the scene index alone does
        // not prove that the object is there.
        return world().activeSceneIndex() == sceneindex::game && world().find<game::BGSound>() &&
               !world().find<game::BGSound>()->LoadingPanel->activeSelf();
    })) << "the game scene is up and its music selector hid the loading panel";
    step(40); // the cats pop in
    auto picture = frontend->readPixels();
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    expectCatsOnTiles(*picture, boardPoints(world()));
}

TEST_F(Window, APressOnTheInterfaceNeverReachesTheBoardButAPressOnACatDoes) {
    // Calls the skip action directly, as the way through the menus has a test of its own above.
    world().find<game::BGSound>()->Playskipp();
    ASSERT_TRUE(stepUntil([&] { return world().activeSceneIndex() == sceneindex::game; }));
    step(30);
    const engine::Vec2 music = elementPoint("MusicButton");
    mouse(SDL_MOUSEBUTTONDOWN, music);
    step(1);
    // The interface took the press, so the board's pointer must not count as held, although the
    // mouse button is still down.
    EXPECT_FALSE(world().pointer().held);
    mouse(SDL_MOUSEBUTTONUP, music);
    step(1);
    EXPECT_TRUE(world().find<game::SoundInventory>()->soundPanel->activeSelf()) << "the button was clicked";
    // The panel is closed again so that it cannot be what receives the press on the cat.
    world().find<game::SoundInventory>()->DisableSoundPanel();
    step(1);

    const engine::Vec2 cat = worldPoint({2, 2});
    mouse(SDL_MOUSEBUTTONDOWN, cat);
    step(1);
    EXPECT_TRUE(world().pointer().held);
    // Mouse coordinates are whole window points, so the way from world to window and back is not
    // exact; 0.05 units is far less than the two units between cells.
    EXPECT_NEAR(world().pointerWorld().x, 2, 0.05);
    EXPECT_NEAR(world().pointerWorld().y, 2, 0.05);
    mouse(SDL_MOUSEBUTTONUP, cat);
    step(1);
    EXPECT_FALSE(world().pointer().held);
}

TEST_F(Window, EscapeLeadsBackFromHowToPlayAndClosingTheWindowEndsTheLoop) {
    click("HowToPlayButton");
    ASSERT_TRUE(stepUntil([&] { return world().activeSceneIndex() == sceneindex::howToPlay; }));
    // The event is zeroed first, so the key comes without modifiers.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&key);
    ASSERT_TRUE(stepUntil([&] { return world().activeSceneIndex() == sceneindex::start; }));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The pump sees the quit event and step gives up before running a frame.
    EXPECT_FALSE(step(1));
}

TEST_F(Window, TheFirstFingerPressesWhereItTouchesInEveryWindowShape) {
    world().find<game::BGSound>()->Playskipp();
    ASSERT_TRUE(stepUntil([&] { return world().activeSceneIndex() == sceneindex::game; }));
    // As the game opens, then letterboxed at the sides and above and below: SDL maps fingers into
    // the renderer's viewport as they arrive, so a letterbox left set there would offset them.
    for (const auto& [width, height] : {std::pair{540, 960}, {800, 900}, {500, 1000}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // The window is replaced in the middle of the game, so the same world and board are
        // pressed in each shape.
        openWindow(width, height);
        step(2);
        // Fingers report fractions of the window.
        const auto v = frontend->viewport();
        // The viewport sits in the middle with equal bars, so twice its offset plus its size is
        // the whole drawable: bars of 147 around a view 506 wide make 800. Dividing by the density
        // gives window points.
        const float w = static_cast<float>(2 * v.x + v.width) / frontend->pixelDensity();
        const float h = static_cast<float>(2 * v.y + v.height) / frontend->pixelDensity();
        // Takes a window point and sends it as the fraction of the window that SDL expects; `id`
        // tells the two fingers apart.
        auto finger = [&](Uint32 type, SDL_FingerID id, engine::Vec2 p) {
            SDL_Event e{};
            e.type = type;
            e.tfinger.fingerId = id;
            e.tfinger.x = p.x / w;
            e.tfinger.y = p.y / h;
            SDL_PushEvent(&e);
        };
        // Off the middle of the view, where an offset or a wrong scale shows.
        const engine::Vec2 cell = worldPoint({0, 0});
        finger(SDL_FINGERDOWN, 1, cell);
        step(1);
        // A second finger is ignored while the first is down.
        finger(SDL_FINGERDOWN, 2, worldPoint({4, 5}));
        finger(SDL_FINGERUP, 2, worldPoint({4, 5}));
        step(1);
        // The second finger has come and gone at another place, and the pointer must still be held
        // where the first one is.
        EXPECT_TRUE(world().pointer().held);
        EXPECT_NEAR(world().pointerWorld().x, 0, 0.05);
        EXPECT_NEAR(world().pointerWorld().y, 0, 0.05);
        // Lifting the first finger ends the press, which also leaves the pointer free for the next
        // window shape.
        finger(SDL_FINGERUP, 1, cell);
        step(1);
        EXPECT_FALSE(world().pointer().held);
    }
}

/// Remembers the focus changes the window reports.
class FocusWatcher : public engine::Component {
public:
    std::string_view typeName() const override { return "FocusWatcher"; }
    std::vector<bool> seen;

protected:
    // Appends, so the order of the reports can be checked as well as their values.
    void onFocusChanged(bool focused) override { seen.push_back(focused); }
};

TEST_F(Window, AScreenKeyboardTypesIntoTheFocusedTextInputAsKeysDo) {
    engine::GameObject& canvas = world().createObject("FormCanvas");
    // The high sorting order is there to keep the form above the start scene's own interface, so
    // that the click lands on the field.
    canvas.addComponent<engine::Canvas>().sortingOrder = 50;
    engine::GameObject& field = world().createObject("NameField", &canvas);
    field.addComponent<engine::RectTransform>().size = {300, 60};
    auto& input = field.addComponent<engine::TextInput>();
    step(2);
    EXPECT_FALSE(frontend->wantsText());
    click("NameField");
    EXPECT_TRUE(frontend->wantsText()) << "a phone's keyboard is wanted while the input has the focus";
    // One, two, three and four bytes of UTF-8, then the key that deletes back.
    for (const std::uint32_t c : {0x61u, 0xE9u, 0x732Bu, 0x1F63Au, 8u}) {
        // Takes whole code points, not bytes; 8 is the backspace character.
        frontend->typeFromScreenKeyboard(c);
    }
    step(1);
    // The closing 8 took off U+1F63A, all four bytes of it, and left the three characters before
    // it.
    EXPECT_EQ(input.text, "a\u00e9\u732b");
}

TEST_F(Window, TypingGoesToTheFocusedTextInputAndFocusReachesTheComponents) {
    engine::GameObject& canvas = world().createObject("FormCanvas");
    canvas.addComponent<engine::Canvas>().sortingOrder = 50;
    engine::GameObject& field = world().createObject("NameField", &canvas);
    auto& rect = field.addComponent<engine::RectTransform>();
    rect.size = {300, 60};
    auto& input = field.addComponent<engine::TextInput>();
    // Six characters: short enough for the typing below to run into it.
    input.characterLimit = 6;
    auto& watcher = canvas.addComponent<FocusWatcher>();
    step(2);

    click("NameField");
    EXPECT_TRUE(input.focused);
    // SDL's text event holds a fixed array, and SDL_strlcpy cuts longer text to fit, so each call
    // should pass a short string.
    auto type = [](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        SDL_PushEvent(&e);
    };
    // A key press without text: SDL reports typed characters separately, through the event above.
    auto key = [](SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        SDL_PushEvent(&e);
    };
    type("Mi");
    type("ké");
    step(1);
    EXPECT_EQ(input.text, "Miké");
    key(SDLK_BACKSPACE);
    step(1);
    // The é takes two bytes in UTF-8; removing a single byte would leave broken text behind.
    EXPECT_EQ(input.text, "Mik") << "Backspace takes off a whole character";
    type("ooooo");
    step(1);
    // "Mik" and five o's would be eight characters; with a limit of six, three of the o's get in.
    EXPECT_EQ(input.text, "Mikooo") << "the character limit holds";
    // Return and "x" are queued for the same step. They are handled in order, so the field has
    // already lost the focus when the "x" arrives and its text stays as it was.
    key(SDLK_RETURN);
    type("x");
    step(1);
    EXPECT_FALSE(input.focused);
    EXPECT_EQ(input.text, "Mikooo");

    // Both changes wait in the queue for one step, so the component must be told of each in turn
    // and not just of the final state.
    for (Uint8 event : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        SDL_PushEvent(&e);
    }
    step(1);
    // The window manager may report focus of its own as well: the last two are ours.
    ASSERT_GE(watcher.seen.size(), 2u);
    // Compares the tail alone: first the loss, then the gain.
    EXPECT_EQ(std::vector<bool>(watcher.seen.end() - 2, watcher.seen.end()),
              (std::vector<bool>{false, true}));
}

/// SDL's dummy video and audio drivers for the life of the object: a window on one 1024 × 768
/// display that shows nothing, so placements are exact and no window manager moves them.
class DummyDrivers {
public:
    // SDL reads these when its video and audio start, so the object has to be created before the
    // front end.
    DummyDrivers() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    // Later tests in the same process may need a real window on the X server, so the video driver
    // must not stay set. The dummy sound driver can stay, as no test here needs the machine's
    // devices.
    ~DummyDrivers() { ::unsetenv("SDL_VIDEODRIVER"); }
    // A copy would unset the variable when it ended, while the first object was still in use.
    DummyDrivers(const DummyDrivers&) = delete;
    DummyDrivers& operator=(const DummyDrivers&) = delete;
};

// Modifiers travel inside the event, since no real key is held down for SDL to know about.
void pushKey(SDL_Keycode code, Uint16 modifiers = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    e.key.keysym.mod = modifiers;
    SDL_PushEvent(&e);
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    ASSERT_TRUE(
        base::writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

// Text makes a failed comparison readable, with the flag shown only when set: "40,30 360x640
// fullscreen".
std::string placementText(const engine::frontend::WindowPlacement& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
           std::to_string(p.height) + (p.fullscreen ? " fullscreen" : "");
}

TEST(WindowPlacement, TheWindowOpensWhereItWasAndOffEveryDisplayCentred) {
    const DummyDrivers drivers;
    using engine::frontend::WindowPlacement;
    struct Case {
        std::optional<WindowPlacement> saved;
        WindowPlacement opened;
    };
    // On the 1024 × 768 display a 400 × 700 window is centred at ((1024 - 400) / 2, (768 - 700) /
    // 2) = (312, 34). At x = -300 its last 100 points still show, so it stays; at y = -690 its
    // last 10 do, but the title bar is out of reach. The default window gets a height of 728 and a
    // width of 728 * 540 / 960 = 409.5, cut to 409, and is centred at (307, 20).
    const std::vector<Case> cases{
        {WindowPlacement{100, 60, 400, 700, false}, {100, 60, 400, 700, false}},
        {WindowPlacement{-300, 200, 400, 700, false}, {-300, 200, 400, 700, false}}, // its right part shows
        {WindowPlacement{5000, 4000, 400, 700, false}, {312, 34, 400, 700, false}},  // unplugged display
        {WindowPlacement{100, -690, 400, 700, false}, {312, 34, 400, 700, false}},   // title bar above it
        {WindowPlacement{10, 20, 400, 700, true}, {10, 20, 400, 700, true}},
        {std::nullopt, {307, 20, 409, 728, false}}, // the default 540 × 960, shrunk to the display
    };
    for (const Case& c : cases) {
        // A fresh world per case, declared before the front end so that it outlives it.
        engine::World world;
        engine::frontend::FrontendOptions options;
        options.sound = false;
        options.placement = c.saved;
        auto frontend = engine::frontend::Frontend::create(world, {}, options);
        ASSERT_TRUE(frontend.ok()) << frontend.error().message;
        const auto opened = (*frontend)->placement();
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(placementText(*opened), placementText(c.opened))
            << "saved " << (c.saved ? placementText(*c.saved) : "none");
    }
}

TEST(WindowPlacement, F11AndAltEnterToggleFullscreenAndMMutesUnlessAFieldIsBeingTyped) {
    const DummyDrivers drivers;
    engine::World world;
    engine::frontend::FrontendOptions options;
    options.sound = false;
    options.placement = engine::frontend::WindowPlacement{40, 30, 360, 640, false};
    auto created = engine::frontend::Frontend::create(world, {}, options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    engine::frontend::Frontend& frontend = **created;
    EXPECT_EQ(world.findService<engine::SoundMix>(), &frontend.soundMix())
        << "the world and the keys share one mix";

    // The keys act while events are pumped, so no frame has to run between a press and its check.
    pushKey(SDLK_F11);
    frontend.pumpEvents();
    EXPECT_EQ(placementText(*frontend.placement()), "40,30 360x640 fullscreen")
        << "fullscreen remembers the windowed place";
    // Leaving by the other shortcut shows that both switch the same state, and that the windowed
    // place survived.
    pushKey(SDLK_RETURN, KMOD_LALT);
    frontend.pumpEvents();
    EXPECT_EQ(placementText(*frontend.placement()), "40,30 360x640");

    pushKey(SDLK_m);
    frontend.pumpEvents();
    EXPECT_TRUE(frontend.soundMix().muted);
    pushKey(SDLK_m, KMOD_LCTRL);
    frontend.pumpEvents();
    EXPECT_TRUE(frontend.soundMix().muted) << "Ctrl+M is not M";
    pushKey(SDLK_m);
    frontend.pumpEvents();
    EXPECT_FALSE(frontend.soundMix().muted) << "M again unmutes";

    engine::GameObject& canvas = world.createObject("FormCanvas");
    canvas.addComponent<engine::Canvas>();
    engine::GameObject& field = world.createObject("NameField", &canvas);
    field.addComponent<engine::RectTransform>().size = {300, 60};
    auto& input = field.addComponent<engine::TextInput>();
    // The router focuses a field on a press; press it where the layout puts it (the canvas centre).
    const auto v = frontend.viewport();
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    // The viewport is in drawable pixels and the mouse event in window points, hence the division
    // by the density, as in windowPoint above.
    press.button.x = static_cast<Sint32>((static_cast<float>(v.x) + static_cast<float>(v.width) / 2) /
                                         frontend.pixelDensity());
    press.button.y = static_cast<Sint32>((static_cast<float>(v.y) + static_cast<float>(v.height) / 2) /
                                         frontend.pixelDensity());
    SDL_PushEvent(&press);
    frontend.pumpEvents();
    // Without the focus the m would act as the mute key, and the last check would fail for a
    // misleading reason.
    ASSERT_TRUE(input.focused);
    pushKey(SDLK_m);
    frontend.pumpEvents();
    // The mix was unmuted before, so an m that also reached the shortcut would show here as muted.
    EXPECT_FALSE(frontend.soundMix().muted) << "an m typed into a field leaves the mix alone";
}

TEST(WindowPlacement, TheDesktopGameRestoresItsWindowAndSoundAndKeepsThemForTheNextStart) {
    const DummyDrivers drivers;
    TempFolder dir;
    const auto file = dir.path() / "options.json";
    struct Case {
        std::string saved;
        std::string kept; ///< the window part of the file after the run
    };
    // The second case was saved at x = 9000, off the display, so the window is centred at (312,
    // 34); its saved y of 40 is dropped along with the x. The third must come back with both its
    // windowed place and the fullscreen flag.
    const std::vector<Case> cases{
        {R"({"Muted": true, "MusicVolume": 0.25, "Window.X": 120, "Window.Y": 40, "Window.Width": 400,
             "Window.Height": 700})",
         "120,40 400x700"},
        {R"({"Muted": true, "MusicVolume": 0.25, "Window.X": 9000, "Window.Y": 40, "Window.Width": 400,
             "Window.Height": 700})",
         "312,34 400x700"},
        {R"({"Muted": true, "MusicVolume": 0.25, "Window.X": 120, "Window.Y": 40, "Window.Width": 400,
             "Window.Height": 700, "Window.Fullscreen": true})",
         "120,40 400x700 fullscreen"},
    };
    for (const Case& c : cases) {
        // Replaces whatever the previous case's run kept in the file, so each case starts from its
        // own text alone.
        writeText(file, c.saved);
        DesktopOptions options;
        options.dataDirectory = dir.path();
        options.script = dir.path() / "play.script";
        std::ofstream(*options.script) << "frames 2\nquit\n";
        ASSERT_EQ(runDesktop(options), 0);

        // A second keeper on the same folder reads what the finished run left behind, just as the
        // next start would.
        PlayerOptionsKeeper next(dir.path());
        ASSERT_TRUE(next.placement().has_value()) << c.saved;
        EXPECT_EQ(placementText(*next.placement()), c.kept) << c.saved;
        EXPECT_TRUE(next.soundMix().muted);
        EXPECT_FLOAT_EQ(next.soundMix().musicVolume, 0.25f);
        // The saved text never mentions the effects, so they must come out switched on.
        EXPECT_TRUE(next.soundMix().effects);
    }
}

} // namespace
} // namespace app::test
