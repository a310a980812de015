/*
 * Exercises the file functions on real folders, with each test working inside its own TempFolder.
 * The tests share one pattern: bring the folder, environment, umask or resource limit into a known
 * state, make the call, then compare file contents, names and modes with what must be left.
 * Listing the whole folder is what reveals a stray temporary file that a failed write left behind.
 * Process-wide settings are put back by scope guards or before the first assertion that could
 * return early, since later tests run in the same process.
 */
#include "base/data_directory.h"
#include "base/files.h"
#include "base/log.h"
#include "tests/support/file_modes.h"
#include "tests/support/temp_folder.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// A file that cannot be read counts as a test failure but does not stop the caller, which goes on
// with an empty string. Where "" is the expected text, the EXPECT here is what tells an empty file
// from an unreadable one.
std::string readText(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to compare with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

/// Sets (or, with nullptr, unsets) an environment variable for the test's lifetime.
class ScopedEnvironment {
public:
    // Keeps the name as a pointer, so the string must outlive the object; the tests pass literals.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = ::getenv(name)) {
            // Copied because the buffer getenv returns may be changed or freed by the setenv or
            // unsetenv that follows.
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was not set before is unset again rather than left empty, as the two are
    // different states to a reader of the environment.
    ~ScopedEnvironment() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DataDirectory, FlagWinsOverXdgWhichWinsOverHome) {
    TempFolder temp;
    const fs::path home = temp.path() / "home";
    const fs::path xdg = temp.path() / "xdg";
    const fs::path flag = temp.path() / "flag" / "nested";
    ScopedEnvironment homeVariable("HOME", home.c_str());

    struct Case {
        const char* xdgValue;
        // With no flag the environment decides; a null xdgValue means XDG_DATA_HOME is unset.
        std::optional<fs::path> flag;
        fs::path expected;
    };
    // The flag's folder is used exactly as given, while the program's name is appended to the XDG
    // folder. An empty or relative XDG_DATA_HOME counts as unset, so the last two cases end in the
    // same folder under HOME as the null one.
    const Case cases[] = {
        {xdg.c_str(), flag, flag},
        {xdg.c_str(), std::nullopt, xdg / "purrvale"},
        {nullptr, std::nullopt, home / ".local/share/purrvale"},
        {"", std::nullopt, home / ".local/share/purrvale"},
        {"relative/xdg", std::nullopt, home / ".local/share/purrvale"},
    };
    for (const Case& c : cases) {
        // Lives for one round only, so each case starts from the same outer environment.
        ScopedEnvironment xdgVariable("XDG_DATA_HOME", c.xdgValue);
        auto resolved = base::resolveDataDirectory(c.flag, "purrvale");
        ASSERT_TRUE(resolved.ok()) << resolved.error().message;
        EXPECT_EQ(*resolved, c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created if missing: " << c.expected;
    }
}

TEST(DataDirectory, FailsWithAReasonWhenNothingNamesAFolderOrItIsAFile) {
    TempFolder temp;
    ScopedEnvironment noXdg("XDG_DATA_HOME", nullptr);
    {
        // The inner block ends before the remaining checks, which gives HOME its value back; only
        // the call inside sees neither variable.
        ScopedEnvironment noHome("HOME", nullptr);
        auto resolved = base::resolveDataDirectory(std::nullopt, "purrvale");
        ASSERT_FALSE(resolved.ok());
        EXPECT_NE(resolved.error().message.find("--data-dir"), std::string::npos);
    }
    const fs::path file = temp.path() / "plain-file";
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("x")).ok());
    EXPECT_FALSE(base::resolveDataDirectory(file, "purrvale").ok());
    // An empty path passed as the flag is an error, not a request to fall back to HOME.
    EXPECT_FALSE(base::resolveDataDirectory(fs::path(), "purrvale").ok());
}

