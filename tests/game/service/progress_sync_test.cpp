/*
 * Tests how a session sends its coins and level to the account service and how it reads the
 * account's coins back. ScriptedService gives fixed replies and records the requests, while
 * RealService keeps accounts whose stored figures can be checked. A test writes the board and the
 * account keys into a temporary folder first and builds the ServiceGame after that, because the
 * start-up upload depends on what the folder holds. It then settles the game or runs it until a
 * condition holds, and compares requests, log lines, the saved record or the preferences.
 */
#include "game/state/pref_keys.h"
#include "tests/engine/net/form_sections.h"
#include "tests/game/drag_script.h"
#include "tests/game/service/service_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

using engine::test::formSections;
using engine::test::ServerReply;
using Sections = std::vector<std::pair<std::string, std::string>>;

// A 6 × 8 board whose first two cells, (0, 0) and (0, 2), hold level-3 cats.
SaveDataa boardAt(int level, int coins) {
    SaveDataa record = SaveDataa::defaultRecord();
    // A cell's text is one less than the level of its cat: "2" stands for level 3, and the "3"
    // used in boardWithTwoNewLevels for level 4.
    record.catsOnBoard[0] = "2";
    record.catsOnBoard[1] = "2";
    // Level is set apart from the cats: boardAt(12, 30) records level 12 although both cats stay
    // at level 3.
    record.Level = level;
    record.coinss = coins;
    return record;
}

// The account keys alone are enough for the upload at start-up. loginFlag adds the key that an
// upload after a merge needs as well, so it is off unless a test asks for it.
void storeAccount(const std::filesystem::path& dir, const std::string& code, bool loginFlag = false) {
    storePrefs(dir, [&](engine::Preferences& p) {
        p.setString(prefkey::fbservername, "ann");
        p.setString(prefkey::fbserverimage, "");
        p.setString(prefkey::fbserverreference, code);
        p.setString(prefkey::FBID, "10001");
        if (loginFlag) {
            p.setInt(prefkey::fbloginistrueorfalse, 1);
        }
    });
}

// Sections is a vector, so a comparison with a recorded upload also checks the order of the three
// fields.
Sections upload(const std::string& code, int coins, int level) {
    return {{"referencecode", code},
            {"updatecoins", std::to_string(coins)},
            {"updatelevel", std::to_string(level)}};
}

/// The sections of every upload the service heard, in order.
constexpr const char* uploadPath = "/LoginData/UpdateData.php";
constexpr const char* readBackPath = "/LoginData/SelectUserData.php";

std::vector<Sections> uploadsTo(const ScriptedService& service) {
    std::vector<Sections> uploads;
    // The game sends other requests to the same service, such as the one for its links, so they
    // are filtered out by target.
    for (const auto& request : service.requests()) {
        if (request.target == "/LoginData/UpdateData.php") {
            uploads.push_back(formSections(request));
        }
    }
    return uploads;
}

/// Stored preferences as the data directory holds them once the run is over.
std::vector<std::string> storedKeys(const std::filesystem::path& dir) {
    auto prefs = engine::Preferences::read(dir / std::string(engine::Preferences::fileName));
    // A failed read also ends in an empty list. This check keeps that from passing as wiped
    // preferences in the tests that expect no keys.
    EXPECT_TRUE(prefs.ok());
    std::vector<std::string> keys;
    if (prefs) {
        for (const auto& [key, value] : prefs->entries()) {
            keys.push_back(key);
        }
    }
    return keys;
}

TEST(ProgressUpload, LoggedInBoardUploadsItsCoinsAndLevelAtStartUp) {
    RealService service;
    service.registerAccount("10001", "ann", "ann123");
    TempFolder dir;
    writeBoard(dir.path(), boardAt(12, 30));
    storeAccount(dir.path(), "ann123");
    // The log is shared by the whole process, so it is emptied to keep logHas from matching a line
    // of an earlier test.
    base::Log::clear();
    ServiceGame game(dir.path(), service.baseUrl());
    ASSERT_TRUE(game.runUntil([&] { return logHas("Successfully Update Data"); }));
    const server::Account stored = service.account("10001");
    EXPECT_EQ(stored.coins, 30);
    EXPECT_EQ(stored.level, 12);
    EXPECT_FALSE(game.session().runtime().finished());
}

