#include "app/cli/save_show.h"
#include "engine/codec/nrbf.h"
#include "game/state/save_file.h"
#include "tests/app/cli/run_command_line.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using engine::nrbf::ClassObject;
using engine::nrbf::StringArray;

class SaveShow : public ::testing::Test {
protected:
    std::string writeFile(const std::vector<std::uint8_t>& bytes) {
        const std::string path = (m_dir / "player.dat").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    /// Runs `purrvale save show ARGS`.
    static app::test::Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), {"save", "show"});
        return app::test::runCommandLine(app::addSaveShowCommand, args);
    }

    testsupport::TempFolder m_temp;
    const std::filesystem::path m_dir = m_temp.path();
};

TEST_F(SaveShow, PrintsABoardRecordWithAbsentEntriesAsNull) {
    const ClassObject board{"SaveDataa",
                            game::saveLibraryName,
                            {{"coinss", 12},
                             {"catsOnBoard", std::optional<StringArray>{StringArray{"0", {}, "5"}}},
                             {"boardwidth", 6},
                             {"boardheight", 8},
                             {"Level", 6}}};
    const app::test::Outcome outcome = run({writeFile(engine::nrbf::encode(board))});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, R"({"class":"SaveDataa","coinss":12,"catsOnBoard":["0",null,"5"],"boardwidth":6,)"
                           R"("boardheight":8,"Level":6})"
                           "\n");
}

TEST_F(SaveShow, PrintsAnAbsentArrayAsNullAndTheProgressRecordsArrays) {
    const ClassObject board{"SaveDataa", "L", {{"coinss", 0}, {"catsOnBoard", std::optional<StringArray>{}}}};
    EXPECT_EQ(run({writeFile(engine::nrbf::encode(board))}).out,
              R"({"class":"SaveDataa","coinss":0,"catsOnBoard":null})"
              "\n");
    const ClassObject progress{"SaveData",
                               "L",
                               {{"IsActive", std::vector<bool>{true, false}},
                                {"HighScores", std::vector<std::int32_t>{0, 3}},
                                {"Stars", std::vector<std::int32_t>{}},
                                {"coins", 250}}};
    EXPECT_EQ(run({writeFile(engine::nrbf::encode(progress))}).out,
              R"({"class":"SaveData","IsActive":[true,false],"HighScores":[0,3],"Stars":[],"coins":250})"
              "\n");
}

TEST_F(SaveShow, FailsWithOneLineReasons) {
    const app::test::Outcome damaged = run({writeFile({0x00, 0x01, 0x02})});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.out.empty());
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;

    const app::test::Outcome missing = run({(m_dir / "absent.dat").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("absent.dat"), std::string::npos);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    for (const std::vector<std::string>& misuse : {std::vector<std::string>{}, {"a", "b"}}) {
        const app::test::Outcome outcome = run(misuse);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.ends_with("\nRun 'purrvale save show --help' for usage.\n")) << outcome.err;
    }
}

} // namespace
