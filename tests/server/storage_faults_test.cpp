// The service on a real small disk that fills up: writes that cannot land answer 503 with
// Retry-After (never 500, never "1" for a write that is not there), reads go on, and writes
// succeed again once space returns.
#include "base/log.h"
#include "server/http/game_server.h"
#include "server/store/store.h"
#include "tests/server/test_client.h"
#include "tests/support/small_filesystem.h"

#include <gtest/gtest.h>
#include <string>

namespace server::test {
namespace {

constexpr const char* insertData = "/LoginData/InsertData.php";
constexpr const char* selectUserData = "/LoginData/SelectUserData.php";

Fields registration(int id) {
    const std::string text = std::to_string(id);
    return {{"fbid", text}, {"name", "Cat" + text}, {"userimage", "aW1n"}, {"referencecode", "c" + text}};
}

TEST(StorageFaults, AFullDiskAnswers503UntilSpaceReturnsAndLosesNoAcknowledgedWrite) {
    testsupport::SmallFilesystem disk(2048);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    }
    auto store = openStore(StoreConfig{(disk.path() / "data").string(), ""});
    ASSERT_TRUE(store.ok()) << store.error().message;
    ServerConfig config;
    config.port = 0;
    config.threads = 2;
    auto server = GameServer::start(config, std::move(*store));
    ASSERT_TRUE(server.ok()) << server.error().message;
    TestClient client((*server)->port());

    ASSERT_EQ(client.post(insertData, registration(1)).body, "1");
    disk.fill();
    // The write-ahead log may still have room for a few writes; the disk refuses the next ones.
    int next = 2;
    HttpReply refused;
    for (; next < 5000; ++next) {
        refused = client.post(insertData, registration(next));
        if (refused.status != 200) {
            break;
        }
        ASSERT_EQ(refused.body, "1");
    }
    EXPECT_EQ(refused.status, 503u) << refused.body;
    EXPECT_EQ(refused.retryAfter, "1");
    EXPECT_EQ(refused.body.find("SQLite"), std::string::npos) << "no storage detail reaches a client";
    EXPECT_EQ(client.post(selectUserData, {{"repeatuserid", "1"}}).status, 200u) << "reads go on";
    EXPECT_EQ(client.get("/readyz").status, 503u) << "ready means a write can commit";

    // Every write fails the same way: the log says so once, not once a write.
    base::Log::takeNew();
    for (int again = 0; again < 20; ++again) {
        ASSERT_EQ(client.post(insertData, registration(next)).status, 503u);
    }
    std::size_t failureLines = 0;
    for (const auto& line : base::Log::takeNew()) {
        failureLines += line.find("fail") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(failureLines, 3u) << "at most one line per kind of failure";

    disk.makeRoom();
    EXPECT_EQ(client.get("/readyz").body, "ready\n");
    EXPECT_EQ(client.post(insertData, registration(next)).body, "1");
    for (int id = 1; id <= next; ++id) {
        const std::string text = std::to_string(id);
        EXPECT_NE(client.post(selectUserData, {{"repeatuserid", text}}).body.find("|Cat" + text + "|"),
                  std::string::npos)
            << "acknowledged account " << id;
    }
    (*server)->stop();
}

// A running store keeps its files open for writing, so a disk cannot turn read-only under it; one
// that is read-only at the start stops the start naming the database.
TEST(StorageFaults, AReadOnlyDataDirectoryAtTheStartIsAnErrorNamingTheDatabase) {
    testsupport::SmallFilesystem disk(2048);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    }
    const std::string folder = (disk.path() / "data").string();
    ASSERT_TRUE(openStore(StoreConfig{folder, ""}).ok());
    disk.setReadOnly(true);
    auto store = openStore(StoreConfig{folder, ""});
    ASSERT_FALSE(store.ok());
    EXPECT_NE(store.error().message.find(folder), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find("read-only"), std::string::npos) << store.error().message;
    disk.setReadOnly(false);
}

} // namespace
} // namespace server::test
