#include "app/cli/prefs_command.h"
#include "engine/storage/preferences.h"
#include "tests/engine/storage/temp_folder.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

class PrefsCommandTest : public ::testing::Test {
protected:
    Outcome run(std::vector<std::string> args) {
        args.push_back("--data-dir");
        args.push_back(m_temp.path().string());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int exitCode = runPrefsCommand(args);
        std::string out = testing::internal::GetCapturedStdout();
        return {exitCode, std::move(out), testing::internal::GetCapturedStderr()};
    }
    engine::Preferences stored() { return engine::Preferences::open(m_temp.path() / "prefs.json"); }

    engine::test::TempFolder m_temp;
};

TEST_F(PrefsCommandTest, SetGetListAndDeleteWorkOnTheStoredFile) {
    EXPECT_EQ(run({"set", "datacoins", "int", "-42"}).exitCode, 0);
    EXPECT_EQ(run({"set", "fbservername", "text", "Tom \"T\"\nCat"}).exitCode, 0);
    EXPECT_EQ(stored().getInt("datacoins"), -42);
    EXPECT_EQ(stored().getString("fbservername"), "Tom \"T\"\nCat");

    EXPECT_EQ(run({"get", "datacoins"}).out, "-42\n");
    EXPECT_EQ(run({"get", "fbservername"}).out, "Tom \"T\"\nCat\n");
    EXPECT_EQ(run({"list"}).out, "datacoins int -42\nfbservername text \"Tom \\\"T\\\"\\nCat\"\n");

    EXPECT_EQ(run({"delete", "datacoins"}).exitCode, 0);
    EXPECT_FALSE(stored().has("datacoins"));
    const Outcome absent = run({"get", "datacoins"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_NE(absent.err.find("datacoins"), std::string::npos);
    EXPECT_EQ(run({"delete", "datacoins"}).exitCode, 1);
}

TEST_F(PrefsCommandTest, UsageErrorsExitWith2AndChangeNothing) {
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
    };
    for (const auto& args : misuses) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(outcome.err.find("usage: purrvale prefs"), std::string::npos) << outcome.err;
    }
    EXPECT_TRUE(stored().entries().empty());
}

} // namespace
} // namespace app
