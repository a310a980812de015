// The background writer against real files in a temporary folder. Ordering, not timing: each
// test settles before it looks at the disk.
#include "base/backups.h"
#include "base/files.h"
#include "base/log.h"
#include "engine/storage/save_writer.h"
#include "tests/support/small_filesystem.h"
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

// A real small file system: a full disk and a read-only one fail the write, keep the last good
// file, raise `failing` until a later write succeeds, and the writer goes on working.
TEST(SaveWriter, AFullOrReadOnlyDiskKeepsTheLastGoodFileAndFailsUntilAWriteSucceedsAgain) {
    testsupport::SmallFilesystem disk(256);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    }
    SaveWriter writer;
    const fs::path file = disk.path() / "player01.dat";
    std::string lastGood = "first board";
    writer.write(file, bytesOf(lastGood));
    ASSERT_TRUE(writer.settle(limit));
    struct Fault {
        const char* name;
        void (*start)(testsupport::SmallFilesystem&);
        void (*end)(testsupport::SmallFilesystem&);
    };
    const Fault faults[] = {
        {"full disk", [](auto& d) { d.fill(); }, [](auto& d) { d.makeRoom(); }},
        {"read-only disk", [](auto& d) { d.setReadOnly(true); }, [](auto& d) { d.setReadOnly(false); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.start(disk);
        std::string why;
        writer.write(file, bytesOf(std::string(64 * 1024, 'n')), [&](const base::Result<void>& written) {
            why = written ? "" : written.error().message;
        });
        ASSERT_TRUE(writer.settle(limit));
        EXPECT_NE(why, "");
        EXPECT_TRUE(writer.failing());
        EXPECT_EQ(readText(file), lastGood);
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()),
                  fault.name == std::string("full disk") ? 2 : 1)
            << "no temporary file is left";
        fault.end(disk);
        lastGood = "after the " + std::string(fault.name);
        writer.write(file, bytesOf(lastGood));
        ASSERT_TRUE(writer.settle(limit));
        EXPECT_FALSE(writer.failing());
        EXPECT_EQ(readText(file), lastGood);
    }
}

TEST(SaveWriter, AWriteKeepingABackupKeepsAFewEarlierVersionsNewestFirst) {
    TempFolder temp;
    SaveWriter writer;
    const fs::path file = temp.path() / "player01.dat";
    writer.writeKeepingBackup(file, bytesOf("v0")); // nothing there yet: nothing to keep
    for (int version = 1; version <= 5; ++version) {
        writer.writeKeepingBackup(file, bytesOf("v" + std::to_string(version)));
        writer.write(file, bytesOf("v" + std::to_string(version))); // takes its place, keeps the backup
        ASSERT_TRUE(writer.settle(limit));
    }
    EXPECT_EQ(readText(file), "v5");
    EXPECT_EQ(readText(base::backupPath(file, 1)), "v4");
    EXPECT_EQ(readText(base::backupPath(file, 2)), "v3");
    EXPECT_EQ(readText(base::backupPath(file, 3)), "v2");
    EXPECT_FALSE(fs::exists(base::backupPath(file, 4)));
}

// The backup is made before the file is replaced or the file is not replaced at all; one that
// could not be made is made by the next write of the file, whatever kind it is.
TEST(SaveWriter, AFileIsNeverReplacedBeforeItsBackupIsKept) {
    TempFolder temp;
    SaveWriter writer;
    const fs::path file = temp.path() / "player01.dat";
    writer.write(file, bytesOf("good board"));
    ASSERT_TRUE(writer.settle(limit));
    fs::create_directory(base::backupPath(file, 3)); // rename of .2 over a folder fails
    fs::create_directory(base::backupPath(file, 3) / "inside");
    writer.write(file, bytesOf("v1"));
    writer.write(base::backupPath(file, 2), bytesOf("old"));
    ASSERT_TRUE(writer.settle(limit));
    writer.writeKeepingBackup(file, bytesOf("rebuilt"));
    ASSERT_TRUE(writer.settle(limit));
    EXPECT_TRUE(writer.failing());
    EXPECT_EQ(readText(file), "v1");
    fs::remove_all(base::backupPath(file, 3));
    writer.write(file, bytesOf("next"));
    ASSERT_TRUE(writer.settle(limit));
    EXPECT_FALSE(writer.failing());
    EXPECT_EQ(readText(file), "next");
    EXPECT_EQ(readText(base::backupPath(file, 1)), "v1");
}

} // namespace
} // namespace engine
