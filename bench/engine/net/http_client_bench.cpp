#include "engine/net/http_client.h"
#include "tests/engine/net/loopback_http_server.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
using engine::test::LoopbackHttpServer;
using engine::test::ReceivedRequest;
using engine::test::ServerReply;

constexpr int concurrentRequests = 1000;

/// CPU time of this thread: the client's own work, without time the thread was preempted.
double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

/// 1,000 GETs started in one frame, then a frame loop that only polls the client until every
/// request is done. Arguments: the pause between frames in ms (0 = polls back to back, 16 = 60 fps)
/// and the client's maxStartsPerPoll (8 is the default).
/// Reports the longest single poll() in wall time and in thread CPU time (client-side work that a
/// frame would wait for; wall time also counts preemption on a busy machine) and the wall time
/// until the last request completed.
void concurrentGetsInOneFrameLoop(benchmark::State& state) {
    LoopbackHttpServer server([](const ReceivedRequest&) { return ServerReply{200, "1|2|3|4"}; }, 4);
    engine::HttpClient client({.maxStartsPerPoll = static_cast<std::size_t>(state.range(1))});
    const auto framePause = std::chrono::milliseconds(state.range(0));
    double longestPollUs = 0;
    double longestPollCpuUs = 0;
    double pollsUs = 0;
    double totalMs = 0;
    double frames = 0;
    int failures = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        std::vector<std::unique_ptr<engine::HttpRequest>> requests;
        requests.reserve(concurrentRequests);
        for (int i = 0; i < concurrentRequests; ++i) {
            requests.push_back(client.get(server.url("/LoginData/SelectNewURLs.php")));
        }
        while (client.activeCount() > 0) {
            const auto pollStart = Clock::now();
            const double cpuStart = threadCpuMicroseconds();
            client.poll();
            longestPollCpuUs = std::max(longestPollCpuUs, threadCpuMicroseconds() - cpuStart);
            const std::chrono::duration<double, std::micro> pollTime = Clock::now() - pollStart;
            longestPollUs = std::max(longestPollUs, pollTime.count());
            pollsUs += pollTime.count();
            ++frames;
            std::this_thread::sleep_for(framePause);
        }
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        failures += static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return !request->done() || request->isNetworkError() || request->text() != "1|2|3|4";
        }));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["max_poll_us"] = longestPollUs;
    state.counters["max_poll_cpu_us"] = longestPollCpuUs;
    state.counters["total_ms"] = totalMs / iterations;
    state.counters["frames"] = frames / iterations;
    state.counters["mean_poll_us"] = pollsUs / frames;
    state.counters["failed"] = failures;
}

BENCHMARK(concurrentGetsInOneFrameLoop)
    ->ArgsProduct({{0, 16}, {8, 16}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
