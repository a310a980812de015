/*
 * Runs the server binary as a child process and checks what can be seen from outside: its stderr
 * lines, its HTTP replies, its exit status and the store it leaves behind. ServeProcess starts the
 * child and hands out its stderr line by line. Servers listen on port 0, so a test first waits for
 * the listening line, takes the port from it, and only then connects. Lines are consumed as they
 * are read, so waits must follow the order in which the server prints. Tests about lost writes end
 * the process first, then open the same store directly and compare it with the replies their
 * clients counted.
 */
#include "server/admin/cli.h"
#include "tests/server/service_fixture.h"
#include "tests/server/test_client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the test's own environment.
extern char** environ;

namespace server::test {
namespace {

/// The real binary, started as an operator would, its stderr read through a pipe.
class ServeProcess {
public:
    // When the pipe or the spawn fails, m_pid stays or becomes -1 and started() reports it;
    // nothing is thrown. The arguments are borrowed only until posix_spawn returns, so temporaries
    // are fine.
    explicit ServeProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr becomes the write end of the pipe. The read end is closed in the
        // child, as it belongs to the parent alone.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // posix_spawn wants pointers to non-const char but does not change the strings, hence the
        // casts. The list starts with the program's own path and must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(PURRVALE_SERVER_BINARY)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // posix_spawn returns its error instead of setting errno, and the pid is unspecified after
        // a failure, so it is put back to -1.
        if (posix_spawn(&m_pid, PURRVALE_SERVER_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        // The parent also closes its copy of the write end below. While that stayed open, read
        // would block after the child's exit instead of reporting the end.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_stderr = fds[0];
    }

    ~ServeProcess() {
        // Ends a child that a failed assertion left running, and reaps it. The guard matters: kill
        // with pid -1 signals every process the caller may signal, and stop() leaves -1 behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_stderr);
    }

    /// Reads stderr until a line starting with `prefix` (returned) or the end ("").
    std::string waitForLine(std::string_view prefix) {
        return waitFor([prefix](const std::string& line) { return line.starts_with(prefix); });
    }

    /// Reads stderr until a line for which `wanted` holds (returned) or the end ("").
    std::string waitFor(const std::function<bool(const std::string&)>& wanted) {
        // Lines already buffered are handed out before more is read. Those that do not match are
        // used up, so a later wait cannot find them. There is no timeout: a live server that stays
        // silent blocks the test here.
        for (;;) {
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                m_lines.push_back(line);
                if (wanted(line)) {
                    return line;
                }
                continue;
            }
            char chunk[4096];
            const auto got = ::read(m_stderr, chunk, sizeof chunk);
            // End of file and a read error both count as the end. A last line without its newline
            // stays in m_pending and is not returned.
            if (got <= 0) {
                return "";
            }
            // One read may bring several lines or part of one, so the bytes are collected and the
            // loop looks for a newline again.
            m_pending.append(chunk, static_cast<std::size_t>(got));
        }
    }

