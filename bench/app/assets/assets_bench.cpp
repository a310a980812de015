// How long the art and sound made in code take: the front end makes them at start-up (or on
// first use), so all 200 cats together must stay well under a second.
#include "app/assets/art.h"
#include "app/assets/sound.h"
#include "game/presentation/asset_ids.h"

#include <benchmark/benchmark.h>

namespace {

void allCats(benchmark::State& state) {
    for (auto _ : state) {
        for (int level = 1; level <= game::asset::catLevels; ++level) {
            benchmark::DoNotOptimize(assets::makeSprite(game::asset::catSprite(level)));
        }
    }
}
BENCHMARK(allCats)->Unit(benchmark::kMillisecond);

void everyOtherSprite(benchmark::State& state) {
    std::vector<std::string> ids;
    for (const std::string& id : assets::allSpriteIds()) {
        if (!id.starts_with("cat/")) {
            ids.push_back(id);
        }
    }
    for (auto _ : state) {
        for (const std::string& id : ids) {
            benchmark::DoNotOptimize(assets::makeSprite(id));
        }
    }
}
BENCHMARK(everyOtherSprite)->Unit(benchmark::kMillisecond);

void everyClip(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& id : assets::allClipIds()) {
            benchmark::DoNotOptimize(assets::makeClip(id));
        }
    }
}
BENCHMARK(everyClip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
