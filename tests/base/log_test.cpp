/*
 * Tests the process-wide Log through its three outputs: the terminal, the ring of recent lines and
 * the file with its rotated copies. Ordinary lines are written later by a writer thread, so tests
 * call flush() before they read the file or the captured terminal, while an error must already be
 * in the file when write() returns. Since all tests share the one Log, the fixture clears it first
 * and restores its defaults afterwards.
 */
#include "base/files.h"
#include "base/log.h"
#include "tests/support/temp_folder.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using base::Log;
using base::Severity;

// An unreadable file gives an empty list rather than a failure, so callers check the number of
// lines before they index.
std::vector<std::string> linesOf(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    std::istringstream text(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// The text after "TIME SEVERITY " of a file line.
std::string messageOf(const std::string& fileLine) {
    // In "2024-05-01T12:34:56.789Z info Saved" the first blank is at 24 and the second at 29, so
    // the message starts at 30. Blanks inside the message are left alone.
    const auto afterTime = fileLine.find(' ');
    return fileLine.substr(fileLine.find(' ', afterTime + 1) + 1);
}

// First in this file: until something configures the log, every line reaches the terminal, as
// purrvale-server relies on.
TEST(Log, AProgramThatConfiguresNothingEchoesEveryLineToStderr) {
    testing::internal::CaptureStderr();
    Log::write("listening");
    Log::write("accept failed", Severity::warning);
    Log::flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "listening\naccept failed\n");
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Log::clear(); }
    // Runs before m_temp is destroyed, so the log no longer holds a file in a folder about to go.
    // The echo returns to info so that no test inherits a silenced terminal.
    void TearDown() override {
        Log::closeFile();
        Log::setStderrEcho(Severity::info);
    }
    // The "logs" folder does not exist yet, so opening this path also relies on openFile()
    // creating it.
    fs::path file() const { return m_temp.path() / "logs" / "purrvale.log"; }

    testsupport::TempFolder m_temp;
};

TEST_F(LogTest, TheTerminalShowsTheChosenSeveritiesWhileTheRingAndTheFileKeepEveryLine) {
    ASSERT_TRUE(Log::openFile(file()).ok());
    Log::setStderrEcho(Severity::warning);
    testing::internal::CaptureStderr();
    Log::write("Saved");
    Log::write("board save: could not write", Severity::error);
    Log::write("sound: no clip named 'x'", Severity::warning);
    // No severity at all switches the echo off, even for errors. The warning written just before
    // must still appear, so a later change of setting may not swallow an earlier line.
    Log::setStderrEcho(std::nullopt);
    Log::write("quiet failure", Severity::error);
    Log::flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "board save: could not write\nsound: no clip named 'x'\n");

    EXPECT_EQ(Log::recent(), (std::vector<std::string>{"Saved", "board save: could not write",
                                                       "sound: no clip named 'x'", "quiet failure"}));
    const auto lines = linesOf(file());
    ASSERT_EQ(lines.size(), 4u);
    // The time differs on each run, so only the length is compared with a sample; the next check
    // starts at index 23, the 'Z' that ends the time.
    EXPECT_EQ(lines[0].size(), std::string("2024-05-01T12:34:56.789Z info Saved").size()) << lines[0];
    EXPECT_EQ(lines[0].substr(23), "Z info Saved");
    EXPECT_EQ(lines[1].substr(24), " error board save: could not write");
    EXPECT_EQ(lines[2].substr(24), " warning sound: no clip named 'x'");
}

TEST_F(LogTest, AFullFileIsRenamedAsideKeepingTheNewestOldFiles) {
    // Each line is 24 + 6 + 10 + 1 = 41 bytes: two fit under the limit, the third starts a new file.
    const base::LogFileLimits limits{100, 3};
    ASSERT_TRUE(Log::openFile(file(), limits).ok());
    Log::setStderrEcho(std::nullopt);
    // Pads the number to two digits, so each message has 10 characters and the byte count above
    // holds for each line.
    const auto message = [](int i) {
        return "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "___";
    };
    for (int i = 0; i < 12; ++i) {
        Log::write(message(i));
    }
    Log::flush();
    for (int generation = 0; generation <= 3; ++generation) {
        const fs::path path =
            generation == 0 ? file() : fs::path(file().string() + "." + std::to_string(generation));
        const auto lines = linesOf(path);
        ASSERT_EQ(lines.size(), 2u) << path;
        EXPECT_EQ(messageOf(lines[0]), message(10 - 2 * generation)) << path;
        EXPECT_EQ(messageOf(lines[1]), message(11 - 2 * generation)) << path;
        EXPECT_LE(fs::file_size(path), limits.maxBytes);
    }
    EXPECT_FALSE(fs::exists(file().string() + ".4"));

    // Opened again (the next start), the file keeps growing from its size and rotates on time.
    ASSERT_TRUE(Log::openFile(file(), limits).ok());
    // The reopened file already has 82 bytes, and 41 more would make 123, over the limit of 100.
    // Counting from zero after the reopening would append the line here instead of rotating.
    Log::write(message(12));
    Log::flush();
    EXPECT_EQ(messageOf(linesOf(file()).front()), message(12));
    EXPECT_EQ(messageOf(linesOf(file().string() + ".1").front()), message(10));
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole) {
    ASSERT_TRUE(Log::openFile(file()).ok());
    Log::setStderrEcho(std::nullopt);
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                Log::write("writer " + std::to_string(t) + " line " + std::to_string(i), Severity::warning);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    Log::flush();
    const auto lines = linesOf(file());
    ASSERT_EQ(lines.size(), std::size_t{threads * perThread});
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        const std::string message = messageOf(line);
        ASSERT_TRUE(message.starts_with("writer ")) << line;
        // "writer " has 7 characters, and with four threads the number is a single digit.
        const int t = message[7] - '0';
        EXPECT_EQ(message, "writer " + std::to_string(t) + " line " + std::to_string(next[t]++));
    }
}

