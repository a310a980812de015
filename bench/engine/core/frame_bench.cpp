// One frame of a board-sized scene: 300 objects with colliders and sprites, 50 waiting tasks,
// and one object dragged across the others so contacts begin and end every step.
#include "engine/core/world.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/presentation.h"

#include <benchmark/benchmark.h>

namespace {

// The counter gives each frame callback a visible effect, which the benchmark reads at the end.
struct Idle : engine::Component {
    std::string_view typeName() const override { return "Idle"; }
    int frames = 0;
    void onFrame() override { ++frames; }
};

// A billion seconds is over 30 years, so these tasks stay waiting for the whole run.
engine::Task waitLong() {
    co_await engine::waitSeconds(1e9);
}

void BM_FrameOfBoardSizedScene(benchmark::State& state) {
    engine::World world;
    world.setPhysics(std::make_unique<engine::Physics2D>());
    world.registerScene(0, "bench", [](engine::World& w) {
        for (int i = 0; i < 300; ++i) {
            engine::GameObject& o = w.createObject("o" + std::to_string(i));
            // A grid of 20 columns and 15 rows, 2 units apart. Colliders of 1.4 units leave gaps
            // of 0.6, so resting objects do not touch.
            o.setPosition({static_cast<float>(i % 20) * 2, static_cast<float>(i / 20) * 2, 0});
            o.addComponent<Idle>();
            auto& c = o.addComponent<engine::Collider>();
            c.size = {1.4f, 1.4f};
            c.isStatic = i % 2 == 0;
            o.addComponent<engine::SpriteRenderer>().sprite = engine::Sprite::named("cat/1");
        }
    });
    world.startScene(0);
    auto objects = world.findObjectsOfType<Idle>();
    for (int i = 0; i < 50; ++i) {
        objects[static_cast<std::size_t>(i)]->startTask(waitLong());
    }
    engine::GameObject& dragged = objects[1]->object();
    // One frame runs before timing starts, which keeps first-frame work out of the result.
    world.frame(1.0 / 60.0);
    float x = 0;
    for (auto _ : state) {
        // The object sweeps from 0 to just past 38 and starts again. At y = 3 it is 1 unit from
        // the rows at 2 and 4, less than the 1.4 collider height, so it meets both.
        x = x > 38 ? 0 : x + 0.1f;
        dragged.setPosition({x, 3, 0});
        world.frame(1.0 / 60.0);
    }
    benchmark::DoNotOptimize(objects[0]->frames);
}
BENCHMARK(BM_FrameOfBoardSizedScene)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
