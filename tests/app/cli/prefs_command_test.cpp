/*
 * Runs the prefs subcommands in process against a temporary data folder and checks exit codes,
 * output and the files left behind. Stored values are also read back through engine::Preferences,
 * so that a mistake shared by set and get cannot hide itself. The expected codes are 0 for
 * success, 1 when the folder, file or key is at fault, and 2 for wrong usage. Commands that only
 * read must leave the folder as they found it, while set may move a damaged file out of the way.
 */
#include "app/cli/prefs_command.h"
#include "base/files.h"
#include "engine/storage/preferences.h"
#include "tests/app/cli/run_command_line.h"
#include "tests/support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace app {
namespace {

namespace fs = std::filesystem;
using test::Outcome;

// The fallback text keeps an unreadable file from passing as an empty one in a comparison.
std::string readText(const fs::path& file) {
    auto bytes = base::readWholeFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(unreadable)");
}

// Directory iteration has no fixed order, so the names are sorted before tests compare them with a
// literal list.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PrefsCommandTest : public ::testing::Test {
protected:
    /// Runs `purrvale prefs SUBCOMMAND --data-dir FOLDER REST…`, the temp folder unless another is
    /// named (before REST, which may hold "--").
    Outcome run(std::vector<std::string> args, const fs::path& folder = {}) {
        const std::string dataDirectory = (folder.empty() ? m_temp.path() : folder).string();
        // The option goes right after the subcommand: {"get", "k"} becomes get --data-dir FOLDER
        // k. With no arguments the minimum picks position 0, which keeps the insertion inside the
        // vector.
        args.insert(args.begin() + std::min<std::ptrdiff_t>(1, std::ssize(args)),
                    {"--data-dir", dataDirectory});
        // Has to come after the insertion above, whose position 1 would otherwise fall before the
        // subcommand.
        args.insert(args.begin(), "prefs");
        return test::runCommandLine(addPrefsCommand, args);
    }
    // Opens the file anew on each call, so a test sees what the last command really wrote.
    engine::Preferences stored() { return engine::Preferences::open(m_temp.path() / "prefs.json"); }
    void writePrefsFile(const std::string& text) { std::ofstream(m_temp.path() / "prefs.json") << text; }

    testsupport::TempFolder m_temp;
};

TEST_F(PrefsCommandTest, SetGetListAndDeleteWorkOnTheStoredFile) {
    EXPECT_EQ(run({"set", "datacoins", "int", "-42"}).exitCode, 0);
    EXPECT_EQ(run({"set", "fbservername", "text", "Tom \"T\"\nCat"}).exitCode, 0);
    // After "--" the next word is a value, even though it looks like an option.
    EXPECT_EQ(run({"set", "dash", "text", "--", "--not-an-option"}).exitCode, 0);
    EXPECT_EQ(stored().getInt("datacoins"), -42);
    EXPECT_EQ(stored().getString("fbservername"), "Tom \"T\"\nCat");
    EXPECT_EQ(stored().getString("dash"), "--not-an-option");

    // get prints the bare text, line breaks included, whereas list quotes and escapes it so that
    // each preference stays on one line. list also sorts by key: dash comes first although it was
    // set last.
    EXPECT_EQ(run({"get", "datacoins"}).out, "-42\n");
    EXPECT_EQ(run({"get", "fbservername"}).out, "Tom \"T\"\nCat\n");
    EXPECT_EQ(
        run({"list"}).out,
        "dash text \"--not-an-option\"\ndatacoins int -42\nfbservername text \"Tom \\\"T\\\"\\nCat\"\n");

    EXPECT_EQ(run({"delete", "datacoins"}).exitCode, 0);
    EXPECT_FALSE(stored().has("datacoins"));
    const Outcome absent = run({"get", "datacoins"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "purrvale: no stored preference datacoins\n");
    EXPECT_EQ(run({"delete", "datacoins"}).exitCode, 1);
}

TEST_F(PrefsCommandTest, ListAndGetWithoutAFileFindNothingAndCreateNothing) {
    const Outcome listed = run({"list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    const Outcome got = run({"get", "datacoins"});
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, "purrvale: no stored preference datacoins\n");
    EXPECT_TRUE(namesIn(m_temp.path()).empty());
}

// A mistyped --data-dir once listed nothing with success, and set made the folder and stored there.
TEST_F(PrefsCommandTest, EveryCommandOnAFolderThatIsMissingOrAFileExitsWith1NamingItAndMakesNothing) {
    // Two missing levels, so that creating only the parent would show up as well.
    const fs::path missing = m_temp.path() / "never" / "made";
    const fs::path file = m_temp.path() / "a-file";
    std::ofstream(file) << "x";
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"get", "datacoins"}, {"set", "datacoins", "int", "3"}, {"delete", "datacoins"}};
    for (const auto& [folder, problem] : {std::pair{missing, std::string(" does not exist")},
                                          std::pair{file, std::string(" is not a folder")}}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(folder.string() + " " + args[0]);
            const Outcome outcome = run(args, folder);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(outcome.err.starts_with("purrvale: Data directory " + folder.string() + problem))
                << outcome.err;
        }
    }
    // Neither "never" nor a preferences file may have appeared beside the file made above.
    EXPECT_EQ(namesIn(m_temp.path()), std::vector<std::string>{"a-file"});
    EXPECT_EQ(readText(file), "x");
}