TEST(DataDirectory, OneHolderAtATimeUntilItsLockIsGone) {
    TempFolder temp;
    // The outer optional exists so that reset() can destroy the lock in the middle of the test,
    // which is what frees the folder.
    std::optional<base::Result<std::optional<base::FileLock>>> first(
        base::lockDataDirectory(temp.path(), "the game"));
    ASSERT_TRUE(first->ok() && first->value()) << first->error().message;
    // Both attempts come from this one process, so the lock has to exclude a second holder here
    // too, not just another program.
    const auto second = base::lockDataDirectory(temp.path(), "the game");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "the game is already running on that folder: " + temp.path().string());
    first.reset();
    EXPECT_TRUE(base::lockDataDirectory(temp.path(), "the game").ok());
    // Locking does not create the folder; a missing one is a failure.
    EXPECT_FALSE(base::lockDataDirectory(temp.path() / "missing", "the game").ok());
}

// Saves, preferences and the log hold what a player typed: other users never read them, however
// loose (or, for the owner's own bits, tight) the umask is.
TEST(PrivateFiles, TheDataFolderItsSavesAndTheLogAreTheOwnersAloneWhateverTheUmask) {
    // Mask 0 removes nothing, so the modes must be asked for explicitly. Mask 0277 also takes the
    // owner's write bit: a folder made with 0700 would come out as 0500 and a file made with 0600
    // as 0400, so the expected modes cannot come from the creation call alone.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempFolder temp;
        // Gives the existing folder a mode unlike 0700, so the later check can tell whether it was
        // touched.
        fs::permissions(temp.path(), fs::perms(0755));
        const fs::path data = temp.path() / "share" / "purrvale";
        {
            testsupport::ScopedUmask umask(mask);
            ASSERT_TRUE(base::resolveDataDirectory(data, "purrvale").ok());
            ASSERT_TRUE(base::writeFileAtomically(data / "player01.dat", bytesOf("board")).ok());
            // At most 64 bytes and one old file. The first message has 58 characters and passes
            // the limit once time and severity precede it, so the second line starts a new file
            // and purrvale.log.1 exists for the mode check.
            ASSERT_TRUE(base::Log::openFile(data / "logs" / "purrvale.log", {64, 1}).ok());
            base::Log::write("a line long enough to rotate the log file at the next line");
            base::Log::write("the line in the new file");
            // The log is shared by the whole process, so its file is closed before this round's
            // folder goes away and the next round opens another.
            base::Log::closeFile();
        }
        EXPECT_EQ(testsupport::modeOf(temp.path()), 0755) << "a folder that was there keeps its mode";
        // The parent "share" did not exist either, so folders created on the way must be as
        // private as the last one.
        for (const fs::path& folder : {data.parent_path(), data, data / "logs"}) {
            EXPECT_EQ(testsupport::modeOf(folder), 0700) << folder;
        }
        for (const char* file : {"player01.dat", "logs/purrvale.log", "logs/purrvale.log.1"}) {
            EXPECT_EQ(testsupport::modeOf(data / file), 0600) << file;
        }
    }
}

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
    TempFolder temp;
    const fs::path file = temp.path() / "player01.dat";
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("old")).ok());
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("new content")).ok());
    EXPECT_EQ(readText(file), "new content");
    // Empty content is a real write: the file stays and its length becomes zero.
    ASSERT_TRUE(base::writeFileAtomically(file, {}).ok());
    EXPECT_EQ(readText(file), "");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"player01.dat"});
}

namespace {
// The listener is a plain function without arguments, so the test hands it the path, and gets back
// what it saw, through these two variables.
fs::path s_listenedFile;
std::vector<std::string> s_contentWhenTold;
void noteReplacedFile() {
    // Reads the file during the notification itself, so a call made before the rename would record
    // the old content or a read failure.
    s_contentWhenTold.push_back(readText(s_listenedFile));
}
} // namespace

TEST(AtomicWrite, TheListenerIsToldOfEachReplacedFileOnceItsContentIsInPlace) {
    TempFolder temp;
    s_listenedFile = temp.path() / "prefs.json";
    // The vector outlives the test, so a repeated run in the same process would otherwise still
    // hold the earlier entries.
    s_contentWhenTold.clear();
    base::setReplacedFileListener(noteReplacedFile);
    // Removes the listener even when an ASSERT returns early; otherwise writes in later tests
    // would still call it with a stale path.
    struct Unset {
        ~Unset() { base::setReplacedFileListener(nullptr); }
    } unset;
    ASSERT_TRUE(base::writeFileAtomically(s_listenedFile, bytesOf("first")).ok());
    ASSERT_TRUE(base::writeFileAtomically(s_listenedFile, bytesOf("second")).ok());
    ASSERT_FALSE(base::writeFileAtomically(temp.path() / "missing" / "prefs.json", bytesOf("lost")).ok());
    EXPECT_EQ(s_contentWhenTold, (std::vector<std::string>{"first", "second"}))
        << "a failed write tells nobody";
}

