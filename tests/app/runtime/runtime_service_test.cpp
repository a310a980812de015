// The game service as the runtime offers it: its own service on loopback unless one is configured.
#include "app/runtime/runtime.h"
#include "base/files.h"
#include "base/log.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using engine::test::RefusingPort;

// Starts runtimes on one temporary data folder and talks to their game service. Requests make
// progress while frames run, so the helpers pump frames until a condition holds instead of
// blocking. The folder lasts as long as the test, so a second start finds the database the first
// one left; the log is cleared before each test because it outlives them.
class RuntimeService : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
    }

    // A failed start is recorded as a test failure and gives nullptr, so callers assert on the
    // result before using it. The error is read only when the expectation fails, as the message is
    // streamed only then.
    std::unique_ptr<app::Runtime> start(std::vector<std::string> overrides = {}) {
        app::RuntimeOptions options;
        options.dataDirectory = data();
        options.settingOverrides = std::move(overrides);
        options.firstScene = -1;
        auto runtime = app::Runtime::create(std::move(options));
        EXPECT_TRUE(runtime) << runtime.error().message;
        return runtime ? std::move(*runtime) : nullptr;
    }

    /// Runs frames until the request is done; fails the test after 10 s.
    template <typename Done> static void finish(app::Runtime& runtime, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is checked before the first frame, so something already done costs no
        // frame.
        while (!done()) {
            // A fatal assertion leaves only this function, which must return void for it. The
            // caller carries on after a timeout, with the test already marked as failed.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "request did not finish";
            runtime.frame(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /// The reply text of a finished request, or its failure.
    static std::string replyOf(app::Runtime& runtime, game::ServiceRequest request) {
        finish(runtime, [&] { return request->done(); });
        // The fixed prefix lets tests recognise a failure with starts_with, whatever the wording
        // of the error behind it.
        return request->isNetworkError() || request->isHttpError() ? "failed: " + request->error()
                                                                   : request->text();
    }

    /// What `purrvale-server ARGS` prints on stdout.
    std::string runServerTool(const std::string& args) {
        const fs::path out = m_temp.path() / "out.txt";
        // Both output streams go to the file, so an error message from the tool ends up in the
        // returned text too. The arguments are inserted unquoted so that the shell splits them; a
        // caller quotes paths itself.
        const std::string command =
            std::string("'") + PURRVALE_SERVER_BINARY + "' " + args + " >'" + out.string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // An unreadable output file gives an empty string, which then fails the caller's search
        // for text.
        auto bytes = base::readWholeFile(out);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    static bool logged(const std::string& part) {
        const auto lines = base::Log::recent();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    /// Logs the social stand-in in and trades its token for a session of the embedded service.
    static void logIn(app::Runtime& runtime) {
        // The order matters: the session is asked for with the token that the social login
        // provides, so the login has to be complete first. Its callback does nothing because
        // isLoggedIn is polled instead.
        auto& social = runtime.world().service<platform::SocialSdk>();
        social.logInWithReadPermissions({}, [](const platform::LoginResult&) {});
        finish(runtime, [&] { return social.isLoggedIn(); });
        runtime.serviceClient().askForSession();
        finish(runtime, [&] { return !runtime.serviceClient().askingForSession(); });
        EXPECT_EQ(runtime.serviceClient().sessionOutcome(), game::SessionOutcome::granted);
    }

    fs::path data() const { return m_temp.path() / "data"; }
    // Only names the path. Whether the folder exists tells a test whether the embedded service was
    // started on this data.
    fs::path serviceFolder() const { return data() / app::embeddedServiceFolderName; }

    testsupport::TempFolder m_temp;
};

TEST_F(RuntimeService, WithoutAServiceUrlTheGameRunsItsOwnStrictServiceThatPurrvaleServerCanReadAfterQuit) {
    const std::vector<std::string> player{"SocialStandIn.Id=1000", "SocialStandIn.DelaySeconds=0"};
    auto runtime = start(player);
    ASSERT_TRUE(runtime);
    const game::ServiceAddress address = runtime->serviceClient().address();
    EXPECT_TRUE(address.baseUrl.starts_with("http://127.0.0.1:")) << address.baseUrl;
    // Port 0 asks the system for a free port; the address must carry the port that was actually
    // given.
    EXPECT_NE(address.baseUrl, "http://127.0.0.1:0");
    EXPECT_EQ(address.friendsUrl, address.baseUrl + std::string(game::setting::friendsServicePath));
    EXPECT_TRUE(logged("game service: embedded service listening on " + address.baseUrl + " with SQLite in " +
                       serviceFolder().string()));
    // Game code that looks the client up in the world has to reach the very object the runtime
    // hands out.
    EXPECT_EQ(&runtime->world().service<game::ServiceClient>(), &runtime->serviceClient());

    game::ServiceClient& service = runtime->serviceClient();
    EXPECT_TRUE(replyOf(*runtime, service.post(game::endpoint::checkUser, {"1000"})).starts_with("failed: "))
        << "strict: no call on an account without its session";
    // The keys must be readable and writable by the owner alone, mode 0600.
    for (const char* key : {"session.key", "standin.key"}) {
        EXPECT_EQ(fs::status(serviceFolder() / key).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << key;
    }
    logIn(*runtime);
    EXPECT_EQ(
        replyOf(*runtime, service.post(game::endpoint::insertData, {"1000", "Tom", "iVBORw0K", "tom42"})),
        "1");
    // The 17 and the 5 are what the server tool has to show as coins and level further down.
    EXPECT_EQ(replyOf(*runtime, service.post(game::endpoint::updateData, {"tom42", "17", "5"})), "1");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // a JSON array with at least one object.
    EXPECT_EQ(replyOf(*runtime, service.get(game::endpoint::selectData)).rfind("[{", 0), 0u)
        << "the demo catalogue is there";

    // Quit without destroying the runtime, because the client is still needed for one more
    // request. After the reset below, the reference to it must not be used.
    runtime->quit();
    // Stopped: the port takes no more requests, and the closed database left no write-ahead log.
    EXPECT_TRUE(replyOf(*runtime, service.get(game::endpoint::selectNewUrls)).starts_with("failed: "));
    EXPECT_TRUE(fs::exists(serviceFolder() / "purrvale-server.sqlite3"));
    EXPECT_FALSE(fs::exists(serviceFolder() / "purrvale-server.sqlite3-wal"));
    runtime.reset();

    // Run with the runtime gone, so a separate process sees only what reached the disk.
    const std::string shown =
        runServerTool("accounts show 1000 --data-dir '" + serviceFolder().string() + "'");
    EXPECT_NE(shown.find("account id:     1000\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("coins:          17\nlevel:          5\n"), std::string::npos) << shown;

    // The next start serves the same database again, on a port of its own.
    auto again = start(player);
    ASSERT_TRUE(again);
    logIn(*again);
    // The same call was refused at the start of the test. Here it has a session, and the account
    // comes from the first run's database, as nothing inserts it again.
    EXPECT_EQ(replyOf(*again, again->serviceClient().post(game::endpoint::checkUser, {"1000"})), "1");
}

TEST_F(RuntimeService, AConfiguredServiceUrlNeverStartsTheEmbeddedServiceAndAConfiguredFriendsUrlIsKept) {
    // Takes the place of a configured service. Requests to it fail, so a failed reply also shows
    // that no embedded service answered instead.
    RefusingPort elsewhere;
    const std::string base = elsewhere.url("");
    // The friends address is derived from the base address only when it is not configured itself.
    // The last case sets just the friends address, so the embedded service must still start.
    const struct {
        std::vector<std::string> overrides;
        std::string baseUrl; ///< empty: the embedded service's
        std::string friendsUrl;
    } cases[] = {
        {{"ServiceBaseUrl=" + base}, base, base + std::string(game::setting::friendsServicePath)},
        {{"ServiceBaseUrl=" + base, "FriendsServiceUrl=https://friends.example.com/f"},
         base,
         "https://friends.example.com/f"},
        {{"FriendsServiceUrl=https://friends.example.com/f"}, "", "https://friends.example.com/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overrides.back());
        // The checks below ask whether the service folder and the log line exist, so traces of the
        // previous case have to go first.
        fs::remove_all(data());
        base::Log::clear();
        auto runtime = start(c.overrides);
        ASSERT_TRUE(runtime);
        const game::ServiceAddress& address = runtime->serviceClient().address();
        EXPECT_EQ(address.friendsUrl, c.friendsUrl);
        EXPECT_EQ(fs::exists(serviceFolder()), c.baseUrl.empty());
        EXPECT_EQ(logged("embedded service listening"), c.baseUrl.empty());
        // The embedded service's port is not known beforehand, so the exact address is compared
        // only for a configured one.
        if (!c.baseUrl.empty()) {
            EXPECT_EQ(address.baseUrl, c.baseUrl);
            EXPECT_TRUE(replyOf(*runtime, runtime->serviceClient().get(game::endpoint::selectNewUrls))
                            .starts_with("failed: "));
        }
    }
}

TEST_F(RuntimeService, AServiceFolderThatCannotBeCreatedStopsTheStartAndSaysWhatToDo) {
    fs::create_directories(data());
    // A regular file occupies the folder's path, so the folder cannot be created there.
    ASSERT_TRUE(base::writeFileAtomically(serviceFolder(), {}).ok());
    // The options are built here because the start helper would count the expected failure as a
    // test failure.
    app::RuntimeOptions options;
    options.dataDirectory = data();
    options.firstScene = -1;
    auto runtime = app::Runtime::create(std::move(options));
    ASSERT_FALSE(runtime);
    EXPECT_TRUE(runtime.error().message.starts_with("embedded game service: ")) << runtime.error().message;
    EXPECT_NE(runtime.error().message.find("ServiceBaseUrl"), std::string::npos) << runtime.error().message;
}

TEST_F(RuntimeService, ADamagedDatabaseIsSetAsideAndTheGameStartsANewOneNamingBoth) {
    fs::create_directories(serviceFolder());
    const fs::path database = serviceFolder() / "purrvale-server.sqlite3";
    // A SQLite file begins with "SQLite format 3" and a zero byte. This text matches the first 15
    // bytes and has a comma as the 16th, so it is not accepted as a database.
    const std::string damage = "SQLite format 3, or so it says: the rest of the file is gone";
    ASSERT_TRUE(
        base::writeFileAtomically(database, std::vector<std::uint8_t>(damage.begin(), damage.end())).ok());
    auto runtime = start();
    ASSERT_TRUE(runtime);
    const fs::path aside = database.string() + ".damaged";
    // The search text ends at the opening bracket, which leaves the reason given by the service
    // open.
    EXPECT_TRUE(logged("the database " + database.string() + " is damaged (")) << base::Log::recent().back();
    EXPECT_TRUE(logged("moved it to " + aside.string() + " and started a new one at " + database.string()));
    auto kept = base::readWholeFile(aside);
    ASSERT_TRUE(kept);
    // The bytes have to be unchanged: the damaged file is moved, not repaired or emptied.
    EXPECT_EQ(std::string(kept->begin(), kept->end()), damage);
    EXPECT_EQ(replyOf(*runtime, runtime->serviceClient().get(game::endpoint::selectData)).rfind("[{", 0), 0u)
        << "the new database serves the demo catalogue";
}

// Another process keeps the database's write lock: the game plays offline, and says which file is
// held and what to do, instead of stopping.
TEST_F(RuntimeService, ADatabaseAnotherProcessHoldsLeavesTheGameOfflineSayingWhatToDo) {
    start().reset(); // makes the database
    const fs::path database = serviceFolder() / "purrvale-server.sqlite3";
    // The first pipe carries the child's answer whether it got the lock; the second keeps the
    // child alive until the test closes its writing end.
    int held[2];
    int release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child must close its own copy of the writing end, or its read below would never see the
    // end of the pipe. It leaves through _exit, so it runs none of the test program's exit
    // handlers.
    if (holder == 0) {
        ::close(release[1]);
        sqlite3* db = nullptr;
        // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first
        // write.
        const bool locked = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        char byte = locked ? 'y' : 'n';
        (void)!::write(held[1], &byte, 1);
        (void)!::read(release[0], &byte, 1); // until the test closes its end
        ::_exit(0);
    }
    ::close(release[0]);
    char answer = 0;
    // Blocks until the child has tried for the lock, so the runtime cannot start before the
    // database is held.
    ASSERT_EQ(::read(held[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    auto runtime = start();
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    // Checked only after the child was released and reaped, so a failed start does not leave it
    // waiting.
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(
        logged("the database " + database.string() + " is held by another process; stop that program"))
        << base::Log::recent().back();
    EXPECT_TRUE(logged("the game plays offline"));
    EXPECT_TRUE(
        replyOf(*runtime, runtime->serviceClient().get(game::endpoint::selectData)).starts_with("failed: "));
}

TEST_F(RuntimeService, TheBrowserIsOneThatOnlyLogsUntilAFrontEndGivesItsOwn) {
    // A configured address keeps the embedded service out of this test.
    auto runtime = start({"ServiceBaseUrl=http://127.0.0.1:9"});
    ASSERT_TRUE(runtime);
    // The lookup has to succeed although no front end registered a browser; the log line is the
    // only trace of the call.
    runtime->world().service<platform::Browser>().openUrl("https://example.com/contact");
    EXPECT_TRUE(logged("browser: would open https://example.com/contact"));
}

} // namespace
