/*
 * Runs scripts through a harness on top of a live runtime and checks what they change, how they
 * stop and what they report. The tests write a script into a temporary data folder, or hand over a
 * single line, and then look at the JSON dump, captured stderr, the log or the world. A whole
 * script answers 0 when it ran through and 2 when it was stopped; a single line answers with an
 * empty string on success. Harness and runtime share one data folder and one output stream, so
 * some tests rebuild both between cases.
 */
#include "app/headless/demo_scene.h"
#include "app/headless/script_harness.h"
#include "base/log.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace {

class HarnessTest : public ::testing::Test {
protected:
    // Also called by hand inside the tests that loop over cases, so it has to work on a fixture
    // that is already set up.
    void SetUp() override {
        // A case's game quits before the next one starts on the data directory.
        harness.reset();
        // The harness was built on a reference to this runtime, so it has to be gone before the
        // runtime is.
        runtime.reset();
        app::RuntimeOptions options;
        options.dataDirectory = dir;
        options.seed = 1;
        options.registerGame = app::registerDemoScene;
        runtime = std::move(app::Runtime::create(options).value());
        harness = std::make_unique<app::ScriptHarness>(*runtime, 1.0 / 60.0, out);
    }
    std::filesystem::path writeScript(const std::string& text) {
        const auto file = dir / "test.script";
        std::ofstream(file) << text;
        return file;
    }
    // The stream is not emptied by SetUp and collects whatever was written, so only its last line
    // counts. That line must be a whole dump: parse throws on anything that is not JSON, an empty
    // stream included.
    nlohmann::json lastDump() {
        std::istringstream lines(out.str());
        std::string line, last;
        while (std::getline(lines, line)) {
            last = line;
        }
        return nlohmann::json::parse(last);
    }
    // Gives a JSON null when no object has the path, which callers must check before they read
    // fields.
    static nlohmann::json object(const nlohmann::json& dump, const std::string& path) {
        for (const auto& o : dump["objects"]) {
            if (o["path"] == path) {
                return o;
            }
        }
        return nullptr;
    }

    // First, so the runtime and the harness are gone before their data directory is.
    testsupport::TempFolder temp;
    // Initialised from temp, so it has to stay declared after it.
    const std::filesystem::path dir = temp.path();
    std::ostringstream out;
    std::unique_ptr<app::Runtime> runtime;
    std::unique_ptr<app::ScriptHarness> harness;
};

} // namespace

// The press lands 0.1 to the right of the mover's origin and that offset is kept while dragging:
// the last drag to 4.1 leaves the mover at 4.1 - 0.1 = 4.0.
TEST_F(HarnessTest, ADragAcrossTheDemoBoxesIsSeenInTheDump) {
    const auto script = writeScript("frames 2\n"
                                    "press 0.1 0      # on the mover\n"
                                    "drag 2.1 0\n"
                                    "frames 2\n"
                                    "drag 4.1 0\n"
                                    "frames 2\n"
                                    "release\n"
                                    "pref set greeting text hello there\n"
                                    "pref set visits int 3\n"
                                    "dump\n");
    ASSERT_EQ(harness->run(script), 0);
    const nlohmann::json dump = lastDump();
    EXPECT_EQ(dump["scene"], 0);
    const auto mover = object(dump, "Mover");
    ASSERT_FALSE(mover.is_null());
    EXPECT_NEAR(mover["position"][0].get<double>(), 4.0, 1e-4);
    EXPECT_EQ(mover["sprite"], "cat/1");
    EXPECT_EQ(dump["prefs"]["greeting"], "hello there");
    EXPECT_EQ(dump["prefs"]["visits"], 3);

    // Other log lines are filtered out, but the order of the remaining ones is compared exactly. A
    // contact is logged from both sides, the mover's first, and A has to come before B.
    std::vector<std::string> events;
    for (const auto& line : dump["log"]) {
        const std::string text = line;
        if (text.find("pressed") != std::string::npos || text.find("contact") != std::string::npos ||
            text.find("released") != std::string::npos) {
            events.push_back(text);
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"demo: Mover pressed", "demo: Mover contact A",
                                                "demo: A contact Mover", "demo: Mover contact B",
                                                "demo: B contact Mover", "demo: Mover released"}));
}

