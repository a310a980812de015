// The board bot (board_bot.h) plays the game scene headless on a 14 × 18 board for 10 minutes of
// game time and reports frames, merges, and the median, 99th percentile and longest time per
// frame after the start-up frame that builds the board, and how many frames took over 4 ms.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-release bench_game_bot
//   build-release/bench/game/bench_game_bot
#include "base/log.h"
#include "bench/game/board_bot.h"

#include <benchmark/benchmark.h>

namespace {

void BM_BotPlaysTenMinutesOnTheLargestBoard(benchmark::State& state) {
    base::Log::setStderrEcho(std::nullopt);
    for (auto _ : state) {
        auto run = bench::playBoardBot();
        if (!run) {
            state.SkipWithError(run.error().message.c_str());
            return;
        }
        const engine::frontend::FrameStats& frames = run->frames;
        state.counters["frames"] = static_cast<double>(frames.count() + 1);
        state.counters["merges"] = run->merges;
        state.counters["deletes"] = run->deletes;
        state.counters["startup_frame_us"] = run->startupFrameSeconds * 1e6;
        state.counters["median_us"] = frames.median() * 1e6;
        state.counters["p99_us"] = frames.percentile(0.99) * 1e6;
        state.counters["max_us"] = frames.worst() * 1e6;
        state.counters["over_4ms"] = static_cast<double>(frames.countOver(0.004));
    }
}
BENCHMARK(BM_BotPlaysTenMinutesOnTheLargestBoard)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