TEST_F(LogTest, AnErrorIsInTheFileWithTheLinesBeforeItWhenWriteReturns) {
    ASSERT_TRUE(Log::openFile(file()).ok());
    Log::setStderrEcho(std::nullopt);
    Log::write("loading the board");
    Log::write("the board save is damaged", Severity::error);
    const auto lines = linesOf(file()); // no flush: the program may abort right after an error
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), "loading the board");
    EXPECT_EQ(messageOf(lines[1]), "the board save is damaged");
}

// The writer thread is not in a forked child: the child writes its own lines, and never waits on
// a lock the parent's threads held at the fork.
TEST_F(LogTest, AForkedChildWritesItsOwnLinesWhileAnotherThreadLogs) {
    // A limit of 4 GiB keeps rotation out of the test, because the counts below need all lines in
    // one file.
    ASSERT_TRUE(Log::openFile(file(), {std::uintmax_t{1} << 32, 1}).ok());
    Log::setStderrEcho(std::nullopt);
    std::atomic<bool> done = false;
    std::thread parent([&] {
        for (int i = 0; !done; ++i) {
            Log::write("parent " + std::to_string(i));
            if (i % 50 == 49) { // bursts keep the writer busy without filling the disk
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    });
    constexpr int children = 20;
    for (int c = 0; c < children; ++c) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Log::write("child " + std::to_string(c));
            // The flush has to come before _exit, which runs no destructors or exit handlers. That
            // also keeps the child from running the parent's test teardown.
            Log::flush();
            ::_exit(0);
        }
        int status = 0;
        pid_t reaped = 0;
        // Polls for about 10 seconds (1000 times 10 ms) instead of blocking, so that a child stuck
        // on a lock fails the test rather than hanging it.
        for (int tries = 0; tries < 1000 && (reaped = ::waitpid(child, &status, WNOHANG)) == 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reaped == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // FAIL returns from the test, and destroying a joinable thread would terminate the
            // process, so the logging thread is stopped and joined first.
            done = true;
            parent.join();
            FAIL() << "child " << c << " hangs in the log";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c;
    }
    done = true;
    parent.join();
    Log::flush();
    std::set<std::string> seen;
    int childLines = 0;
    const auto lines = linesOf(file());
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        const auto message = messageOf(line);
        // A child starts with a copy of the parent's memory, including lines still waiting to be
        // written. If it wrote those too, they would appear twice and insert() would report a
        // duplicate.
        EXPECT_TRUE(seen.insert(message).second) << "written twice: " << message;
        childLines += message.starts_with("child ");
    }
    EXPECT_EQ(childLines, children);
}

TEST_F(LogTest, AFloodOfLinesOfOneKindIsOneLineAnIntervalWithACount) {
    base::RateLimitedLog failures(std::chrono::milliseconds(50));
    // Discards what is new so far, so the next takeNew() returns only the lines of this test.
    Log::takeNew();
    for (int i = 0; i < 100; ++i) {
        failures.write("disk full", "commit failed: disk full");
    }
    // The first argument is the key that limits the rate, so another kind of failure gets through
    // while "disk full" is held back.
    failures.write("locked", "commit failed: locked");
    EXPECT_EQ(Log::takeNew(),
              (std::vector<std::string>{"commit failed: disk full", "commit failed: locked"}));

    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // past the interval
    // The first of the 100 lines went out at once and 99 were held back; the next line of that
    // kind after the interval carries their count.
    failures.write("disk full", "commit failed: disk full");
    EXPECT_EQ(Log::takeNew(),
              std::vector<std::string>{"commit failed: disk full (99 more like it held back)"});
}

TEST_F(LogTest, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
    // A plain file stands where the log's folder should be, so the folder can be neither used nor
    // created, even by root.
    const fs::path notAFolder = m_temp.path() / "plain";
    base::writeFileAtomically(notAFolder, std::vector<std::uint8_t>{'x'}).ok();
    const auto opened = Log::openFile(notAFolder / "purrvale.log");
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find((notAFolder / "purrvale.log").string()), std::string::npos)
        << opened.error().message;
    Log::setStderrEcho(std::nullopt);
    // A failed opening must not stop the log itself: lines still reach the ring.
    Log::write("still recorded");
    EXPECT_EQ(Log::recent().back(), "still recorded");
}

} // namespace
