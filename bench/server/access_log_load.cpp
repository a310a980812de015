// Access log lines from several threads at a steady rate, as I/O threads write them; run it
// under `perf stat` to see what a line costs its thread and the process (system calls, futex
// waits, CPU), with the lines in the service log or in a file:
//   perf stat -e syscalls:sys_enter_futex,syscalls:sys_enter_write,task-clock -o STATS
//     build/bench/server/bench_server_access_log [THREADS [LINES_A_SECOND_EACH [FILE]]] 2>LINES
#include "server/http/access_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 20'000;
    auto log = server::AccessLog::open(argc > 3 ? argv[3] : "");
    if (!log || threads < 1 || perSecond < 1) {
        std::fprintf(stderr, "usage: %s [THREADS [LINES_A_SECOND_EACH [FILE]]]\n", argv[0]);
        return 2;
    }
    constexpr int seconds = 2;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            // Each thread starts a little later than the one before, so they do not all write at
            // the same instants.
            const auto start = std::chrono::steady_clock::now() + std::chrono::microseconds(t * 997 % 1000);
            for (long i = 0; i < long{perSecond} * seconds; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * i / perSecond));
                (*log)->write({"POST", "/LoginData/SelectUserData.php", 200, 6600, 0.4, true});
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    return 0;
}
