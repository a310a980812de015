/*
 * Drives the preferences store against a real file in a temporary folder. Values set on one store
 * reach the disk through flush, and a second open of the same path shows what was written. The
 * damage tests plant bytes at that path before opening, then look for the same bytes under a
 * `.damaged` name beside it. The log belongs to the whole process, so the fixture empties it
 * before each test.
 */
#include "base/files.h"
#include "base/log.h"
#include "engine/storage/preferences.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// The view's size is passed on, so a text holding NUL bytes is written whole. A failed ASSERT here
// leaves only this helper; the calling test goes on.
void writeText(const fs::path& file, std::string_view text) {
    ASSERT_TRUE(
        base::writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
            .ok());
}

// A failed read yields a marker text, so the caller's comparison fails with something readable
// instead of using a missing result.
std::string readText(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
    }
    TempFolder m_temp;
    // Built from m_temp, which therefore has to be declared first. Nothing creates the file here:
    // a test starts without one unless it writes it.
    fs::path m_file = m_temp.path() / Preferences::fileName;
};

TEST_F(PreferencesTest, ValuesOfBothKindsSurviveAReopen) {
    // Mixes non-ASCII letters, quotes, a backslash, line ends and a control character, which the
    // file format has to escape or carry unchanged. The space after \x01 matters: without it the
    // escape would swallow the "e" of "end".
    const std::string awkwardText = "Ünïcode \"quoted\"\r\nline\\two\t\x01 end";
    {
        auto preferences = Preferences::open(m_file);
        preferences.setString("fbservername", awkwardText);
        preferences.setString("empty", "");
        preferences.setInt("datacoins", 0);
        preferences.setInt("lowest", std::numeric_limits<std::int32_t>::min());
        preferences.setInt("highest", std::numeric_limits<std::int32_t>::max());
        preferences.setInt("gone", 5);
        preferences.remove("gone");
        ASSERT_TRUE(preferences.flush().ok());
    }
    auto reopened = Preferences::open(m_file);
    EXPECT_EQ(reopened.getString("fbservername"), awkwardText);
    // Asked through has(), because getString and getInt would give the same "" and 0 for a key
    // that was lost.
    EXPECT_TRUE(reopened.has("empty"));
    EXPECT_TRUE(reopened.has("datacoins"));
    EXPECT_EQ(reopened.getInt("lowest"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(reopened.getInt("highest"), std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(reopened.has("gone"));
    // Seven keys' worth of calls leave five entries: the two texts, datacoins, lowest and highest;
    // "gone" was removed before the flush.
    EXPECT_EQ(reopened.entries().size(), 5u);
}

TEST_F(PreferencesTest, AbsentOrOtherKindReadsAsZeroOrEmpty) {
    auto preferences = Preferences::open(m_file);
    preferences.setInt("number", 7);
    // The digits are deliberate: getInt must still read 0, as a text is not converted to a number.
    preferences.setString("text", "12");
    EXPECT_FALSE(preferences.has("absent"));
    EXPECT_EQ(preferences.getInt("absent"), 0);
    EXPECT_EQ(preferences.getString("absent"), "");
    EXPECT_EQ(preferences.getInt("text"), 0);
    EXPECT_EQ(preferences.getString("number"), "");

    // A key holds one value of one kind, so the text displaces the 7 instead of standing beside
    // it.
    preferences.setString("number", "now a text");
    EXPECT_EQ(preferences.getInt("number"), 0);
    EXPECT_EQ(preferences.getString("number"), "now a text");
}

TEST_F(PreferencesTest, RemoveAllIsPersistedAndFlushWritesOnlyAfterAChange) {
    {
        auto preferences = Preferences::open(m_file);
        EXPECT_TRUE(preferences.flush().ok());
        EXPECT_FALSE(base::fileExists(m_file)) << "nothing changed, nothing written";
        preferences.setInt("FirstTime", 1);
        preferences.setString("FBID", "42");
        ASSERT_TRUE(preferences.flush().ok());
        // With the file deleted, any write by the next flush would show as the file coming back.
        fs::remove(m_file);
        preferences.setInt("FirstTime", 1);
        ASSERT_TRUE(preferences.flush().ok());
        EXPECT_FALSE(base::fileExists(m_file)) << "setting the same value is no change";
        preferences.removeAll();
        ASSERT_TRUE(preferences.flush().ok());
    }
    EXPECT_TRUE(Preferences::open(m_file).entries().empty());
}

TEST_F(PreferencesTest, FailedFlushIsRetriedByTheNextOne) {
    auto preferences = Preferences::open(m_file);
    preferences.setInt("coins", 3);
    fs::create_directory(m_file); // a folder in the way makes the rename fail
    EXPECT_FALSE(preferences.flush().ok());
    fs::remove(m_file);
    // No value is set between the two flushes, so this one writes only because the failure left
    // the change pending. Had it been dropped, the reopened store would read 0.
    ASSERT_TRUE(preferences.flush().ok());
    EXPECT_EQ(Preferences::open(m_file).getInt("coins"), 3);
}

TEST_F(PreferencesTest, DamagedFileIsSetAsideWithItsBytesAndTheStoreStartsEmpty) {
    const std::string damaged[] = {
        "{\"datacoins\": 5",                     // cut short
        "[1, 2]",                                // not an object
        "{\"datacoins\": 1.5}",                  // not an integer
        "{\"datacoins\": 2147483648}",           // beyond 32 bits
        "{\"datacoins\": -2147483649}",          // below 32 bits
        "{\"fbservername\": null}",              // neither kind
        "{\"nested\": {\"a\": 1}}",              // neither kind
        std::string("\x00\xff\xfe garbage", 11), // not text at all
        "",                                      // empty file
    };
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(i);
        writeText(m_file, damaged[i]);
        auto preferences = Preferences::open(m_file);
        EXPECT_TRUE(preferences.entries().empty());
        EXPECT_FALSE(base::fileExists(m_file));
        // Free names are taken in order: sample 0 goes to prefs.json.damaged, sample 1 to
        // prefs.json.damaged.1, and the ninth sample to prefs.json.damaged.8, which the last log
        // line must name.
        const fs::path aside = i == 0 ? m_temp.path() / "prefs.json.damaged"
                                      : m_temp.path() / ("prefs.json.damaged." + std::to_string(i));
        EXPECT_EQ(readText(aside), damaged[i]) << "an earlier damaged copy is kept, never overwritten";
    }
    const auto log = base::Log::recent();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("prefs.json.damaged.8"), std::string::npos) << log.back();
}

TEST_F(PreferencesTest, UnreadableFileIsSetAsideRatherThanReplacedByTheNextFlush) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    writeText(m_file, "{\"datacoins\": 5}");
    // Takes away the owner's read permission too. Moving the file needs rights on the folder, not
    // on the file, so it can still be set aside.
    fs::permissions(m_file, fs::perms::none);
    auto preferences = Preferences::open(m_file);
    EXPECT_TRUE(preferences.entries().empty());
    preferences.setInt("other", 1);
    ASSERT_TRUE(preferences.flush().ok());
    const fs::path aside = m_temp.path() / "prefs.json.damaged";
    // The moved file keeps its empty permissions, so reading has to be allowed again before its
    // bytes can be compared.
    fs::permissions(aside, fs::perms::owner_read);
    EXPECT_EQ(readText(aside), "{\"datacoins\": 5}");
}

TEST_F(PreferencesTest, StoreStartedAfterDamageWritesAFreshFile) {
    writeText(m_file, "not json");
    auto preferences = Preferences::open(m_file);
    preferences.setString("puttedreference", "0");
    ASSERT_TRUE(preferences.flush().ok());
    EXPECT_EQ(Preferences::open(m_file).getString("puttedreference"), "0");
    EXPECT_EQ(readText(m_temp.path() / "prefs.json.damaged"), "not json");
}

TEST_F(PreferencesTest, InvalidUtf8TextIsStoredWithReplacementCharacters) {
    {
        auto preferences = Preferences::open(m_file);
        // The literal is split because "b" is a hex digit and would otherwise become part of the
        // \xff escape.
        preferences.setString("name", "a\xff"
                                      "b");
        ASSERT_TRUE(preferences.flush().ok());
    }
    // EF BF BD is U+FFFD in UTF-8: the one invalid byte becomes these three, and its neighbours
    // stay as they were.
    EXPECT_EQ(Preferences::open(m_file).getString("name"), "a\xEF\xBF\xBD"
                                                           "b");
}

} // namespace
} // namespace engine
