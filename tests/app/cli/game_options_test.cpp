/*
 * Checks how command-line arguments become a GameOptions value, and what a person sees when they
 * are refused. The tests go through parse, which fills a command line with the game options and
 * the save command, runs it, and returns the printed outcome together with the options passed to
 * the play callback. That callback starts no game, so whether played holds a value tells a test if
 * the game would have begun. Accepted input is checked through played, while refused input is
 * checked through the exit code and the exact text on stderr.
 */
#include "app/cli/game_options.h"
#include "app/cli/save_show.h"
#include "tests/app/cli/run_command_line.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using Mode = GameOptions::Mode;

/// Parses `args` as purrvale's command line; the options the game would start with, if it would.
struct Parsed {
    test::Outcome outcome;
    // Empty when the play callback did not run, as after --help, --version, a subcommand or a
    // usage error.
    std::optional<GameOptions> played;
};

Parsed parse(const std::vector<std::string>& args) {
    Parsed parsed;
    parsed.outcome = test::runCommandLine(
        [&](CommandLine& commandLine) {
            // The options are copied out by the callback because the command line lives inside
            // runCommandLine and is gone once that returns.
            addGameOptions(commandLine, [&](const GameOptions& options) {
                parsed.played = options;
                return 0;
            });
            // The save command is needed beside the options: one test puts --seed in front of it,
            // and the help text has to list it.
            addSaveShowCommand(commandLine);
        },
        args);
    return parsed;
}

TEST(GameOptions, EachModeStartsWithWhatItsOptionsSay) {
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so the seed must be
    // read without going through a signed or floating type. The next number up is refused in the
    // misuse cases.
    const Parsed window = parse({"--data-dir", "/tmp/d", "--seed", "18446744073709551615"});
    ASSERT_TRUE(window.played) << window.outcome.err;
    EXPECT_EQ(window.played->mode, Mode::window);
    EXPECT_EQ(window.played->dataDirectory, std::filesystem::path("/tmp/d"));
    EXPECT_EQ(window.played->seed, 18446744073709551615u);
    EXPECT_FALSE(window.played->verbose);

    const Parsed screenshot = parse({"--screenshot", "board.png", "--frames", "20", "--script",
                                     "board.script", "--frame-time", "0.05", "--verbose"});
    ASSERT_TRUE(screenshot.played) << screenshot.outcome.err;
    EXPECT_EQ(screenshot.played->mode, Mode::screenshot);
    EXPECT_EQ(screenshot.played->screenshot, std::filesystem::path("board.png"));
    EXPECT_EQ(screenshot.played->frames, 20);
    EXPECT_EQ(screenshot.played->script, std::filesystem::path("board.script"));
    EXPECT_DOUBLE_EQ(screenshot.played->frameSeconds, 0.05);
    EXPECT_TRUE(screenshot.played->verbose);

    // Here --script is joined to its value with "=", where the run above separates them with a
    // space. A frame time of 1 is the accepted upper end; 1.5 is refused.
    const Parsed headless = parse({"--headless", "--script=run.script", "--demo", "--frame-time", "1"});
    ASSERT_TRUE(headless.played) << headless.outcome.err;
    EXPECT_EQ(headless.played->mode, Mode::headless);
    EXPECT_EQ(headless.played->script, std::filesystem::path("run.script"));
    EXPECT_TRUE(headless.played->demo);
    EXPECT_DOUBLE_EQ(headless.played->frameSeconds, 1.0);
    // Neither --frames nor --seed was given: frames falls back to 1, while the seed stays empty
    // and so can be told from a chosen seed of 0.
    EXPECT_EQ(headless.played->frames, 1);
    EXPECT_FALSE(headless.played->seed);
}

