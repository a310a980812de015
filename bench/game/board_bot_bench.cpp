// The board bot (board_bot.h) plays the game scene headless on a 14 × 18 board for 10 minutes of
// game time and reports frames, merges, and the median, 99th percentile and longest time per
// frame after the start-up frame that builds the board, and how many frames took over 4 ms.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-release bench_game_bot
//   build-release/bench/game/bench_game_bot
#include "base/log.h"
#include "bench/game/board_bot.h"

#include <algorithm>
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
        std::vector<double>& frames = run->frameMicroseconds;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["merges"] = run->merges;
        state.counters["startup_frame_us"] = frames.front();
        frames.erase(frames.begin());
        state.counters["deletes"] = run->deletes;
        state.counters["median_us"] = bench::percentile(frames, 0.5);
        state.counters["p99_us"] = bench::percentile(frames, 0.99);
        state.counters["max_us"] = bench::percentile(frames, 1.0);
        state.counters["over_4ms"] = static_cast<double>(
            std::count_if(frames.begin(), frames.end(), [](double us) { return us > 4000; }));
    }
}
BENCHMARK(BM_BotPlaysTenMinutesOnTheLargestBoard)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
