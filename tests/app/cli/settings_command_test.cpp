/*
 * Runs the settings command through the shared command-line runner and checks its exit code, its
 * output and its error text. Each test has its own temporary folder, with the data folder as a
 * child of it. The first test follows a value to its source, which is a default, settings.json or
 * --set; the second writes one refused configuration after another and expects exit code 1, empty
 * output and an error about the setting at fault.
 */
#include "app/cli/settings_command.h"
#include "game/state/settings_keys.h"
#include "tests/app/cli/run_command_line.h"
#include "tests/support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace app {
namespace {

namespace fs = std::filesystem;
using test::Outcome;

class SettingsCommandTest : public ::testing::Test {
protected:
    // The extra arguments follow the command and its data folder, so a test gives just what
    // differs, such as {"--set", "VideoTestMode=false"}.
    Outcome run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"settings", "--data-dir", data().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::runCommandLine(addSettingsCommand, args);
    }
    // The fixture does not create this folder, so a test can tell whether the command did.
    fs::path data() const { return m_temp.path() / "data"; }

    testsupport::TempFolder m_temp;
};

// The added newline rules out text after `line`, but text before it on the same line would still
// match.
bool hasLine(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST_F(SettingsCommandTest, PrintsEverySettingWithWhereItComesFromAndCreatesNothing) {
    const Outcome defaults = run();
    EXPECT_EQ(defaults.exitCode, 0) << defaults.err;
    EXPECT_TRUE(defaults.out.starts_with("ServiceBaseUrl = \"\"  (default)\n"
                                         "FriendsServiceUrl = \"\"  (default)\n"
                                         "ConnectTimeoutSeconds = 10  (default)\n"))
        << defaults.out;
    // One newline per declared setting, so a missing or extra line fails without all the names
    // being listed here.
    EXPECT_EQ(std::count(defaults.out.begin(), defaults.out.end(), '\n'), std::ssize(game::gameSettings()));
    EXPECT_FALSE(fs::exists(data()));

    fs::create_directories(data());
    std::ofstream(data() / "settings.json")
        << R"({"ServiceBaseUrl": "https://game.example.com", "ConnectTimeoutSeconds": 3})";
    const Outcome given = run({"--set", "ConnectTimeoutSeconds=2.5", "--set", "VideoTestMode=false"});
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_TRUE(hasLine(given.out, "ServiceBaseUrl = \"https://game.example.com\"  (settings.json)"))
        << given.out;
    // Nobody set this one, so it still counts as a default, yet its value is built on the
    // ServiceBaseUrl from the file.
    EXPECT_TRUE(hasLine(given.out,
                        "FriendsServiceUrl = \"https://game.example.com/Purrvale%20DataBase%20Manager/"
                        "GetFriend.php\"  (default)"))
        << given.out;
    EXPECT_TRUE(hasLine(given.out, "ConnectTimeoutSeconds = 2.5  (--set)")) << given.out;
    EXPECT_TRUE(hasLine(given.out, "VideoTestMode = false  (--set)")) << given.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1)
        << "only settings.json";
}

TEST_F(SettingsCommandTest, SettingsTheGameWouldRefuseAreAnErrorNamingTheKey) {
    // Once a stack overflow while the error showed the value.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // `error` is a fragment to look for in the error text, so most cases can leave out the path
    // before the colon. The last case nests its lists within the limit of 16 levels and so gets
    // the type error, not the depth error.
    const struct {
        std::string fileText;
        std::vector<std::string> overrides;
        std::string error;
    } cases[] = {
        {R"({"ServiceBaseUrl": 5})", {}, ": \"ServiceBaseUrl\" must be a string, not 5\n"},
        {R"({"serviceBaseUrl": ""})",
         {},
         ": unknown setting \"serviceBaseUrl\" (did you mean \"ServiceBaseUrl\"?)\n"},
        {"{}",
         {"--set", "ConnectTimeoutSeconds=0"},
         "purrvale: settings: --set: \"ConnectTimeoutSeconds\" must be a number above 0, not \"0\"\n"},
        {"{}",
         {"--set", "AdStandIn.Outcome=maybe"},
         "\"AdStandIn.Outcome\" must be one of complete, close-early"},
        {R"({"ServiceBaseUrl": )" + deep + "}",
         {},
         "settings.json nests values deeper than 16 levels; settings are one object of plain values\n"},
        {R"({"ServiceBaseUrl": [[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]})",
         {},
         ": \"ServiceBaseUrl\" must be a string, not [[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]\n"},
    };
    fs::create_directories(data());
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so no case sees the text of the one before.
        std::ofstream(data() / "settings.json") << c.fileText;
        const Outcome refused = run(c.overrides);
        EXPECT_EQ(refused.exitCode, 1) << c.error;
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(c.error), std::string::npos) << refused.err;
    }
}

} // namespace
} // namespace app