TEST(ProgressUpload, SendsTheBoardsShownCoinsNotTheSavedOnes) {
    ScriptedService service(uploadPath, {{200, "1"}});
    TempFolder dir;
    writeBoard(dir.path(), boardAt(12, 30));
    storeAccount(dir.path(), "ann123");
    ServiceGame game(dir.path(), service.baseUrl());
    // The start-up upload has to finish first. The request made below is then a second, separate
    // upload and not a follow-up to one in flight.
    ASSERT_TRUE(game.settle());
    Board& board = game.session().board();
    board.coins = 70; // a referral bonus changes the shown coins alone
    board.RequestUpload();
    ASSERT_TRUE(game.settle());
    EXPECT_EQ(uploadsTo(service),
              (std::vector<Sections>{upload("ann123", 30, 12), upload("ann123", 70, 12)}));
    EXPECT_EQ(game.session().record().coinss, 30);
}

TEST(ProgressUpload, NoUploadWithoutAnAccountOrRightAfterTheBoardWasRebuiltFromTheService) {
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "record just rebuilt from fetched progress" : "no account stored");
        ScriptedService service(uploadPath, {{200, "1"}});
        TempFolder dir;
        writeBoard(dir.path(), boardAt(12, 30));
        if (rebuilt) {
            // With a full account stored, the flag set next is the only reason left for sending
            // nothing.
            storeAccount(dir.path(), "ann123");
            storePrefs(dir.path(),
                       [](engine::Preferences& p) { p.setInt(prefkey::fetchdatacompleteLoadScene, 1); });
        }
        ServiceGame game(dir.path(), service.baseUrl());
        ASSERT_TRUE(game.settle());
        // Five more frames give a late upload the chance to show up before the list is expected to
        // be empty.
        game.session().run("frames 5");
        EXPECT_EQ(uploadsTo(service), std::vector<Sections>{});
    }
}

// What a healthy service never does, and what it does.
struct ReplyCase {
    const char* what;
    ServerReply reply;
    // Text that has to appear in the log once the reply has been handled.
    const char* logged;
};
// Only the exact body "1" with a good status counts as success: a line break after it is logged as
// an error, and so is status 500 with the same body. The table serves two tests, the ordinary
// upload, which merely logs the outcome, and the reset upload, which ends the run whatever the
// reply was.
const ReplyCase replyCases[] = {
    {"the flag 1", {200, "1"}, "Successfully Update Data"},
    {"the flag 0", {200, "0"}, "Error in Update"},
    {"1 and a line break", {200, "1\n"}, "Error in Update"},
    {"an error page with status 500", {500, "1"}, "HTTP error 500"},
    {"a connection closed mid-reply", {200, "1111111111", ServerReply::Kind::CloseMidReply}, "partial"},
};

TEST(ProgressUpload, ReplyIsOnlyLoggedAndLevel198IsSentAsIs) {
    for (const ReplyCase& c : replyCases) {
        SCOPED_TRACE(c.what);
        ScriptedService service(uploadPath, {c.reply});
        TempFolder dir;
        // 198 is the highest level that is sent unchanged; the next test uses 199, the first one
        // that is reset.
        writeBoard(dir.path(), boardAt(198, 30));
        storeAccount(dir.path(), "ann123");
        base::Log::clear();
        ServiceGame game(dir.path(), service.baseUrl());
        ASSERT_TRUE(game.settle());
        game.session().run("frames 3");
        EXPECT_EQ(uploadsTo(service), std::vector<Sections>{upload("ann123", 30, 198)});
        EXPECT_TRUE(logHas(c.logged));
        EXPECT_FALSE(game.session().runtime().finished());
        EXPECT_EQ(game.session().record().Level, 198);
        EXPECT_TRUE(accountStored(game.session().prefs()));
    }
}