TEST(AtomicWrite, FailedWriteKeepsOldContentAndLeavesNoTemporaryFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    TempFolder temp;
    const fs::path file = temp.path() / "player.dat";
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("old")).ok());
    // Without write permission on the folder no file can be created or renamed in it, although the
    // old file itself remains writable.
    fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);

    auto written = base::writeFileAtomically(file, bytesOf("new"));
    // Restored before the assertions, so that an early return cannot leave the folder read-only.
    fs::permissions(temp.path(), fs::perms::owner_all);

    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().message.find(temp.path().string()), std::string::npos)
        << written.error().message;
    EXPECT_EQ(readText(file), "old");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"player.dat"});
}

TEST(AtomicWrite, WriteCutShortByTheFileSizeLimitKeepsOldContent) {
    TempFolder temp;
    const fs::path file = temp.path() / "player01.dat";
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("old")).ok());

    // The limit makes write() fail part-way (EFBIG), as a full disk would, even for root.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit small = original;
    // Only the soft limit is lowered; the hard limit stays, which lets an unprivileged process
    // raise the soft one again.
    small.rlim_cur = 1000;
    // By default SIGXFSZ ends the process. With it ignored, the write past the limit returns an
    // error that the code under test can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 5000 bytes against a limit of 1000, so the failure comes after part of the data has been
    // accepted.
    auto written = base::writeFileAtomically(file, std::vector<std::uint8_t>(5000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &original);
    // The old handler returns only after the limit is lifted, so nothing can raise the signal in
    // between.
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(readText(file), "old");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"player01.dat"});
}

TEST(AtomicWrite, FailsCleanlyForAMissingFolderOrAFolderInTheWay) {
    TempFolder temp;
    EXPECT_FALSE(base::writeFileAtomically(temp.path() / "missing" / "file", bytesOf("x")).ok());
    fs::create_directory(temp.path() / "folder");
    // A file cannot be renamed over a folder, so this failure comes late, and the listing below
    // checks that the temporary file is gone as well.
    EXPECT_FALSE(base::writeFileAtomically(temp.path() / "folder", bytesOf("x")).ok());
    EXPECT_TRUE(fs::is_directory(temp.path() / "folder"));
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"folder"});
}

// What a write killed between its temporary file and its rename leaves, and the look-alikes
// that are not ours to remove.
TEST(LeftoverTemporaryFiles, OnlyOurTemporaryNamesInTheFolderItselfAreRemoved) {
    TempFolder temp;
    const fs::path& dir = temp.path();
    // The pattern is a dot, the target's name, another dot and six letters or digits.
    const std::vector<std::string> leftovers = {".player01.dat.a1B2c3", ".prefs.json.XyZ789", ".x.000000"};
    // Each name misses the pattern somewhere: ".abc12" has five characters, ".abc-12" has six but
    // one is a hyphen, "..abcdef" has no target name between the dots, and the last one lacks the
    // leading dot.
    const std::vector<std::string> kept = {
        "player01.dat", "player01.dat.1", "prefs.json.damaged", ".player01.dat.abc12", ".player01.dat.abc-12",
        "..abcdef",     ".hidden",        "player01.dat.abcdef"};
    for (const auto& name : leftovers) {
        ASSERT_TRUE(base::writeFileAtomically(dir / name, bytesOf("cut short")).ok());
    }
    for (const auto& name : kept) {
        ASSERT_TRUE(base::writeFileAtomically(dir / name, bytesOf("keep")).ok());
    }
    fs::create_directories(dir / "service");
    // The name matches, but cleaning does not descend into subfolders.
    ASSERT_TRUE(base::writeFileAtomically(dir / "service" / ".purrvale.db.abc123", bytesOf("keep")).ok());
    // A matching name is not enough: folders and symbolic links stay, and so does the file a link
    // points to.
    fs::create_directory(dir / ".folder.abc123");
    fs::create_symlink(dir / "player01.dat", dir / ".link.abc123");

    auto removed = base::removeLeftoverTemporaryFiles(dir);
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(*removed, leftovers.size());
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"service", ".folder.abc123", ".link.abc123"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir), expected);
    EXPECT_EQ(namesIn(dir / "service"), std::vector<std::string>{".purrvale.db.abc123"});
    EXPECT_EQ(readText(dir / ".link.abc123"), "keep");
    EXPECT_FALSE(base::removeLeftoverTemporaryFiles(dir / "missing").ok());
}

