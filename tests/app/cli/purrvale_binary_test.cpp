// The purrvale binary as a person runs it: how main wires the parser, the log and the data directory.
#include "base/files.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// What one finished process left: `exitCode` is -1 if it did not exit normally.
struct Finished {
    int exitCode;
    std::string out;
    std::string err;
};

// A file that does not exist yet reads as empty, which lets a test poll for output that is still
// to come.
std::string readText(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Starts the real program as a separate process for each run. The data folder is only a path at
// first: no fixture code creates it, so tests can tell whether the program did.
class PurrvaleBinary : public ::testing::Test {
protected:
    Finished run(const std::vector<std::string>& args) {
        std::string command = std::string("'") + PURRVALE_BINARY + "'";
        for (const std::string& arg : args) {
            // Single quotes carry spaces, double quotes and brackets through the shell unchanged.
            // An argument must not contain a single quote itself.
            command += " '" + arg + "'";
        }
        const fs::path out = m_temp.path() / "stdout.txt";
        const fs::path err = m_temp.path() / "stderr.txt";
        // Standard input comes from /dev/null, so a run cannot wait for typed input or consume the
        // test's own.
        command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int status = std::system(command.c_str());
        // Both files are read here, before the lines below remove them.
        Finished result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
        fs::remove(out);
        fs::remove(err);
        return result;
    }
    /// A headless run of a few frames and one dump over the data folder "data".
    Finished runHeadless(std::vector<std::string> extra = {}) {
        const fs::path script = m_temp.path() / "run.script";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the game starts.
        std::ofstream(script) << "frames 3\ndump\nquit\n";
        std::vector<std::string> args = {"--headless", "--script", script.string(), "--data-dir",
                                         data().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }
    fs::path data() const { return m_temp.path() / "data"; }
    fs::path logFile() const { return data() / "logs" / "purrvale.log"; }

    testsupport::TempFolder m_temp;
};

TEST_F(PurrvaleBinary, AHeadlessRunLogsToItsDataDirectoryAndKeepsTheTerminalForWhatNeedsAPerson) {
    // This run also creates the data folder, which the damaged file is later written into.
    const Finished quiet = runHeadless();
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    std::istringstream dumps(quiet.out);
    std::string line;
    int lines = 0;
    for (; std::getline(dumps, line); ++lines) {
        EXPECT_TRUE(line.starts_with("{\"board\":")) << line;
    }
    EXPECT_EQ(lines, 1);
    // The same run left standard error empty, so informational messages go to the log alone.
    EXPECT_TRUE(contains(readText(logFile()), "Z info Saved\n")) << readText(logFile());

    // A damaged preferences file is a warning: the terminal shows it, the file keeps it with the rest.
    std::ofstream(data() / "prefs.json") << "{ damaged";
    const Finished warned = runHeadless();
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_TRUE(warned.err.starts_with("Preferences file ")) << warned.err;
    // Exactly one line: the warning reaches the terminal without the informational messages around
    // it.
    EXPECT_EQ(std::count(warned.err.begin(), warned.err.end(), '\n'), 1) << warned.err;
    EXPECT_TRUE(contains(readText(logFile()), "Z warning Preferences file ")) << readText(logFile());

    // --verbose adds the informational messages to standard error, while standard output still
    // begins with the dump and stays usable for scripts.
    const Finished verbose = runHeadless({"--verbose"});
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_TRUE(contains(verbose.err, "Saved\n")) << verbose.err;
    EXPECT_TRUE(verbose.out.starts_with("{\"board\":")) << verbose.out;
}

TEST_F(PurrvaleBinary, AGameRunsItsOwnServiceInItsDataDirectoryUnlessOneIsConfigured) {
    const Finished own = runHeadless();
    EXPECT_EQ(own.exitCode, 0) << own.err;
    // Matches only up to the colon, leaving the port open.
    EXPECT_TRUE(
        contains(readText(logFile()), "game service: embedded service listening on http://127.0.0.1:"))
        << readText(logFile());
    EXPECT_TRUE(fs::exists(data() / "service" / "purrvale-server.sqlite3"));

    // Clears the first run's log and service folder, which would otherwise make both negative
    // checks below fail.
    fs::remove_all(data());
    // The test starts nothing at this address; the run must exit with 0 all the same.
    const Finished configured = runHeadless({"--set", "ServiceBaseUrl=http://127.0.0.1:9"});
    EXPECT_EQ(configured.exitCode, 0) << configured.err;
    EXPECT_FALSE(contains(readText(logFile()), "embedded service")) << readText(logFile());
    EXPECT_FALSE(fs::exists(data() / "service"));
}

TEST_F(PurrvaleBinary, ASecondGameOnOneDataDirectoryStopsWhileTheToolsThatOnlyReadStillWork) {
    // The first game plays what it reads from its standard input, so it runs until it is told to quit.
    const fs::path firstOut = m_temp.path() / "first.txt";
    const std::string command = std::string("'") + PURRVALE_BINARY +
                                "' --headless --script /dev/stdin --data-dir '" + data().string() + "' >'" +
                                firstOut.string() + "' 2>/dev/null";
    // The pipe feeds the game's script line by line, so it keeps running between "dump" and "quit"
    // while the other commands are tried.
    FILE* first = ::popen(command.c_str(), "w");
    ASSERT_NE(first, nullptr);
    std::fputs("frames 1\ndump\n", first);
    // Without the flush the lines would stay in this process's buffer and the first game would
    // have nothing to play.
    std::fflush(first);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for a whole dump line, which shows that the first game is up before a second one
    // starts. It looks every 20 ms and gives up after 30 seconds, so a game that fails to start
    // cannot hang the test.
    while (!contains(readText(firstOut), "\n") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(contains(readText(firstOut), "{\"board\":")) << "the first game runs";

    const Finished second = runHeadless();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "purrvale: the game is already running on that folder: " + data().string() + "\n");
    EXPECT_TRUE(second.out.empty()) << "no frame ran";
    const Finished changed = run({"prefs", "set", "coins", "int", "5", "--data-dir", data().string()});
    EXPECT_EQ(changed.exitCode, 1) << "the running game would write over it";
    EXPECT_TRUE(contains(changed.err, "already running")) << changed.err;
    for (const std::vector<std::string>& reading :
         {std::vector<std::string>{"prefs", "list"}, std::vector<std::string>{"prefs", "get", "PrefCoins"},
          std::vector<std::string>{"settings"}}) {
        std::vector<std::string> args = reading;
        args.insert(args.end(), {"--data-dir", data().string()});
        const Finished read = run(args);
        // Only the refusal is ruled out. The exit code is left unchecked, because get may well
        // find no such key.
        EXPECT_FALSE(contains(read.err, "already running")) << reading.front() << ": " << read.err;
    }

    std::fputs("quit\n", first);
    // pclose sends what is still buffered and waits for the game to end. The folder is therefore
    // free again before the last run, which must succeed.
    const int status = ::pclose(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Finished after = runHeadless();
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

TEST_F(PurrvaleBinary, ToolsAndUsageErrorsLeaveTheDataDirectoryAlone) {
    const Finished version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "purrvale " PURRVALE_VERSION "\n");

    // The folder is named but does not exist, and a usage error must not create it. The last line
    // of the test checks this for all the commands together.
    const Finished misuse = run({"--headless", "--data-dir", data().string()});
    EXPECT_EQ(misuse.exitCode, 2);
    EXPECT_EQ(misuse.err, "purrvale: --headless needs --script FILE\nRun 'purrvale --help' for usage.\n");

    const Finished listed = run({"prefs", "list", "--data-dir", data().string()});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, "purrvale: Data directory " + data().string() +
                              " does not exist (the game makes it at its first start)\n");
    EXPECT_EQ(listed.out, "");
    EXPECT_FALSE(fs::exists(data()));
}

TEST_F(PurrvaleBinary, ASettingTheGameCannotUseStopsTheStartAndNamesIt) {
    // `args` are added to the run, `fileText` becomes settings.json, and `reason` is a fragment
    // that standard error must contain.
    struct Case {
        std::vector<std::string> args;
        std::string fileText;
        std::string reason;
    };
    // The --set cases use an empty but valid file, so only the argument can be at fault. The last
    // case nests 100,000 arrays where 16 levels are allowed, and must end in an ordinary error
    // with exit code 1.
    const std::vector<Case> cases = {
        {{"--set", "Nope=1"}, "{}", "unknown setting \"Nope\""},
        {{"--set", "ConnectTimeoutSeconds=abc"}, "{}", "\"ConnectTimeoutSeconds\" must be a number"},
        {{"--set", "ConnectTimeoutSeconds=0"}, "{}", "\"ConnectTimeoutSeconds\" must be a number above 0"},
        {{}, "{\"ServiceBaseUrl\": 5}", "\"ServiceBaseUrl\""},
        // Once a stack overflow of the game itself.
        {{},
         "{\"ServiceBaseUrl\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         (data() / "settings.json").string() + " nests values deeper than 16 levels"},
    };
    for (const Case& c : cases) {
        // No game has run yet in the first round, so the folder must be made here; in later rounds
        // this does nothing.
        fs::create_directories(data());
        // Opening the stream truncates the file, so each case replaces the text of the one before.
        std::ofstream(data() / "settings.json") << c.fileText;
        const Finished refused = runHeadless(c.args);
        EXPECT_EQ(refused.exitCode, 1) << c.reason;
        EXPECT_TRUE(contains(refused.err, c.reason)) << refused.err;
        EXPECT_EQ(refused.out, "") << "no frame ran";
    }
    // The deeply nested file would still stop the start. With it gone, an acceptable value for the
    // same setting shows that the refusals were about the values and not about --set.
    fs::remove(data() / "settings.json");
    const Finished overridden = runHeadless({"--set", "ConnectTimeoutSeconds=5"});
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
}

} // namespace
