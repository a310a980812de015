// Input: a harness script, played by the script harness against a real headless runtime of the
// game in a fresh data directory on /dev/shm. Whatever the script says, the game must not crash.
// The service address points at a closed loopback port, so no embedded service starts and no
// request waits on the network; the frame limit keeps one input from running for minutes.
// The stand-ins' delays are short so that a whole login, ad and video fit in the frame limit.
// The harness's output goes nowhere, so it makes no dumps: the game's own code is what is fuzzed.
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

// 7 s of game time at the harness's 1/60 s frames: the panels' closes, the idle animation's stop
// and a whole login, ad and video (with the short delays set below) end within it; a spawn every
// 15 s and cooldowns of minutes were out of reach at 10 s too. Waits are what mutated inputs most
// often grow into, so a longer limit buys few new paths for many fewer inputs.
constexpr long frameLimit = 420;

} // namespace

// A whole game allocates some 100,000 times per input, and recording 30 frames of stack for each
// was a tenth of the run; 8 still name the allocating code in a report. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=8";
}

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
    options.settingOverrides = {"ServiceBaseUrl=http://127.0.0.1:1", "ConnectTimeoutSeconds=1",
                                "SocialStandIn.DelaySeconds=0.2",    "AdStandIn.LoadSeconds=0.3",
                                "AdStandIn.ShowSeconds=1",           "VideoStandIn.LoadSeconds=0.3",
                                "VideoStandIn.ShowSeconds=1"};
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