TEST(ProgressUpload, LevelAbove198IsResetSavedAndSentThenTheReplyWipesThePreferencesAndQuits) {
    for (const ReplyCase& c : replyCases) {
        SCOPED_TRACE(c.what);
        ScriptedService service(uploadPath, {c.reply});
        TempFolder dir;
        // 199 is one above the limit, so the level goes back to 1 while the coins stay: the upload
        // expected below carries 30 and 1, not 30 and 199.
        writeBoard(dir.path(), boardAt(199, 30));
        storeAccount(dir.path(), "ann123", true);
        ServiceGame game(dir.path(), service.baseUrl());
        // The HTTP client hands a request over in the frame after the one that starts it.
        game.session().run("frames 1");
        EXPECT_EQ(uploadsTo(service), std::vector<Sections>{}) << "not sent yet";
        game.session().settle();
        EXPECT_EQ(savedBoard(dir.path()).Level, 1) << "the reset is saved before the upload goes out";
        // The end of the run is the condition here, since the error replies in the table have to
        // lead to it just as the good one does.
        ASSERT_TRUE(game.runUntil([&] { return game.session().runtime().finished(); }));
        EXPECT_EQ(uploadsTo(service), std::vector<Sections>{upload("ann123", 30, 1)});
        EXPECT_EQ(savedBoard(dir.path()).Level, 1);
        EXPECT_EQ(storedKeys(dir.path()), std::vector<std::string>{}) << "not even what the quit stores";
    }
}

TEST(ProgressUpload, MergeToANewHighestLevelUploadsAndItsReplyIsHandledThoughTheDraggedCatIsGone) {
    RealService service;
    service.registerAccount("10001", "ann", "ann123");
    TempFolder dir;
    writeBoard(dir.path(), boardAt(3, 30));
    storeAccount(dir.path(), "ann123", true);
    ServiceGame game(dir.path(), service.baseUrl());
    ASSERT_TRUE(game.settle());
    // The start-up upload has already logged its success, so the log is emptied here. The line
    // awaited below can then only come from the upload that the merge started.
    base::Log::clear();
    // Drops the level-3 cat at (0, 0) on its equal at (0, 2). The merged cat is the first of level
    // 4, which raises maxcat and brings one coin: 30 becomes 31.
    game.session().run(dragScript({{0, 0}, {0, 2}}));
    EXPECT_EQ(game.session().board().maxcat, 4);
    ASSERT_TRUE(game.runUntil([&] { return logHas("Successfully Update Data"); }))
        << "the save owner runs the upload, not the removed cat";
    const server::Account stored = service.account("10001");
    EXPECT_EQ(stored.level, 4);
    EXPECT_EQ(stored.coins, 31) << "the new level's coin is uploaded with it";
    EXPECT_EQ(game.client().unattendedCount(), 0u);
}

// A 6 × 8 board at level 3 with 30 coins: the cats at (0, 0) and (0, 2) merge to a new level 4,
// and that cat with the level-4 cat at (0, 4) to a new level 5.
SaveDataa boardWithTwoNewLevels() {
    SaveDataa record = boardAt(3, 30);
    record.catsOnBoard[2] = "3";
    return record;
}

/// A logged-in game whose start-up upload has reached `service` and waits there for its reply.
struct HeldUpload {
    HeldUpload(ScriptedService& service, const SaveDataa& board) {
        // hold() has to come before the game is built, or the start-up upload could be answered
        // before the test has done anything. The constructor returns once the service has recorded
        // that upload, and the reply stays back until the test calls release() on the service.
        service.hold();
        base::Log::clear();
        writeBoard(dir.path(), board);
        storeAccount(dir.path(), "ann123", true);
        game = std::make_unique<ServiceGame>(dir.path(), service.baseUrl());
        EXPECT_TRUE(game->runUntil([&] { return uploadsTo(service).size() == 1; }));
    }
    Board& board() { return game->session().board(); }

    // Declared before game, so the folder outlives the session that works in it.
    TempFolder dir;
    std::unique_ptr<ServiceGame> game;
};

