// The background writer against real files in a temporary folder. Ordering, not timing: each
// test settles before it looks at the disk.
#include "base/files.h"
#include "base/log.h"
#include "engine/storage/save_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

constexpr std::chrono::milliseconds limit{10'000};

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string readText(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST(SaveWriter, TheNewestOfManyQueuedSavesOfAFileIsTheOneOnDiskAndEverySaveHearsOfIt) {
    TempFolder temp;
    SaveWriter writer;
    const fs::path board = temp.path() / "player01.dat";
    const fs::path prefs = temp.path() / "prefs.json";
    int told = 0;
    constexpr int saves = 500;
    for (int i = 0; i < saves; ++i) {
        writer.write(board, bytesOf("board " + std::to_string(i)), [&](const base::Result<void>& written) {
            EXPECT_TRUE(written.ok());
            ++told;
        });
        writer.write(prefs, bytesOf("prefs " + std::to_string(i)));
    }
    ASSERT_TRUE(writer.settle(limit));
    EXPECT_EQ(readText(board), "board " + std::to_string(saves - 1));
    EXPECT_EQ(readText(prefs), "prefs " + std::to_string(saves - 1));
    EXPECT_EQ(told, saves);
    EXPECT_EQ(writer.requests(board), saves);
    EXPECT_EQ(writer.requests(prefs), saves);
}

// Quit settles the writer; what an outcome queues meanwhile (as a save owner's reply to its
// first write could) is written before the wait ends.
TEST(SaveWriter, ASaveQueuedWhileTheWriterSettlesIsNotLost) {
    TempFolder temp;
    SaveWriter writer;
    const fs::path file = temp.path() / "player.dat";
    writer.write(file, bytesOf("first"),
                 [&](const base::Result<void>&) { writer.write(file, bytesOf("queued during the wait")); });
    ASSERT_TRUE(writer.settle(limit));
    EXPECT_EQ(readText(file), "queued during the wait");
}

TEST(SaveWriter, AFailedWriteIsReportedOnTheThreadThatDeliversOutcomesAndOnlyThere) {
    TempFolder temp;
    SaveWriter writer;
    const fs::path file = temp.path() / "missing folder" / "player01.dat";
    std::vector<std::thread::id> reportedOn;
    std::string why;
    writer.write(file, bytesOf("x"), [&](const base::Result<void>& written) {
        reportedOn.push_back(std::this_thread::get_id());
        ASSERT_FALSE(written.ok());
        why = written.error().message;
    });
    writer.waitFor(file);
    EXPECT_TRUE(reportedOn.empty()) << "an outcome arrives only when the main thread asks";
    writer.deliverOutcomes();
    ASSERT_EQ(reportedOn.size(), 1u);
    EXPECT_EQ(reportedOn.front(), std::this_thread::get_id());
    EXPECT_FALSE(why.empty());
}

TEST(SaveWriter, AReadWaitsForTheFilesLastSaveAndTheEndOfTheWriterWritesWhatIsQueued) {
    TempFolder temp;
    const fs::path file = temp.path() / "player01.dat";
    const fs::path other = temp.path() / "player.dat";
    {
        SaveWriter writer;
        writer.write(file, bytesOf("read back"));
        writer.waitFor(file);
        EXPECT_EQ(readText(file), "read back");
        writer.write(other, bytesOf("written at the end"));
    }
    EXPECT_EQ(readText(other), "written at the end");
}

} // namespace
} // namespace engine