TEST_F(PrefsCommandTest, ListAndGetReportADamagedFileAndLeaveItWhereItIs) {
    // The closing brace is missing, so the text is not valid JSON although its one value could be
    // read.
    writePrefsFile("{\"datacoins\": 5");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"get", "datacoins"}}) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("purrvale: Preferences file ")) << outcome.err;
        EXPECT_NE(outcome.err.find("prefs.json is damaged"), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // Reading must not rename the damaged file; only storing does that, as the next test shows.
    EXPECT_EQ(namesIn(m_temp.path()), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(readText(m_temp.path() / "prefs.json"), "{\"datacoins\": 5");
}

// set needs a usable file to store into, so the old bytes move to prefs.json.damaged and a new
// file takes the name.
TEST_F(PrefsCommandTest, SetSetsADamagedFileAside) {
    writePrefsFile("not json");
    EXPECT_EQ(run({"set", "datacoins", "int", "4"}).exitCode, 0);
    EXPECT_EQ(readText(m_temp.path() / "prefs.json.damaged"), "not json");
    EXPECT_EQ(stored().getInt("datacoins"), 4);
}

TEST_F(PrefsCommandTest, UsageErrorsExitWith2AndChangeNothing) {
    // 2147483648 is one more than a signed 32-bit integer can hold. In the last group \xff never
    // occurs in UTF-8, \xc3 and \xe2\x82 are sequences cut short, and \xed\xa0\x80 encodes the
    // surrogate U+D800, which UTF-8 forbids.
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"frob"},
        {"get"},
        {"list", "extra"},
        {"set", "k", "int"},
        {"set", "k", "float", "1"},
        {"set", "k", "int", "12x"},
        {"set", "k", "int", ""},
        {"set", "k", "int", "2147483648"},
        {"get", "k", "--data-dir"},
        // Keys and texts the file could not hold as they are.
        {"set", "", "int", "1"},
        {"get", ""},
        {"delete", ""},
        {"set", "bad\xff", "int", "1"},
        {"get", "bad\xc3"},
        {"set", "k", "text", "half \xe2\x82"},
        {"set", "k", "text", "\xed\xa0\x80 a surrogate"},
    };
    for (const auto& args : misuses) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 2) << testing::PrintToString(args);
        EXPECT_TRUE(outcome.err.starts_with("purrvale: ")) << outcome.err;
        EXPECT_NE(outcome.err.find("\nRun 'purrvale prefs"), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with(" --help' for usage.\n")) << outcome.err;
    }
    // Even the misused set commands must fail before a preferences file is created.
    EXPECT_TRUE(namesIn(m_temp.path()).empty());
}

} // namespace
} // namespace app