    /// Sends `signal` (0: none) and waits for the exit status.
    int stop(int signal) {
        ::kill(m_pid, signal);
        // waitpid blocks until the child has ended, and stderr is not read meanwhile. What the
        // child wrote stays in the pipe, so waitForLine still works after stop().
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the pid may be given to another process, so it is forgotten and the
        // destructor will not signal it.
        m_pid = -1;
        // A child ended by a signal has no exit status and gives -1, which sets it apart from the
        // codes 0, 1 and 2 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    /// The lines that arrive on stderr within `period`.
    std::vector<std::string> linesWithin(std::chrono::milliseconds period) {
        std::vector<std::string> lines;
        const auto end = std::chrono::steady_clock::now() + period;
        // The clock is read again on each pass, so output that keeps arriving cannot stretch the
        // period.
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            pollfd readable{m_stderr, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            // A timeout and an interrupted poll both come back here, and the loop condition
            // decides whether time is left. With under a millisecond to go, `left` is 0 and poll
            // returns at once.
            if (::poll(&readable, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            char chunk[4096];
            const auto got = ::read(m_stderr, chunk, sizeof chunk);
            // When the process closes stderr, usually by exiting, the wait ends early. A generous
            // period therefore costs nothing when the server quits quickly.
            if (got <= 0) {
                break;
            }
            m_pending.append(chunk, static_cast<std::size_t>(got));
            for (auto at = m_pending.find('\n'); at != std::string::npos; at = m_pending.find('\n')) {
                lines.push_back(m_pending.substr(0, at));
                m_pending.erase(0, at + 1);
            }
        }
        return lines;
    }

private:
    // Above zero only while there is a child to signal and reap.
    pid_t m_pid = -1;
    int m_stderr = -1;
    // Bytes read but not yet split into lines. waitFor and linesWithin share it, so half a line
    // left by one is completed by the next read of either.
    std::string m_pending;
    std::vector<std::string> m_lines;
};

TEST(ServeCommand, ServesTheDemoCatalogueAndStopsCleanlyOnSigterm) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    ServeProcess serve({"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir",
                        scratch->config().dataDir, "--demo", "--threads", "2", "--metrics-listen",
                        "127.0.0.1:0"});
    ASSERT_TRUE(serve.started());
    const std::string listening = serve.waitForLine("purrvale-server listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty()) << "the server did not start";
    // Only the prefix is cut off. stoi stops at the first character that is not a digit, so text
    // after the port does no harm.
    const auto portText =
        listening.substr(std::string_view("purrvale-server listening on 127.0.0.1:").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(portText));
    constexpr std::string_view metricsLine = "purrvale-server metrics on 127.0.0.1:";
    // This wait comes second because the metrics line is printed after the listening line; the
    // other way round, the first wait would swallow the line the second one needs.
    const std::string metrics = serve.waitForLine(metricsLine);
    ASSERT_FALSE(metrics.empty()) << "no metrics listener";
    TestClient operators(static_cast<std::uint16_t>(std::stoi(metrics.substr(metricsLine.size()))));

    TestClient client(port);
    EXPECT_EQ(client.get("/healthz").body, "ok\n");
    const auto catalogue = client.get("/LoginData/SelectData.php").body;
    EXPECT_NE(catalogue.find("\"title\":\"Cat Mug\""), std::string::npos) << catalogue;
    // The access log line may come later than the reply it describes, so the test waits for it
    // instead of looking once.
    const auto logged = serve.waitFor([](const std::string& line) {
        return line.find(R"("method":"GET","path":"/LoginData/SelectData.php","status":200,)") !=
               std::string::npos;
    });
    EXPECT_TRUE(logged.starts_with(R"({"at":")")) << logged;

    EXPECT_NE(operators.get("/metrics").body.find("purrvale_http_requests_total"), std::string::npos);
    // The metrics are served on their own listener only; on the players' port the path is unknown.
    EXPECT_EQ(client.get("/metrics").status, 404u);

    EXPECT_EQ(serve.stop(SIGTERM), 0);
    // The process is gone by now, but its last lines are still in the pipe.
    EXPECT_FALSE(serve.waitForLine("purrvale-server stopped").empty());
}

// The access log's lines are queued for a background writer: the ones still queued when the
// signal comes are on stderr before the process ends.
TEST(ServeCommand, EveryReplyIsInTheDefaultAccessLogWhenSigtermStopsTheServer) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    ServeProcess serve({"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir",
                        scratch->config().dataDir, "--threads", "4"});
    const std::string listening = serve.waitForLine("purrvale-server listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty());
    const auto port = static_cast<std::uint16_t>(
        std::stoi(listening.substr(std::string_view("purrvale-server listening on 127.0.0.1:").size())));
    // Four clients send 500 requests each. Nobody reads stderr meanwhile, so many lines are still
    // on their way when the signal is sent.
    constexpr int requests = 2000;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([port] {
            TestClient client(port);
            for (int i = 0; i < requests / 4; ++i) {
                EXPECT_EQ(client.get("/healthz").status, 200u);
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // A plain kill, not stop(): stop() would wait for the exit without reading, and 2000 log lines
    // can be more than a pipe holds, which would leave the server stuck in its write.
    ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
    int logged = 0;
    // The predicate counts as a side effect and ends the wait only at the final line, so a log
    // line printed after "stopped" would be missing from the count.
    const auto stopped = serve.waitFor([&](const std::string& line) {
        logged += line.find(R"("method":"GET","path":"/healthz","status":200,)") != std::string::npos;
        return line == "purrvale-server stopped";
    });
    EXPECT_FALSE(stopped.empty()) << "stderr ended before the last line";
    EXPECT_EQ(logged, requests);
    EXPECT_EQ(serve.stop(0), 0);
}

/// The port of the server whose "listening" line is `listening`.
std::uint16_t listeningPort(const std::string& listening) {
    // Expects a line that was found. For "" the substr starts past the end and throws
    // std::out_of_range, so callers check for an empty line first.
    return static_cast<std::uint16_t>(
        std::stoi(listening.substr(std::string_view("purrvale-server listening on 127.0.0.1:").size())));
}

/// The lines a serve logs up to its listening line, and that line ("" when it never came).
std::pair<std::vector<std::string>, std::string> startLines(ServeProcess& serve) {
    // The predicate records each line it is shown, the listening line included. When the server
    // refuses to start, waitFor runs to the end of stderr and the list holds the whole
    // explanation.
    std::vector<std::string> lines;
    auto listening = serve.waitFor([&](const std::string& line) {
        lines.push_back(line);
        return line.starts_with("purrvale-server listening on 127.0.0.1:");
    });
    return {std::move(lines), std::move(listening)};
}

// Counts lines, not occurrences: a line holding the text twice counts once.
std::size_t linesWith(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(ServeCommand, ServeIsStrictByDefaultWithItsOwnSessionKeyAndSaysWhatOpensItUp) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    const auto& dataDir = scratch->config().dataDir;
    constexpr std::string_view openWarning = "any caller can change any account";
    constexpr std::string_view standInWarning = "anyone holding its key can log in as anyone";
    {
        ServeProcess noProvider({"serve", "--listen", "127.0.0.1:0", "--data-dir", dataDir});
        const auto [lines, listening] = startLines(noProvider);
        EXPECT_TRUE(listening.empty()) << "strict without a login provider would serve nobody";
        EXPECT_EQ(linesWith(lines, "needs a login provider"), 1u);
    }
    const auto keyFile = (scratch->tempDir() / "standin.key").string();
    // The temporary stream is closed at the end of this statement, so the key file is complete
    // before a server reads it.
    std::ofstream(keyFile) << std::string(40, 'k');
    {
        ServeProcess serve(
            {"serve", "--standin-key-file", keyFile, "--listen", "127.0.0.1:0", "--data-dir", dataDir});
        const auto [lines, listening] = startLines(serve);
        ASSERT_FALSE(listening.empty()) << "the server did not start";
        EXPECT_EQ(linesWith(lines, openWarning), 0u);
        EXPECT_EQ(linesWith(lines, standInWarning), 1u);
        // No --session-key-file was given, so the key must have been created in the data folder,
        // readable and writable by its owner alone.
        const auto key = std::filesystem::path(dataDir) / "session.key";
        ASSERT_TRUE(std::filesystem::exists(key));
        EXPECT_EQ(std::filesystem::status(key).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The request carries no login, so strict mode must answer 401 before it considers whether
        // ann1 exists.
        TestClient client(listeningPort(listening));
        EXPECT_EQ(client
                      .post("/LoginData/UpdateData.php",
                            {{"referencecode", "ann1"}, {"updatecoins", "99"}, {"updatelevel", "2"}})
                      .status,
                  401u);
    }
    {
        ServeProcess serve({"serve", "--auth", "open", "--standin-key-file", keyFile, "--listen",
                            "127.0.0.1:0", "--data-dir", dataDir});
        const auto [lines, listening] = startLines(serve);
        ASSERT_FALSE(listening.empty()) << "the server did not start";
        EXPECT_EQ(linesWith(lines, openWarning), 1u);
        EXPECT_EQ(linesWith(lines, standInWarning), 1u);
    }
    ServeProcess oneKey({"serve", "--session-key-file", keyFile, "--standin-key-file", keyFile, "--listen",
                         "127.0.0.1:0", "--data-dir", dataDir});
    const auto [lines, listening] = startLines(oneKey);
    EXPECT_TRUE(listening.empty()) << "served with one key for both";
    EXPECT_EQ(linesWith(lines, "hold one key"), 1u);
}

TEST(ServeCommand, RunningOutOfFileDescriptorsPausesAcceptingInsteadOfSpinning) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP()
        << "the sanitizers read /proc to check a virtual call, which fails without a free descriptor";
#endif
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    // The connection limit is set far above what the test opens, so it is the descriptors that run
    // out and not the server's own count.
    ServeProcess serve({"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir",
                        scratch->config().dataDir, "--threads", "2", "--max-connections", "100000"});
    const std::string listening = serve.waitForLine("purrvale-server listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty());
    // Lowered from outside once the server is up, so startup is not affected. Descriptors that are
    // already open stay valid; only new ones beyond the limit fail.
    const rlimit few{64, 64};
    ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &few, nullptr), 0);

    namespace net = boost::asio;
    net::io_context ioc;
    std::vector<net::ip::tcp::socket> flood;
    // 100 connections against a limit of 64. The connects succeed even when the server cannot
    // accept them, because the kernel completes the handshake and queues them on the listening
    // socket.
    for (int i = 0; i < 100; ++i) {
        flood.emplace_back(ioc).connect({net::ip::make_address("127.0.0.1"), listeningPort(listening)});
    }
    const auto lines = serve.linesWithin(std::chrono::milliseconds(1500));
    int failures = 0;
    int retries = 0; // the failed accepts the warnings stand for
    for (const auto& line : lines) {
        if (line.find("http accept failed") == std::string::npos) {
            continue;
        }
        ++failures;
        ++retries;
        // A warning may carry in brackets how many failures were held back before it. A line with
        // " (7" stands for 1 + 7 = 8 failed accepts.
        if (const auto held = line.find(" ("); held != std::string::npos) {
            retries += std::stoi(line.substr(held + 2));
        }
    }
    EXPECT_GE(failures, 1) << "the server never ran out of descriptors";
    // In 1.5 seconds, one warning a second makes about two; the third allows for timing. The bound
    // on retries below catches a loop that spins but logs rarely.
    EXPECT_LE(failures, 3) << "one warning a second, not one per retry";
    EXPECT_LE(retries, 100) << "accepting retried without pausing";

    // Closing the clients' ends lets the server close its own, which frees the descriptors it
    // needs to accept again.
    flood.clear();
    TestClient client(listeningPort(listening));
    EXPECT_EQ(client.get("/healthz").body, "ok\n") << "accepting resumes once descriptors are free";
    EXPECT_EQ(serve.stop(SIGTERM), 0);
}

/// One player's writes during the drain test: each UpdateData sets the coins to the next number.
struct WriterTally {
    // Set before the request is sent, so a write cut off by the shutdown still counts as one that
    // may be in the store.
    int lastSent = 0;
    int lastAcknowledged = 0;
    int replies = 0;
};

// Builds the whole request as raw text, with the length taken from the finished body, so that a
// test can send it in two pieces.
std::string updateFor(int account, int coins) {
    const auto body = TestClient::multipartBody({{"referencecode", "code" + std::to_string(account)},
                                                 {"updatecoins", std::to_string(coins)},
                                                 {"updatelevel", "2"}});
    return "POST /LoginData/UpdateData.php HTTP/1.1\r\nHost: x\r\nContent-Type: " +
           TestClient::multipartContentType() + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Eight clients write without pause while the server is told to stop. Each uses rising numbers, so
// the coins in the store show which of its writes was the last to arrive.
TEST(ServeCommand, SigtermUnderWriteLoadLosesNoAcknowledgedWriteAndLogsEveryReply) {
    constexpr int writers = 8;
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    {
        auto store = openStore(scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        // One account more than there are writers: code8 is kept for the request that is sent in
        // two halves, so no other write touches its coins.
        for (int a = 0; a <= writers; ++a) {
            const auto id = std::to_string(a);
            ASSERT_EQ((*store)->registerAccount({"fb" + id, "Cat", "", "code" + id}).value(), Refusal::none);
        }
    }
    const auto accessLog = (scratch->tempDir() / "access.log").string();
    // The log goes to a file that can be read whole after the exit, and stderr is left with the
    // few lines the test waits for.
    ServeProcess serve({"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir",
                        scratch->config().dataDir, "--threads", "4", "--access-log", accessLog,
                        "--drain-timeout", "10000"});
    const std::string listening = serve.waitForLine("purrvale-server listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty());
    const auto port = listeningPort(listening);

    std::array<WriterTally, writers> tallies{};
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> threads;
    for (int a = 0; a < writers; ++a) {
        threads.emplace_back([&, a] {
            TestClient client(port);
            // Each thread changes its own tally only, and the main thread reads them after the
            // joins, so plain ints are enough.
            WriterTally& tally = tallies[a];
            try {
                for (int coins = 1;; ++coins) {
                    tally.lastSent = coins;
                    const auto reply = client.sendRaw(updateFor(a, coins));
                    // Status 0 means the connection ended without a reply. That write stays
                    // counted in lastSent but not in lastAcknowledged.
                    if (reply.status == 0) {
                        return;
                    }
                    ++tally.replies;
                    if (reply.status == 200 && reply.body == "1") {
                        tally.lastAcknowledged = coins;
                        ++acknowledged;
                    }
                }
            } catch (const std::exception&) {
                // Refused: the server has stopped accepting.
            }
        });
    }
    // At least 160 writes must be answered first, so the signal arrives under real load and not
    // while the clients are still connecting.
    while (acknowledged < writers * 20) {
        std::this_thread::yield();
    }
    // Half a request is on a kept-alive connection when the signal comes; the rest follows once
    // the server is stopping.
    const auto late = updateFor(writers, 4242);
    // The cut is after the line break, so the server holds a complete request line but no headers
    // yet.
    const auto half = late.find("\r\n") + 2; // the request line only
    TestClient halfSent(port);
    // One full exchange first proves that the connection has been accepted and is kept open;
    // otherwise the half request might still sit in the accept queue when the server stops
    // listening.
    ASSERT_EQ(halfSent.get("/healthz").status, 200u);
    halfSent.writeRaw(late.substr(0, half));
    // The process has to stay alive for the other half, so the signal is sent without waiting for
    // the exit.
    ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
    // The drain line shows that stopping has begun. Only then is the rest sent, so this request is
    // finished during the drain for certain.
    ASSERT_FALSE(serve.waitForLine("http drain: ").empty());
    halfSent.writeRaw(late.substr(half));
    const auto lateReply = halfSent.readReply();
    EXPECT_EQ(lateReply.status, 200u);
    EXPECT_EQ(lateReply.body, "1");
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(serve.stop(0), 0);

    // Opened after the server has exited, so the checks see what is in the database and nothing
    // the server held in memory.
    auto store = openStore(scratch->config());
    ASSERT_TRUE(store.ok()) << store.error().message;
    // Counts the replies to UpdateData alone: the late one here, then those of each writer. The
    // /healthz call is left out, as the log filter below skips it as well.
    int replies = lateReply.status != 0 ? 1 : 0;
    for (int a = 0; a < writers; ++a) {
        const auto account = (*store)->findAccount("fb" + std::to_string(a)).value();
        ASSERT_TRUE(account.has_value());
        const auto& tally = tallies[a];
        // The one write without a reply may or may not have happened; none before it is lost.
        EXPECT_TRUE(account->coins == tally.lastAcknowledged || account->coins == tally.lastSent)
            << "account " << a << " has " << account->coins << " coins, acknowledged "
            << tally.lastAcknowledged;
        replies += tally.replies;
    }
    EXPECT_EQ((*store)->findAccount("fb" + std::to_string(writers)).value()->coins, 4242);

    std::ifstream log(accessLog);
    int logged = 0;
    for (std::string line; std::getline(log, line);) {
        // Adds 1 for an UpdateData line whose reply was really sent. A reply logged as unsent must
        // not make up for one that is missing.
        logged += line.find(R"("path":"/LoginData/UpdateData.php",)") != std::string::npos &&
                  line.ends_with(R"("sent":true})");
    }
    EXPECT_EQ(logged, replies) << "every reply a client got is in the access log";
}

TEST(ServeCommand, PortInUseIsAnErrorExit) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    ServeProcess first(
        {"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir", scratch->config().dataDir});
    const std::string listening = first.waitForLine("purrvale-server listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty());
    const auto port = listening.substr(std::string_view("purrvale-server listening on 127.0.0.1:").size());
    // The port is the text up to the first space. Without a space, find gives npos and substr
    // takes the whole rest.
    ServeProcess second({"serve", "--auth", "open", "--listen", "127.0.0.1:" + port.substr(0, port.find(' ')),
                         "--data-dir", scratch->config().dataDir});
    EXPECT_FALSE(second.waitForLine("purrvale-server: cannot listen on").empty());
    EXPECT_EQ(second.stop(0), 1); // signal 0: only wait for its exit
    // SIGINT has to end the server as cleanly as SIGTERM, and the failed second start must not
    // have disturbed the first.
    EXPECT_EQ(first.stop(SIGINT), 0);
}

// Exit code 2 stands for a command line or settings file that is wrong, 1 for a well-formed one
// whose store cannot be opened. Each case also names a part of the message that must explain it.
TEST(ServeCommand, BadValuesOfItsOptionsOrSettingsFileAreUsageErrorsWhileAnUnusableStoreIsNot) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    const auto dataDir = scratch->config().dataDir;
    const auto file = [&](const std::string& name, const std::string& text) {
        const auto path = scratch->tempDir() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    // An ordinary file used where a folder is wanted, once as the web root and once as the data
    // folder.
    const auto notAFolder = file("plain-file", "");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string reason;
    };
    // The calls of `file` run while the table is built, so the settings files exist before the
    // first server starts.
    const std::vector<Case> cases{
        {{"--auth", "x"}, 2, "--auth wants"},
        {{"--auth", "open", "--threads", "0"}, 2, "--threads wants a number from 1 to 256"},
        {{"--auth", "open", "--listen", "nonsense"}, 2, "--listen wants an IP address and a port"},
        {{"--auth", "open", "--listen", "localhost:8080"}, 2, "--listen wants an IP address and a port"},
        {{"--auth", "open", "--metrics-listen", "127.0.0.1:x"}, 2, "--metrics-listen wants"},
        {{"--auth", "open", "--oidc-issuer", "https://a.example"}, 2, "has no --oidc-audience"},
        {{"--auth", "open", "--earn-check", "maybe"}, 2, "--earn-check wants hold, log or off"},
        {{"--auth", "open", "--web-root", notAFolder}, 2, "--web-root wants a folder"},
        {{"--listen", "127.0.0.1:0"}, 2, "needs a login provider"}, // strict, the default
        {{"--settings", (scratch->tempDir() / "absent.json").string()}, 2, "cannot read settings file"},
        {{"--settings", file("list.json", "[1]")}, 2, "is not one JSON object"},
        {{"--settings", file("colour.json", R"({"colour": 1})")}, 2, "unknown setting \"colour\""},
        {{"--settings", file("threads.json", R"({"threads": 0, "auth": "open"})")}, 2, "--threads wants"},
        {{"--settings", file("web.json", R"({"web-root": "/nonexistent/web", "auth": "open"})")},
         2,
         "--web-root wants"},
        // Written well, but the store cannot be opened: not the command line's fault.
        {{"--auth", "open", "--listen", "127.0.0.1:0", "--data-dir", notAFolder}, 1, notAFolder},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Usage cases get a working data folder, so the value under test is their only fault. The
        // store case brings its own --data-dir, which a second one must not replace.
        if (c.exitCode == 2) {
            args.insert(args.end(), {"--data-dir", dataDir});
        }
        ServeProcess serve(args);
        ASSERT_TRUE(serve.started());
        // The 20 seconds are only a ceiling: the call returns as soon as the process exits and its
        // stderr ends.
        const auto lines = serve.linesWithin(std::chrono::seconds(20));
        const std::string said = lines.empty() ? "" : lines.back();
        EXPECT_EQ(serve.stop(0), c.exitCode) << said;
        EXPECT_TRUE(said.starts_with("purrvale-server: ")) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // A usage error is found before the server has anything else to report. The store case may
        // log other lines first, so there only the last one is checked.
        if (c.exitCode == 2) {
            EXPECT_EQ(lines.size(), 1u) << "one line: " << said;
        }
    }
}

/// The port of a server that logged its listening line, or 0.
std::uint16_t listeningPort(ServeProcess& serve) {
    // Waits and parses in one step. Unlike the overload for a line, it gives 0 when the server
    // never listened, so callers can compare instead of checking the line.
    const std::string prefix = "purrvale-server listening on 127.0.0.1:";
    const std::string line = serve.waitForLine(prefix);
    return line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

// The admin CLI changes the database of a running server from another process while the
// server answers reads on its I/O threads: each change shows in the very next read, and the
// reads beside it never fail or wait for the CLI.
TEST(ServeCommand, AnotherProcessWritingWhileTheServerReadsShowsInTheNextRead) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    const auto& dataDir = scratch->config().dataDir;
    ServeProcess serve({"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--data-dir", dataDir,
                        "--threads", "4", "--access-log", (scratch->tempDir() / "access.log").string()});
    ASSERT_TRUE(serve.started());
    const auto port = listeningPort(serve);
    ASSERT_NE(port, 0) << "the server did not start";
    TestClient client(port);
    ASSERT_EQ(client
                  .post("/LoginData/InsertData.php",
                        {{"fbid", "7001"}, {"name", "Ann"}, {"userimage", "aW1n"}, {"referencecode", "ann1"}})
                  .body,
              "1");

    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        // Each reader has its own connection. Any reply that is not a 200 for account 7001 counts
        // as bad, so a read that fails during a CLI write is noticed.
        readers.emplace_back([&] {
            TestClient reader(port);
            while (!done) {
                const auto reply = reader.post("/LoginData/SelectUserData.php", {{"repeatuserid", "7001"}});
                if (reply.status != 200 || !reply.body.starts_with("1|7001|")) {
                    ++badReads;
                }
            }
        });
    }
    for (int coins = 1; coins <= 15; ++coins) {
        std::ostringstream out, err;
        // runCli works in the test's own process, which to the server is a foreign one writing to
        // its database.
        const std::vector<std::string> args{
            "accounts", "edit",  "7001",       "--coins", std::to_string(coins),
            "--reason", "check", "--data-dir", dataDir};
        // The views point into `args`, which must therefore outlive the call.
        const std::vector<std::string_view> views(args.begin(), args.end());
        ASSERT_EQ(runCli(views, out, err), 0) << err.str();
        // Read once, without retrying: after the edit to 3 coins the very next reply must begin
        // with "1|7001|Ann|3|", so a stale cached answer fails the test.
        const auto read = client.post("/LoginData/SelectUserData.php", {{"repeatuserid", "7001"}}).body;
        EXPECT_TRUE(read.starts_with("1|7001|Ann|" + std::to_string(coins) + "|")) << read;
    }
    // The readers stop after their current request, and badReads is compared only once they are
    // joined.
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(serve.stop(SIGTERM), 0);
}

/// How many times the kill test kills the server: PURRVALE_CRASH_KILLS (`make crash-test`), else 3.
int killsToRun() {
    const char* text = std::getenv("PURRVALE_CRASH_KILLS");
    // atoi gives 0 for text that does not start with a number, so an unset, unreadable, zero or
    // negative value ends up as 3.
    const int kills = text == nullptr ? 0 : std::atoi(text);
    return kills > 0 ? kills : 3;
}

/// The serve command over a scratch store.
std::vector<std::string> serveOver(const StoreConfig& config) {
    // The restore test cuts off these first seven entries to keep the store options alone, so an
    // option added here means changing the 7 there.
    std::vector<std::string> args{"serve", "--auth", "open", "--listen", "127.0.0.1:0", "--threads", "4"};
    // An empty URL means the store lives in a data folder; otherwise the server is pointed at the
    // database by its URL.
    if (config.databaseUrl.empty()) {
        args.insert(args.end(), {"--data-dir", config.dataDir});
    } else {
        args.insert(args.end(), {"--database", config.databaseUrl});
    }
    return args;
}

/// One writer of the kill test, over every round: its updates send reportedCoins(1), (2), (3) … in
/// turn.
struct Writer {
    // The counts carry on from round to round, so coins keep rising and a value left from an
    // earlier round cannot pass for a newer one. This field is a number of updates, while
    // coinsAnswered is an amount of coins.
    int coinsSent = 0;     ///< how many updates were sent
    int coinsAnswered = 0; ///< the coins of the last update answered "1"
    int ordersSent = 0;
    int ordersAnswered = 0;
};

/// The coins of the `n`th update: enough for the order that follows it.
int reportedCoins(int n) {
    // The first update reports 1,001,000 coins, the second 1,002,000. The steps of 1000 are far
    // larger than the 5 coins an order costs, so an order cannot hide a lost update.
    return 1'000'000 + 1000 * n;
}

/// The reply of `send`, or none (status 0) when the server was gone before it could connect.
template <typename Send> HttpReply sendOrGone(Send send) {
    // Only Boost's system error is turned into a missing reply. Any other exception goes on and
    // ends the test program, as nothing in the sending thread catches it.
    try {
        return send();
    } catch (const boost::system::system_error&) {
        return {};
    }
}

using ServiceKill = ::testing::TestWithParam<Backend>;

// Every write answered "1" was committed before its answer left, so a kill in the middle of
// grouped writes loses none of them, however often it comes. Each client writes in turn: its
// account's coins count up with each update, and each order answered "1" must be there
// afterwards. Each round restarts the server on the same store and kills it at another moment.
// A write sent but not answered may or may not be there: with PostgreSQL it can even commit
// after the check, as the database finishes what the killed server had sent.
TEST_P(ServiceKill, NoWriteAnsweredOneIsLostToAKillDuringGroupedWrites) {
    std::string whyNot;
    auto scratch = ScratchStore::create(GetParam(), whyNot);
    if (!scratch) {
        GTEST_SKIP() << whyNot;
    }
    constexpr int clients = 16;
    std::int64_t item = 0;
    {
        // The block closes this store before the first server opens it. The item's id is kept
        // outside, as the orders need it.
        auto store = openStore(scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        for (int c = 0; c < clients; ++c) {
            const std::string id = std::to_string(c);
            ASSERT_TRUE((*store)->registerAccount({"fb" + id, "Cat", "aW1n", "code" + id}).ok());
        }
        auto added = (*store)->addCatalogueItem({"Cat Mug", 5, "$1", std::nullopt}, server::Actor::admin());
        ASSERT_TRUE(added.ok());
        item = *added;
    }
    std::vector<Writer> writers(clients);
    // A fixed seed, so repeated runs draw the same series of kill points; how the threads
    // interleave still differs.
    std::mt19937 random(7);
    const int kills = killsToRun();
    // A failed check ends the series after its round, so later rounds do not pile up errors that
    // follow from the first.
    for (int kill = 1; kill <= kills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of " + std::to_string(kills));
        ServeProcess serve(serveOver(scratch->config()));
        const std::uint16_t port = listeningPort(serve);
        ASSERT_NE(port, 0) << "the server did not start";

        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        for (int c = 0; c < clients; ++c) {
            senders.emplace_back([&, c] {
                Writer& writer = writers[c];
                TestClient client(port);
                const std::string id = std::to_string(c);
                // Update and order take turns, and each round begins with an update, so at most
                // one order follows an update before the next one replaces the coins.
                for (bool update = true; !stop; update = !update) {
                    // Taken from the count before it goes up, so the nth update carries
                    // reportedCoins(n). The count rises before the request is sent, which makes a
                    // write without an answer part of the upper bounds below.
                    const int coins = reportedCoins(writer.coinsSent + 1);
                    (update ? writer.coinsSent : writer.ordersSent) += 1;
                    const HttpReply reply = sendOrGone([&] {
                        return update ? client.post("/LoginData/UpdateData.php",
                                                    {{"referencecode", "code" + id},
                                                     {"updatecoins", std::to_string(coins)},
                                                     {"updatelevel", "2"}})
                                      : client.post("/LoginData/InsertBuyerOrder.php",
                                                    {{"buyerfbid", "fb" + id},
                                                     {"buyerreferencecode", "code" + id},
                                                     {"buyitemid", std::to_string(item)},
                                                     {"buyitemtitle", "Cat Mug"},
                                                     {"itemcost", "5"}});
                    });
                    // No reply tells nothing about whether the write was committed, so it is not
                    // counted as answered and this client is finished for the round.
                    if (reply.status == 0) {
                        return; // the server is gone
                    }
                    if (reply.body == "1") {
                        (update ? writer.coinsAnswered = coins : ++writer.ordersAnswered);
                        ++answered;
                    }
                }
            });
        }
        // Kill once some writes have been answered, a different number each round, while the
        // clients keep writing.
        const int killAfter = std::uniform_int_distribution<int>(1, 400)(random);
        // Waits about ten seconds at least before giving up on the wanted number. The kill then
        // comes anyway, and the check after the joins asks for at least one answer.
        for (int wait = 0; wait < 10'000 && answered < killAfter; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // SIGKILL cannot be caught, so no shutdown code gets to flush anything. stop() also waits
        // for the exit, so the process is gone before the store is opened again.
        serve.stop(SIGKILL);
        stop = true;
        // The writers' plain counters may be read only after these joins.
        for (auto& sender : senders) {
            sender.join();
        }
        ASSERT_GT(answered, 0);

        // Opening the store here does what a restarted server would do, including any recovery the
        // database needs after the kill.
        auto store = openStore(scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        for (int c = 0; c < clients; ++c) {
            const std::string id = std::to_string(c);
            auto account = (*store)->findAccount("fb" + id);
            ASSERT_TRUE(account.ok() && account->has_value());
            // If the last answered update set 1,003,000 and an order followed, the account has
            // 1,002,995, and adding 5 just reaches the bound. Losing that update would leave it
            // about 1000 short. The upper bound allows for an update that was sent but not
            // answered.
            const Writer& writer = writers[c];
            // An order after the last report took its 5 coins.
            EXPECT_GE((**account).coins + 5, writer.coinsAnswered) << "client " << c;
            EXPECT_LE((**account).coins, reportedCoins(writer.coinsSent)) << "client " << c;
            auto placed = (*store)->ordersOfBuyer("fb" + id);
            ASSERT_TRUE(placed.ok());
            // Answered orders must all be there, and there may not be more than were sent, so an
            // order stored twice shows as well.
            EXPECT_GE(static_cast<int>(placed->size()), writer.ordersAnswered) << "client " << c;
            EXPECT_LE(static_cast<int>(placed->size()), writer.ordersSent) << "client " << c;
        }
    }
}

PURRVALE_ALL_BACKENDS(ServiceKill);

using RestoreWhileServing = ::testing::TestWithParam<Backend>;

// A restore under a running server would leave it answering from what it cached and numbering
// orders after the backup's; the server's lock refuses it until the server stops.
TEST_P(RestoreWhileServing, RestoreIsRefusedWhileAServerHoldsTheStoreAndWorksOnceItStops) {
    std::string whyNot;
    auto scratch = ScratchStore::create(GetParam(), whyNot);
    if (!scratch) {
        GTEST_SKIP() << whyNot;
    }
    auto storeArgs = serveOver(scratch->config());
    storeArgs.erase(storeArgs.begin(), storeArgs.begin() + 7); // the store options only
    // Runs an admin command in this process on the same store as the server. The store options go
    // last, after the command's own arguments, and error text is passed on only to callers that
    // ask for it.
    const auto admin = [&](std::vector<std::string> args, std::string* err = nullptr) {
        args.insert(args.end(), storeArgs.begin(), storeArgs.end());
        std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, errors;
        const int code = runCli(views, out, errors);
        if (err) {
            *err = errors.str();
        }
        return code;
    };
    const auto file = (scratch->tempDir() / "copy.backup").string();
    ASSERT_EQ(admin({"accounts", "list"}), 0); // makes the store
    // Taken before the server starts, so the same file serves for the refused restore, the dry run
    // and the one that works.
    ASSERT_EQ(admin({"backup", file}), 0);

    ServeProcess serve(serveOver(scratch->config()));
    // If the server did not start, the line is empty and the parsing throws, which fails the test
    // as well.
    ASSERT_NE(listeningPort(serve.waitForLine("purrvale-server listening on 127.0.0.1:")), 0);
    std::string err;
    EXPECT_EQ(admin({"restore", file}, &err), 1);
    EXPECT_NE(err.find("a server is serving"), std::string::npos) << err;
    EXPECT_NE(err.find("stop every server on it before restoring"), std::string::npos) << err;
    EXPECT_EQ(admin({"restore", file, "--dry-run"}), 0) << "checking the backup changes nothing";

    // stop() returns only after the process has ended, so the server's hold on the store is gone
    // when the restore is tried again.
    EXPECT_EQ(serve.stop(SIGTERM), 0);
    EXPECT_EQ(admin({"restore", file}, &err), 0) << err;
}

PURRVALE_ALL_BACKENDS(RestoreWhileServing);

} // namespace
} // namespace server::test
