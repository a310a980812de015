/*
 * Plays the board scene automatically through simulated pointer input and measures how long each
 * frame takes. The entry point prepares a temporary data folder, starts a runtime on the game
 * scene and lets the bot make one move after another until the world's clock reaches the requested
 * time. Each move reads the board afresh, picks a merge, a new cat, a deletion or a stray drop,
 * and runs the frames it needs. Those frames all go through one timing method, which keeps the
 * first apart from the rest. Fixed seeds for the runtime and the bot help to make runs comparable.
 */
#include "bench/game/board_bot.h"

#include "app/runtime/runtime.h"
#include "engine/core/camera.h"
#include "engine/core/game_object.h"
#include "game/board/board.h"
#include "game/board/drag_and_merge.h"
#include "game/scenes/register_scenes.h"
#include "game/state/pref_keys.h"
#include "game/state/scene_index.h"
#include "game/state/settings_keys.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>

namespace bench {
namespace {

constexpr double frameSeconds = 1.0 / 60.0;
constexpr int fetchedLevelOfTheLargestBoard = 171;

struct Cell {
    int x;
    int y;
};

class Bot {
public:
    explicit Bot(app::Runtime& runtime) : m_runtime(runtime), m_random(20261223) {}

    // The limit is world time, not wall time, and is looked at only between moves, so a drag under
    // way is finished and the run can end slightly late. The idle frames at the start let the
    // board be built before it is searched.
    void play(double seconds) {
        idle(3);
        while (m_runtime.world().time() < seconds) {
            playOneDrag();
            idle(10);
        }
    }

    /// The first frame, which builds the board, and every frame after it.
    std::optional<double> startupFrameSeconds;
    engine::frontend::FrameStats frames;
    int merges = 0;
    int deletes = 0;

private:
    // Looks the board up on each call instead of keeping a pointer; it is dereferenced unchecked,
    // so the scene must already hold one.
    game::Board& board() { return *m_runtime.world().findObjectOfType<game::Board>(true); }

    // An empty cell gives an empty string, which is how the counts below see that a dragged cat
    // has left its cell.
    std::string tagAt(Cell c) {
        const engine::GameObject* o = board().allcatsposition.at(c.x, c.y).get();
        return o == nullptr ? "" : o->tag();
    }

    // The bin stands where the scene put it for this board's size.
    engine::Vec2 binPosition() {
        const engine::Vec3 at = m_runtime.world().findWithTag(game::Draggable::deleteTag)->position();
        return {at.x, at.y};
    }

    std::vector<Cell> occupied() {
        std::vector<Cell> out;
        game::forEachCell(board().width, board().height, [&](int x, int y) {
            if (board().allcatsposition.at(x, y)) {
                out.push_back({x, y});
            }
        });
        return out;
    }

    // Chooses by what the board offers. With an equal cat present, about eight moves in ten merge
    // and the others drop the cat off target; with none, a board with room gets a new cat and a
    // full one loses a cat to the bin. An empty board makes no move, and the caller's idle frames
    // let time pass.
    void playOneDrag() {
        const std::vector<Cell> cats = occupied();
        if (cats.empty()) {
            return;
        }
        const Cell from = cats[pick(cats.size())];
        const std::string level = tagAt(from);
        std::vector<Cell> equal;
        for (const Cell& c : cats) {
            if ((c.x != from.x || c.y != from.y) && tagAt(c) == level) {
                equal.push_back(c);
            }
        }
        // One cat for each 2 x 2 block of cells: a board of width 6 and height 8 is full at 3 * 4
        // = 12.
        const bool full = cats.size() == static_cast<std::size_t>((board().width / 2) * (board().height / 2));
        if (!equal.empty() && pick(10) < 8) {
            const Cell to = equal[pick(equal.size())];
            drag({float(from.x), float(from.y)}, {float(to.x), float(to.y)});
            // Counts a merge only when the board shows it: dragging a "3" onto a "3" must leave
            // "4" at the target and nothing at the start. Tags of cats have to be numbers, since
            // stoi throws on other text.
            merges += tagAt(to) == std::to_string(std::stoi(level) + 1) && tagAt(from).empty() ? 1 : 0;
        } else if (!full && equal.empty()) {
            m_runtime.world().findComponentByTypeName("Cat")->invokeOperation("OnClickCatsMake");
            frame();
        } else if (full && equal.empty()) {
            drag({float(from.x), float(from.y)}, binPosition());
            deletes += tagAt(from).empty() ? 1 : 0;
        } else {
            // Reached only when an equal cat exists but the draw was 8 or 9. The drop point is one
            // unit off an occupied cell on both axes, and neither counter changes.
            const Cell to = cats[pick(cats.size())];
            drag({float(from.x), float(from.y)}, {float(to.x) + 1, float(to.y) + 1});
        }
    }

    // Presses, moves in steps of at most half a unit with two frames each, then releases. A drag
    // of 2 units takes 4 steps and so 1 + 8 + 1 = 10 frames. The lower bound of 1 avoids dividing
    // by zero when both points coincide.
    void drag(engine::Vec2 from, engine::Vec2 to) {
        setPointer(from, true);
        frame();
        const int steps =
            std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 0.5f)));
        for (int s = 1; s <= steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            setPointer({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
            frame();
            frame();
        }
        setPointer(to, false);
        frame();
    }

    void idle(int frames) {
        for (int i = 0; i < frames; ++i) {
            frame();
        }
    }

    // The world takes the pointer in screen coordinates, so board positions pass through the main
    // camera first.
    void setPointer(engine::Vec2 world, bool held) {
        engine::World& w = m_runtime.world();
        w.setPointer(w.mainCamera()->worldToScreen(world), held);
    }

    // Times only the runtime's own call; the bot's searching and choosing stay outside the
    // measurement.
    void frame() {
        const auto start = std::chrono::steady_clock::now();
        m_runtime.frame(frameSeconds);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (startupFrameSeconds) {
            frames.add(seconds);
        } else {
            startupFrameSeconds = seconds;
        }
    }

    // `count` must not be 0, or count - 1 would wrap round to the largest index.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }

    app::Runtime& m_runtime;
    std::mt19937 m_random;
};

} // namespace

base::Result<BotRun> playBoardBot(double seconds, std::vector<std::string> overrides) {
    // Declared first so that it is destroyed last, after the bot and the runtime that works in the
    // folder.
    const testsupport::TempFolder dataDirectory;
    {
        // The scope ends this Preferences object, already flushed, before the runtime is created
        // on the same folder.
        engine::Preferences prefs = engine::Preferences::open(dataDirectory.path() / "prefs.json");
        prefs.setInt(game::prefkey::fetchData, 1);
        prefs.setInt(game::prefkey::datalevel, fetchedLevelOfTheLargestBoard);
        (void)prefs.flush();
    }
    app::RuntimeOptions options;
    options.dataDirectory = dataDirectory.path();
    options.seed = 1;
    options.settingOverrides = std::move(overrides);
    options.settingDeclarations = game::gameSettings();
    options.registerGame = game::registerScenes;
    options.firstScene = game::sceneindex::game;
    auto runtime = app::Runtime::create(options);
    if (!runtime) {
        return runtime.error();
    }
    Bot bot(**runtime);
    bot.play(seconds);
    return BotRun{bot.startupFrameSeconds.value_or(0), std::move(bot.frames), bot.merges, bot.deletes};
}

} // namespace bench
