// The board bot in the browser: plays as the native benchmark does, on the page's main thread
// as the game's frames run there, and prints its figures as one JSON line on the console.
#include "base/log.h"
#include "bench/game/board_bot.h"

#include <cstdio>
#include <nlohmann/json.hpp>

/// argv[1]: the origin of the service that served the page, which the browser build always talks to.
int main(int argc, char** argv) {
    base::Log::setStderrEcho(std::nullopt);
    if (argc != 2) {
        std::printf("%s\n", nlohmann::json{{"error", "the page names no service"}}.dump().c_str());
        return 2;
    }
    auto run = bench::playBoardBot(600, {std::string("ServiceBaseUrl=") + argv[1]});
    if (!run) {
        std::printf("%s\n", nlohmann::json{{"error", run.error().message}}.dump().c_str());
        return 1;
    }
    const engine::frontend::FrameStats& frames = run->frames;
    const nlohmann::json figures = {
        {"frames", frames.count() + 1},
        {"merges", run->merges},
        {"deletes", run->deletes},
        {"startup_frame_us", run->startupFrameSeconds * 1e6},
        {"median_us", frames.median() * 1e6},
        {"p99_us", frames.percentile(0.99) * 1e6},
        {"max_us", frames.worst() * 1e6},
    };
    std::printf("%s\n", figures.dump().c_str());
    std::fflush(stdout);
    return 0;
}