TEST(ProgressUpload, AsksDuringAnUploadInFlightBecomeOneFollowUpWithTheLatestFigures) {
    ScriptedService service(uploadPath, {{200, "1"}});
    HeldUpload held(service, boardWithTwoNewLevels());
    ServiceGame& game = *held.game;
    game.session().run(dragScript({{0, 0}, {0, 2}}));
    // The order of the drags matters: the first merge leaves a level-4 cat at (0, 2), and only
    // then does the level-4 cat from (0, 4) find an equal there.
    game.session().run(dragScript({{0, 4}, {0, 2}}));
    // The two merges bring one coin each, 30 to 32, and this call adds 5, which gives the 37 of
    // the follow-up. Three asks thus end in one request with level 5, while the upload in flight
    // keeps its 30 and 3.
    held.board().PayAndUpload(5);
    ASSERT_EQ(held.board().maxcat, 5);
    game.session().run("frames 10");
    EXPECT_EQ(uploadsTo(service).size(), 1u) << "nothing more goes out while the first is in flight";

    service.release();
    ASSERT_TRUE(game.runUntil([&] { return uploadsTo(service).size() == 2; }));
    ASSERT_TRUE(game.settle());
    // Two uploads are already recorded, so these frames are there to catch a third that should not
    // come.
    game.session().run("frames 10");
    EXPECT_EQ(uploadsTo(service), (std::vector<Sections>{upload("ann123", 30, 3), upload("ann123", 37, 5)}));
    EXPECT_TRUE(logHas("one more, with the figures changed"));
    EXPECT_FALSE(game.session().prefs().has(prefkey::progressUnsent));
}