// A writer holds the folder's shared lock from its temporary file to its rename; another
// process starting up (the game beside the CLI, two profiles on one folder) must leave that
// file alone, or the write's rename would fail.
TEST(LeftoverTemporaryFiles, AWriteUnderWayInTheFolderKeepsItsTemporaryFile) {
    TempFolder temp;
    const fs::path& dir = temp.path();
    ASSERT_TRUE(base::writeFileAtomically(dir / ".player01.dat.a1B2c3", bytesOf("being written")).ok());
    {
        // flock belongs to the open file description, so this separate open stands in for another
        // process although it is in the same one.
        const int writer = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_SH), 0);
        // The descriptor is closed right after this call and before the assertions, so the lock
        // does not outlast a failing one. A busy folder counts as success with nothing removed,
        // not as an error.
        auto removed = base::removeLeftoverTemporaryFiles(dir);
        ::close(writer);
        ASSERT_TRUE(removed.ok()) << removed.error().message;
        EXPECT_EQ(*removed, 0u);
        EXPECT_TRUE(base::fileExists(dir / ".player01.dat.a1B2c3"));
    }

    // The same with real writes racing the cleaning: every write must land.
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing) {
            EXPECT_TRUE(base::removeLeftoverTemporaryFiles(dir).ok());
        }
    });
    int failures = 0;
    for (int n = 0; n < 200; ++n) {
        // Failures are counted rather than asserted, because returning while the cleaner thread is
        // still joinable would terminate the process.
        failures += base::writeFileAtomically(dir / "prefs.json", bytesOf(std::to_string(n))).ok() ? 0 : 1;
    }
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(readText(dir / "prefs.json"), "199");
    // No writer is left, so this pass takes the planted leftover from the first half if the racing
    // cleaner has not already done so.
    ASSERT_TRUE(base::removeLeftoverTemporaryFiles(dir).ok());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"prefs.json"});
}

TEST(ReadWholeFile, RejectsMissingFoldersAndFilesOverTheLimit) {
    TempFolder temp;
    const fs::path file = temp.path() / "file";
    ASSERT_TRUE(base::writeFileAtomically(file, bytesOf("12345")).ok());
    // The limit is inclusive: five bytes pass a limit of 5 and fail a limit of 4.
    EXPECT_TRUE(base::readWholeFile(file, 5).ok());
    EXPECT_FALSE(base::readWholeFile(file, 4).ok());
    EXPECT_FALSE(base::readWholeFile(temp.path() / "absent").ok());
    EXPECT_FALSE(base::readWholeFile(temp.path()).ok());
    EXPECT_TRUE(base::fileExists(file));
    EXPECT_FALSE(base::fileExists(temp.path() / "absent"));
    EXPECT_FALSE(base::fileExists(temp.path()));
}

TEST(SetFileAside, NeverOverwritesAnEarlierDamagedCopy) {
    TempFolder temp;
    const fs::path file = temp.path() / "prefs.json";
    const std::string contents[] = {"first", "second", "third"};
    // The first copy gets the bare suffix and numbering starts at 1 with the second.
    const fs::path expected[] = {temp.path() / "prefs.json.damaged", temp.path() / "prefs.json.damaged.1",
                                 temp.path() / "prefs.json.damaged.2"};
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        ASSERT_TRUE(base::writeFileAtomically(file, bytesOf(contents[i])).ok());
        auto aside = base::setFileAside(file);
        ASSERT_TRUE(aside.ok()) << aside.error().message;
        EXPECT_EQ(*aside, expected[i]);
        EXPECT_FALSE(base::fileExists(file));
    }
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        EXPECT_EQ(readText(expected[i]), contents[i]);
    }
    // The last round moved the file away, so there is nothing left to set aside.
    EXPECT_FALSE(base::setFileAside(file).ok());
}

} // namespace
} // namespace engine