TEST_F(HarnessTest, AMalformedLineStopsTheRunWithItsNumber) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"frames 2\nframes many\n", ":2: usage: frames N"},
        {"press 1\n", ":1: usage: press X Y"},
        {"# nothing\n\ncontrol Nobody.Nothing\n", ":3: control: no component of type 'Nobody'"},
        {"control Mover.Fly\n", ":1: control: 'Mover' has no operation 'Fly'"},
        {"teleport 1 2\n", ":1: unknown command 'teleport'"},
        {"quit\nframes 1\n", ":2: 'frames' after quit"},
        {"frames 1\nload 99\n", ":2: load: no scene with build index 99 is registered"},
        {"click Nothing/Here\n", ":1: click: no interface element 'Nothing/Here' is drawn"},
        {"type abc\n", ":1: type: no text input has the focus"},
    };
    for (const auto& [text, expected] : cases) {
        // A fresh runtime for each script, so that a quit or a loaded scene cannot leak into the
        // next case.
        SetUp();
        const auto script = writeScript(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(harness->run(script), 2) << text;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Searched for rather than compared whole, so text ahead of the line number does not
        // matter.
        EXPECT_NE(err.find(expected), std::string::npos) << "for script:\n" << text << "stderr: " << err;
    }
}

TEST_F(HarnessTest, AFrameLimitStopsTheLineThatAsksForMoreFrames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"frames 3\nframes 3\n", ":2: the frame limit was reached"},
        {"wait 1000000\n", ":1: the frame limit was reached"},
        {"frames 5\nload 0\n", ":2: the frame limit was reached"},
    };
    for (const auto& [text, expected] : cases) {
        SetUp();
        harness->limitFrames(5);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(harness->run(writeScript(text)), 2) << text;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(expected), std::string::npos) << "for script:\n" << text << "stderr: " << err;
        // The frames still allowed are run before the stop: 3 and then 2 of the next 3.
        EXPECT_EQ(runtime->world().frameCount(), 5) << text;
    }
    SetUp();
    harness->limitFrames(5);
    // Using up the limit exactly is no error: 2 frames plus 0.05 s at 60 frames per second, which
    // is 3, make 5. The dump takes no frame and still runs.
    EXPECT_EQ(harness->run(writeScript("frames 2\nwait 0.05\ndump\n")), 0);
    EXPECT_EQ(lastDump()["frame"], 5);
}

TEST_F(HarnessTest, SettleWaitsForATaskWhoseWorkRunsOnAnotherThread) {
    struct Waiter : engine::Component {
        std::string_view typeName() const override { return "Waiter"; }
    };
    engine::World& world = runtime->world();
    auto& waiter = world.createObject("waiter").addComponent<Waiter>();
    std::atomic<bool> decoded = false;
    bool resumed = false;
    // The flags are passed as parameters, not captured: the closure is a temporary that dies with
    // this statement, while the coroutine keeps its parameters in its own frame until it finishes.
    waiter.startTask([](std::atomic<bool>& work, bool& after) -> engine::Task {
        co_await engine::waitForWork([&work] { return work.load(); });
        after = true;
    }(decoded, resumed));
    EXPECT_EQ(world.tasksWaitingOffFrame(), 1u);
    // The delay keeps the work pending when settle begins. The thread is declared after the flag
    // it writes, so it is joined before that flag goes away.
    std::jthread worker([&decoded] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        decoded = true;
    });
    EXPECT_EQ(harness->runLine("settle"), "");
    EXPECT_TRUE(resumed) << "settle returned before the work on the other thread was awaited";
    EXPECT_EQ(world.tasksWaitingOffFrame(), 0u);
}

TEST_F(HarnessTest, AScriptThatIsNotAFileStopsTheRunWithItsName) {
    std::filesystem::create_directories(dir / "scripts");
    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {dir / "scripts", (dir / "scripts").string() + ": is a folder, not a script file"},
        {dir / "none.script", (dir / "none.script").string() + ": no such script file"},
    };
    for (const auto& [script, expected] : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(harness->run(script), 2) << script;
        // No line has been read yet, so the message carries no line number and is the whole of
        // stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected + "\n");
    }
}

TEST_F(HarnessTest, APreferencesFileThatCannotBeReplacedIsLoggedOnceThoughEveryFrameRetries) {
    std::filesystem::create_directories(dir / "prefs.json"); // a folder: the rename over it fails
    // Drops what was logged so far, so that the count below covers only these frames.
    base::Log::takeNew();
    runtime->preferences().setInt("datacoins", 3);
    ASSERT_EQ(harness->runLine("frames 5"), "");
    runtime->settleWrites(); // the failures arrive with the writes' outcomes
    const std::vector<std::string> lines = base::Log::takeNew();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("preferences: not saved"); }),
              1);
    // The value is not set again: the next frame's retry alone has to write the file once the
    // folder is out of the way.
    std::filesystem::remove(dir / "prefs.json");
    ASSERT_EQ(harness->runLine("frames 1"), "");
    runtime->settleWrites();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "prefs.json"));
}
