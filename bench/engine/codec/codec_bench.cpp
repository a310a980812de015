/*
 * Times decoding, encoding and saving for two records: a full board and the progress of 100
 * levels. Each benchmark function receives a finished record, so building it stays outside the
 * timed loop. The results of the codec calls go through DoNotOptimize, or the save checks them, so
 * the work cannot be dropped.
 */
#include "base/files.h"
#include "engine/codec/nrbf.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

using engine::nrbf::ClassObject;
using engine::nrbf::StringArray;

constexpr const char* libraryName = "Records, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// The largest board: 14 x 18, 63 cells of mixed levels.
ClassObject largestBoard() {
    StringArray cats;
    // 63 is 7 x 9, one cat for every 2 x 2 block of the board. The strings run from "0" to "22"
    // and start over, so "0" to "16" occur three times and the rest twice.
    for (int i = 0; i < 63; ++i) {
        cats.emplace_back(std::to_string(i % 23));
    }
    return {"SaveDataa",
            libraryName,
            {{"coinss", 123456},
             {"catsOnBoard", std::optional<StringArray>{std::move(cats)}},
             {"boardwidth", 14},
             {"boardheight", 18},
             {"Level", 190}}};
}

ClassObject levelProgress() {
    std::vector<bool> active(100, false);
    active[0] = true;
    return {"SaveData",
            libraryName,
            {{"IsActive", std::move(active)},
             {"HighScores", std::vector<std::int32_t>(100, 0)},
             {"Stars", std::vector<std::int32_t>(100, 0)},
             {"coins", 250}}};
}

void decodeBench(benchmark::State& state, const ClassObject& record) {
    // Encoded once before the loop, so only decoding is timed.
    const auto bytes = engine::nrbf::encode(record);
    for (auto _ : state) {
        auto decoded = engine::nrbf::decode(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void encodeBench(benchmark::State& state, const ClassObject& record) {
    for (auto _ : state) {
        auto bytes = engine::nrbf::encode(record);
        benchmark::DoNotOptimize(bytes);
    }
    // Encodes once more after the loop just to learn the size; the total over all iterations gives
    // the throughput.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * engine::nrbf::encode(record).size()));
}

// The whole save as the game does it: encode, then the atomic replace of the file (temporary
// file, fsync, rename, fsync of the folder).
void saveBench(benchmark::State& state, const ClassObject& record) {
    // The folder outlives the loop, so from the second iteration on each save replaces an existing
    // file.
    const testsupport::TempFolder temp;
    const std::filesystem::path& dir = temp.path();
    for (auto _ : state) {
        if (!base::writeFileAtomically(dir / "player01.dat", engine::nrbf::encode(record))) {
            state.SkipWithError("the save file could not be written");
            break;
        }
    }
}

BENCHMARK_CAPTURE(decodeBench, board_14x18, largestBoard());
BENCHMARK_CAPTURE(encodeBench, board_14x18, largestBoard());
BENCHMARK_CAPTURE(saveBench, board_14x18, largestBoard());
BENCHMARK_CAPTURE(decodeBench, level_progress, levelProgress());
BENCHMARK_CAPTURE(encodeBench, level_progress, levelProgress());
BENCHMARK_CAPTURE(saveBench, level_progress, levelProgress());

} // namespace

BENCHMARK_MAIN();
