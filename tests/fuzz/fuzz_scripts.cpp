// Input: a harness script, played by the script harness against a real headless runtime of the
// game in a fresh data directory on /dev/shm. Whatever the script says, the game must not crash.
// The service address points at a closed loopback port, so no embedded service starts and no
// request waits on the network; the frame limit keeps one input from running for minutes.
#include "app/headless/script_harness.h"
#include "app/runtime/runtime.h"
#include "base/log.h"
#include "game/scenes/register_scenes.h"
#include "tests/support/temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>

namespace {

constexpr long frameLimit = 600;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    base::Log::setStderrEcho(std::nullopt);
    // The harness names each line it cannot run on stderr; nearly every input has one.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::TempFolder folder(std::filesystem::path("/dev/shm"));
    const auto script = folder.path() / "input.script";
    std::ofstream(script, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    app::RuntimeOptions options;
    options.dataDirectory = folder.path() / "data";
    options.seed = 1;
    options.settingOverrides = {"ServiceBaseUrl=http://127.0.0.1:1", "ConnectTimeoutSeconds=1"};
    options.registerGame = game::registerScenes;
    auto runtime = app::Runtime::create(options);
    if (!runtime) {
        std::fprintf(stderr, "fuzz_scripts: %s\n", runtime.error().message.c_str());
        std::abort();
    }
    std::ostream nowhere(nullptr);
    app::ScriptHarness harness(**runtime, 1.0 / 60.0, nowhere);
    harness.limitFrames(frameLimit);
    (void)harness.run(script);
    base::Log::clear();
    return 0;
}