TEST(ProgressUpload, TheLastUploadsOutcomeDecidesWhetherProgressIsLeftUnsent) {
    // unsent tells whether the progressUnsent key is expected at the end. It depends on the second
    // reply alone: success and then status 500 leaves the key, status 500 and then success does
    // not.
    struct Case {
        const char* what;
        ServerReply first;
        ServerReply followUp;
        bool unsent;
    };
    const Case cases[] = {
        {"a refused follow-up", {200, "1"}, {200, "0"}, true},
        {"a failed follow-up", {200, "1"}, {500, "1"}, true},
        {"a good follow-up after a refusal", {200, "0"}, {200, "1"}, false},
        {"a good follow-up after a failure", {500, "1"}, {200, "1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService service(uploadPath, {c.first, c.followUp});
        HeldUpload held(service, boardAt(12, 30));
        // The change is made while the first upload is held. 35 differs from the 30 already sent,
        // so the two requests can be told apart.
        held.board().coins = 35;
        held.board().RequestUpload();
        service.release();
        ASSERT_TRUE(held.game->runUntil([&] { return uploadsTo(service).size() == 2; }));
        ASSERT_TRUE(held.game->settle());
        held.game->session().run("frames 3");
        EXPECT_EQ(uploadsTo(service).back(), upload("ann123", 35, 12));
        EXPECT_EQ(held.game->session().prefs().has(prefkey::progressUnsent), c.unsent);
    }
}

TEST(ProgressUpload, TheResetUploadStillWipesAndQuitsAfterItsReplyAndNothingFollowsIt) {
    ScriptedService service(uploadPath, {{200, "1"}});
    HeldUpload held(service, boardAt(199, 30));
    // Both asks arrive while the reset upload waits for its reply. After an ordinary upload they
    // would lead to a follow-up, but here the list below still holds a single upload, with the 30
    // coins from before the payment.
    held.board().PayAndUpload(5);
    held.board().RequestUpload();
    held.game->session().run("frames 10");
    EXPECT_FALSE(held.game->session().runtime().finished()) << "the wipe waits for the reply";
    // The account keys must still be there at this point, because the wipe belongs to the handling
    // of the reply.
    EXPECT_TRUE(accountStored(held.game->session().prefs()));

    service.release();
    ASSERT_TRUE(held.game->runUntil([&] { return held.game->session().runtime().finished(); }));
    EXPECT_EQ(uploadsTo(service), std::vector<Sections>{upload("ann123", 30, 1)});
    EXPECT_EQ(savedBoard(held.dir.path()).Level, 1);
    EXPECT_EQ(storedKeys(held.dir.path()), std::vector<std::string>{});
}

TEST(ProgressUpload, MergeUploadsOnlyWithTheLoginFlagStored) {
    ScriptedService service(uploadPath, {{200, "1"}});
    TempFolder dir;
    writeBoard(dir.path(), boardAt(3, 30));
    storeAccount(dir.path(), "ann123", false);
    ServiceGame game(dir.path(), service.baseUrl());
    ASSERT_TRUE(game.settle());
    // Taken after the start-up upload, which goes out without the login flag. An equal count later
    // means that the merge sent no request of any kind.
    const std::size_t before = service.requests().size();
    game.session().run(dragScript({{0, 0}, {0, 2}}));
    ASSERT_TRUE(game.settle());
    // Shows that the merge did take place, so the missing request is not due to a drag that
    // failed.
    EXPECT_EQ(game.session().board().maxcat, 4);
    EXPECT_EQ(service.requests().size(), before);
}

TEST(ProgressReadBack, TakesTheAccountsCoinsIntoTheSavedRecordOnly) {
    RealService service;
    service.registerAccount("10001", "ann", "ann123");
    // 55 and 9 differ from the 30 and 12 on the board, so a figure shows which side it came from.
    ASSERT_TRUE(service.store().updateProgress("ann123", 55, 9, server::Actor::admin()).ok());
    TempFolder dir;
    writeBoard(dir.path(), boardAt(12, 30));
    // No account keys are stored in this folder, so no start-up upload overwrites the account's 55
    // coins with the board's 30.
    ServiceGame game(dir.path(), service.baseUrl());
    game.session().run("frames 1");
    Board& board = game.session().board();
    board.startTask(board.GetRequest("10001"));
    ASSERT_TRUE(game.settle());
    EXPECT_EQ(game.session().record().coinss, 55);
    // The record in memory already holds 55; the session is settled before the file is read, so
    // the save has been written.
    game.session().settle();
    EXPECT_EQ(savedBoard(dir.path()).coinss, 55);
    EXPECT_EQ(board.coins, 30) << "the screen shows the old count until the next start";
}

TEST(ProgressReadBack, RepliesThatCarryNoCoins) {
    struct Case {
        const char* what;
        ServerReply reply;
        // Coins expected in the session's record afterwards. The board starts with 30, so 30 means
        // that the reply changed nothing.
        int coins;
    };
    // Fields are separated by "|" and counted from 0, so in "1|10001|ann|44" the coins are field
    // 3. Text that is no number there gives 0 and white space around a number is ignored, but a
    // reply with too few fields or a failed request leaves the 30 alone, even when its body
    // contains a 44.
    const Case cases[] = {
        {"field 3 is not a number", {200, "1|10001|ann|many|9|x|ann123|0"}, 0},
        {"field 3 has white space", {200, "1|10001|ann| 44\t|9"}, 44},
        {"fewer than four fields", {200, "0"}, 30},
        {"an HTTP error", {500, "1|10001|ann|44|9|x|ann123|0"}, 30},
        {"a connection closed mid-reply", {200, "1|10001|ann|44", ServerReply::Kind::CloseMidReply}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService service(readBackPath, {c.reply});
        TempFolder dir;
        writeBoard(dir.path(), boardAt(12, 30));
        ServiceGame game(dir.path(), service.baseUrl());
        // The requests of the start-up have to be over first, so that the last recorded one is the
        // read-back.
        ASSERT_TRUE(game.settle());
        Board& board = game.session().board();
        board.startTask(board.GetRequest("10001"));
        ASSERT_TRUE(game.settle());
        const auto requests = service.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().target, "/LoginData/SelectUserData.php");
        EXPECT_EQ(formSections(requests.back()), (Sections{{"repeatuserid", "10001"}}));
        EXPECT_EQ(game.session().record().coinss, c.coins);
    }
}

} // namespace
} // namespace game::test