TEST(GameOptions, MisuseIsOneReasonAndAHintWithExitCode2) {
    const std::vector<std::string> headless = {"--headless", "--script", "s"};
    // Completes a case into a valid headless command, so the tested option is the one thing wrong.
    // with({"--frame-time", "0"}) gives --frame-time 0 --headless --script s; without a mode, the
    // complaint could be about the missing mode instead.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), headless.begin(), headless.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // The nan row matters because nan compares false with any bound: a check that refuses values
    // below or above the limits would let it through.
    const std::vector<Case> cases = {
        {{"--screenshot", "a.png", "--frames", "0"}, "--frames takes a whole number of 1 or more, not '0'"},
        {{"--screenshot", "a.png", "--frames", "3x"}, "--frames takes a whole number of 1 or more, not '3x'"},
        {{"--frames", "3"}, "--frames requires --screenshot"},
        {{"--headless"}, "--headless needs --script FILE"},
        {with({"--screenshot", "a.png"}), "--screenshot excludes --headless"},
        {{"--script", "s"}, "--script needs --screenshot or --headless"},
        {{"--demo"}, "--demo requires --headless"},
        {with({"--frame-time", "0"}), "--frame-time takes seconds between 0 and 1, not '0'"},
        {with({"--frame-time", "1.5"}), "--frame-time takes seconds between 0 and 1, not '1.5'"},
        {with({"--frame-time", "nan"}), "--frame-time takes seconds between 0 and 1, not 'nan'"},
        {{"--frame-time", "0.5"},
         "--frame-time needs --screenshot or --headless (the window runs in real time)"},
        {{"--seed", "-1"}, "--seed takes a whole number, not '-1'"},
        {{"--seed", "18446744073709551616"}, "--seed takes a whole number, not '18446744073709551616'"},
        {{"--seed"}, "--seed: 1 required N missing"},
        {{"--bogus"}, "unexpected '--bogus'"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.outcome.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_FALSE(parsed.played) << testing::PrintToString(c.args);
        // Comparing the whole text also fails a run that prints a second reason or leaves out the
        // hint.
        EXPECT_EQ(parsed.outcome.err, "purrvale: " + c.reason + "\nRun 'purrvale --help' for usage.\n");
    }
}

TEST(GameOptions, GameOptionsDoNotGoWithASubcommandWhichNamesItsOwnHelp) {
    // --seed is valid on its own, but here a subcommand follows. The hint then points at the help
    // of that subcommand, not at the general help.
    const Parsed misplaced = parse({"--seed", "3", "save", "show", "player01.dat"});
    EXPECT_EQ(misplaced.outcome.exitCode, 2);
    EXPECT_EQ(misplaced.outcome.err, "purrvale: --seed does not go with 'purrvale save show'\n"
                                     "Run 'purrvale save show --help' for usage.\n");
    const Parsed group = parse({"save"});
    EXPECT_EQ(group.outcome.exitCode, 2);
    EXPECT_EQ(group.outcome.err, "purrvale: 'purrvale save' needs a subcommand (show, restore)\n"
                                 "Run 'purrvale save --help' for usage.\n");
    EXPECT_FALSE(misplaced.played || group.played);
}

TEST(GameOptions, HelpAndVersionPrintToStdoutAndExitWith0) {
    const Parsed help = parse({"--help"});
    EXPECT_EQ(help.outcome.exitCode, 0);
    // Searching for fragments leaves the order and layout of the help text free to change.
    for (const char* shown : {"--screenshot FILE", "--frames N", "--headless", "--script FILE", "--demo",
                              "--data-dir DIR", "--seed N", "--frame-time S", "--verbose", "save"}) {
        EXPECT_NE(help.outcome.out.find(shown), std::string::npos) << shown << " in\n" << help.outcome.out;
    }
    const Parsed showHelp = parse({"save", "show", "--help"});
    EXPECT_EQ(showHelp.outcome.exitCode, 0);
    EXPECT_NE(showHelp.outcome.out.find("Usage: purrvale save show [OPTIONS] FILE"), std::string::npos)
        << showHelp.outcome.out;

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.outcome.exitCode, 0);
    // The version is joined to its neighbours by literal concatenation, so PURRVALE_VERSION has to
    // be defined as a quoted string.
    EXPECT_EQ(version.outcome.out, "purrvale " PURRVALE_VERSION "\n");
    EXPECT_FALSE(help.played || showHelp.played || version.played);
}

} // namespace
} // namespace app
