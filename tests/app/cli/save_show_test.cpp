#include "app/cli/save_show.h"
#include "engine/codec/nrbf.h"
#include "game/state/save_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using engine::nrbf::ClassObject;
using engine::nrbf::StringArray;

class SaveShow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "purrvale-save-show-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string writeFile(const std::vector<std::uint8_t>& bytes) {
        const std::string path = (m_dir / "player.dat").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    struct Outcome {
        int exitCode;
        std::string out;
        std::string err;
    };

    static Outcome run(const std::vector<std::string>& args) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = app::runSaveShow(args);
        std::string out = testing::internal::GetCapturedStdout();
        return {code, std::move(out), testing::internal::GetCapturedStderr()};
    }

    std::filesystem::path m_dir;
};

TEST_F(SaveShow, PrintsABoardRecordWithAbsentEntriesAsNull) {
    const ClassObject board{"SaveDataa",
                            game::saveLibraryName,
                            {{"coinss", 12},
                             {"catsOnBoard", std::optional<StringArray>{StringArray{"0", {}, "5"}}},
                             {"boardwidth", 6},
                             {"boardheight", 8},
                             {"Level", 6}}};
    const Outcome outcome = run({writeFile(engine::nrbf::encode(board))});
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
    const Outcome damaged = run({writeFile({0x00, 0x01, 0x02})});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.out.empty());
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;

    const Outcome missing = run({(m_dir / "absent.dat").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("absent.dat"), std::string::npos);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    EXPECT_EQ(run({}).exitCode, 2);
    EXPECT_EQ(run({"a", "b"}).exitCode, 2);
}

} // namespace
