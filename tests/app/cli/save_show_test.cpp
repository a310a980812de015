/*
 * Checks the commands that print a saved record as one line of JSON and that restore a board from
 * a numbered backup. The printing tests encode a record, write it to a temporary file and compare
 * the whole output, so field order counts too. The restore tests write a board and its backups,
 * run the command and decode the files again to see which board ended up where. Exit code 1 stands
 * for files that cannot be used and 2 for wrong usage.
 */
#include "app/cli/save_show.h"
#include "base/backups.h"
#include "base/files.h"
#include "engine/codec/nrbf.h"
#include "game/state/board_save.h"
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
    // Writes to the same player.dat each time, so a second call in a test replaces the first
    // record; run the command before writing the next.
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
    // Initialised from `m_temp` and therefore declared after it, since members are set up in order
    // of declaration.
    const std::filesystem::path m_dir = m_temp.path();
};

TEST_F(SaveShow, PrintsABoardRecordWithAbsentEntriesAsNull) {
    // The empty braces in the middle of the array are an absent entry, which must print as null
    // and not as an empty string.
    const ClassObject board{"SaveDataa",
                            game::saveLibraryName,
                            {{"coinss", 12},
                             {"catsOnBoard", std::optional<StringArray>{StringArray{"0", {}, "5"}}},
                             {"boardwidth", 6},
                             {"boardheight", 8},
                             {"Level", 6}}};
    const app::test::Outcome outcome = run({writeFile(engine::nrbf::encode(board))});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // The class name comes first and the fields follow in the record's own order. The library name
    // is not printed.
    EXPECT_EQ(outcome.out, R"({"class":"SaveDataa","coinss":12,"catsOnBoard":["0",null,"5"],"boardwidth":6,)"
                           R"("boardheight":8,"Level":6})"
                           "\n");
}

TEST_F(SaveShow, PrintsAnAbsentArrayAsNullAndTheProgressRecordsArrays) {
    // Here the array itself is absent, so the field prints a single null instead of a list that
    // contains nulls.
    const ClassObject board{"SaveDataa", "L", {{"coinss", 0}, {"catsOnBoard", std::optional<StringArray>{}}}};
    EXPECT_EQ(run({writeFile(engine::nrbf::encode(board))}).out,
              R"({"class":"SaveDataa","coinss":0,"catsOnBoard":null})"
              "\n");
    // `Stars` is present but empty and must print as [], which keeps it distinct from an absent
    // array.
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

// After the subcommand as for the other tools; a relative FILE is then one of that folder's files.
TEST_F(SaveShow, ADataDirectoryNamesWhereARelativeFileIs) {
    const ClassObject board{"SaveDataa", "L", {{"coinss", 3}}};
    const std::string absolute = writeFile(engine::nrbf::encode(board));
    const std::string expected = R"({"class":"SaveDataa","coinss":3})"
                                 "\n";
    // The option may stand before or after the file. In the last case the path is absolute, so the
    // data directory plays no part and need not even exist.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--data-dir", m_dir.string(), "player.dat"},
          {"player.dat", "--data-dir", m_dir.string()},
          {"--data-dir", "/nowhere", absolute}}) {
        const app::test::Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, expected);
    }
}

TEST_F(SaveShow, FailsWithOneLineReasons) {
    // Three bytes are far too short for a record, so decoding has to fail with a message and no
    // partial output.
    const app::test::Outcome damaged = run({writeFile({0x00, 0x01, 0x02})});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.out.empty());
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;

    const app::test::Outcome missing = run({(m_dir / "absent.dat").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("absent.dat"), std::string::npos);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    // The command takes exactly one file, so both none and two are usage errors.
    for (const std::vector<std::string>& misuse : {std::vector<std::string>{}, {"a", "b"}}) {
        const app::test::Outcome outcome = run(misuse);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.ends_with("\nRun 'purrvale save show --help' for usage.\n")) << outcome.err;
    }
}

// A board kept as a backup comes back; the board it replaces becomes the newest backup, so the
// restore can be undone the same way.
TEST_F(SaveShow, RestoreBringsBackABackupAndKeepsTheBoardItReplaces) {
    const std::filesystem::path file = m_dir / "player01.dat";
    const game::SaveDataa good = game::SaveDataa::fromFetchedProgress(2, 15);
    const game::SaveDataa rebuilt = game::SaveDataa::fromFetchedProgress(0, 0);
    // The good board is backup 2 and there is no backup 1, so the restore must honour the number
    // it is given.
    ASSERT_TRUE(base::writeFileAtomically(base::backupPath(file, 2), game::encodeSaveDataa(good)).ok());
    ASSERT_TRUE(base::writeFileAtomically(file, game::encodeSaveDataa(rebuilt)).ok());
    // The fixed words go in front of the caller's arguments: {"2"} ends up last, and {} leaves the
    // number out.
    const auto restore = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"save", "restore", "--data-dir", m_dir.string()});
        return app::test::runCommandLine(app::addSaveShowCommand, args);
    };
    // Reads and decodes in one go; a missing or damaged file makes value() fail and so ends the
    // test.
    const auto board = [](const std::filesystem::path& path) {
        return game::decodeSaveDataa(base::readWholeFile(path).value()).value();
    };

    const app::test::Outcome restored = restore({"2"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("level 2, 15 coins"), std::string::npos) << restored.out;
    // The two boards have changed places: the file held `rebuilt` and now holds `good`, while
    // backup 1 holds `rebuilt`.
    EXPECT_EQ(board(file), good);
    EXPECT_EQ(board(base::backupPath(file, 1)), rebuilt);

    // Without a number the newest backup is taken. That is backup 1, the board just replaced, so
    // the same command undoes the first restore.
    const app::test::Outcome undone = restore({});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(board(file), rebuilt);
    EXPECT_EQ(board(base::backupPath(file, 1)), good);
}

TEST_F(SaveShow, RestoreRefusesAMissingBackupOrOneThatIsNoBoardAndChangesNothing) {
    const std::filesystem::path file = m_dir / "player01.dat";
    const auto current = game::encodeSaveDataa(game::SaveDataa::defaultRecord());
    ASSERT_TRUE(base::writeFileAtomically(file, current).ok());
    ASSERT_TRUE(base::writeFileAtomically(base::backupPath(file, 1), std::vector<std::uint8_t>{'x'}).ok());
    // Backup 1 exists but holds the single byte 'x', which is no board; backup 3 does not exist.
    // Both must be refused with the path of the backup in question.
    for (const char* which : {"1", "3"}) {
        const app::test::Outcome outcome = app::test::runCommandLine(
            app::addSaveShowCommand, {"save", "restore", which, "--data-dir", m_dir.string()});
        EXPECT_EQ(outcome.exitCode, 1) << which;
        EXPECT_NE(outcome.err.find(base::backupPath(file, std::stoi(which)).string()), std::string::npos)
            << outcome.err;
        EXPECT_EQ(base::readWholeFile(file).value(), current);
        // No backup 2 may appear either, so the chosen backup has to be checked before any file is
        // moved along.
        EXPECT_FALSE(std::filesystem::exists(base::backupPath(file, 2)));
    }
}

} // namespace
