// The board bot in the browser: plays as the native benchmark does, on the page's main thread
// as the game's frames run there, and prints its figures as one JSON line on the console.
#include "base/log.h"
#include "bench/game/board_bot.h"

#include <cstdio>
#include <emscripten.h>
#include <nlohmann/json.hpp>

int main() {
    base::Log::setStderrEcho(std::nullopt);
    // The browser build always talks to the service that served its page (here, a static server).
    auto run = bench::playBoardBot(
        600, {std::string("ServiceBaseUrl=") + emscripten_run_script_string("location.origin")});
    if (!run) {
        std::printf("%s\n", nlohmann::json{{"error", run.error().message}}.dump().c_str());
        return 1;
    }
    std::vector<double>& frames = run->frameMicroseconds;
    const double startup = frames.front();
    frames.erase(frames.begin());
    std::printf(
        "{\"frames\": %zu, \"merges\": %d, \"deletes\": %d, \"startup_frame_us\": %.1f, \"median_us\": %.1f, "
        "\"p99_us\": %.1f, \"max_us\": %.1f}\n",
        frames.size() + 1, run->merges, run->deletes, startup, bench::percentile(frames, 0.5),
        bench::percentile(frames, 0.99), bench::percentile(frames, 1.0));
    std::fflush(stdout);
    return 0;
}
