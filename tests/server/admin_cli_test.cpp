/*
 * Runs the admin commands in-process and checks their exit codes, their output and what the
 * running server answers afterwards. The fixture's tests let the commands and the server work on
 * one database: they create accounts and orders by game requests or fixture helpers, change them
 * through admin(), and read them back through client(), store() or further listings. The plain
 * tests need no fixture and call the parsing and formatting code or runCommand directly. Exit code
 * 2 marks a mistake in the command or its settings, and 1 a command that could not be carried out.
 */
#include "base/base64.h"
#include "base/picture.h"
#include "server/admin/cli.h"
#include "server/admin/demo_catalogue.h"
#include "server/admin/serve_settings.h"
#include "server/admin/terminal_text.h"
#include "tests/server/service_fixture.h"
#include "tests/support/file_modes.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace server::test {
namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

CliResult runCommand(const std::vector<std::string>& args) {
    // The views borrow the strings of `args`, which outlive the call; the result holds its own
    // copies of both streams.
    std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out, err;
    const int exitCode = runCli(views, out, err);
    return {exitCode, out.str(), err.str()};
}

/// The admin commands run against the same database while the fixture's server serves it.
class AdminCliTest : public ServiceTest {
protected:
    // Adds the option that names the fixture's database. It goes at the end because an option
    // ahead of the command words is refused as unknown.
    CliResult admin(std::vector<std::string> args) {
        const auto& config = scratch().config();
        // An empty URL means that the fixture keeps its data in a directory; otherwise the
        // commands must reach the same database server.
        if (config.databaseUrl.empty()) {
            args.insert(args.end(), {"--data-dir", config.dataDir});
        } else {
            args.insert(args.end(), {"--database", config.databaseUrl});
        }
        return runCommand(args);
    }

    /// Ann's (1001, ann1) delivery order of the "Cat Mug" at 5 coins, as the game posts it, with
    /// the form's name, city, phone and address, after a report of the 5 coins it pays with; the
    /// reply's body.
    std::string orderCatMugDelivered(const std::string& item, const std::array<std::string, 4>& form) {
        // The reported 5 coins become the balance, whatever it was before, and the order spends
        // them all. Tests that use this helper therefore go on from a balance of 0.
        giveCoins("ann1", 5);
        return client()
            .post("/LoginData/InsertBuyerOrderOnlineDelivery.php", {{"buyerfbid", "1001"},
                                                                    {"buyerreferencecode", "ann1"},
                                                                    {"buyitemid", item},
                                                                    {"buyitemtitle", "Cat Mug"},
                                                                    {"itemcost", "5"},
                                                                    {"UserName", form[0]},
                                                                    {"UserCity", form[1]},
                                                                    {"UserPhone", form[2]},
                                                                    {"UserAddress", form[3]}})
            .body;
    }

    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = (scratch().tempDir() / name).string();
        // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::vector<std::uint8_t> smallPng() {
        // Two by two pixels of four bytes each make the 16 bytes; a buffer of another size would
        // not fit the dimensions.
        return base::encodePng(base::Texture{2, 2, std::vector<std::uint8_t>(16, 200)});
    }
};

TEST_P(AdminCliTest, CatalogueChangesReachTheRunningServer) {
    const auto png = smallPng();
    const auto picture = writeFile("mug.png", png);
    const auto added = admin(
        {"catalogue", "add", "--title", "Cat Mug", "--coins", "5", "--price", "$9.99", "--picture", picture});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "added catalogue item #1\n");
    ASSERT_EQ(admin({"catalogue", "add", "--title", "Zoë's Hat", "--coins", "12", "--price", "€5"}).exitCode,
              0);
    // The reply repeats the PNG's bytes in base64 exactly as they were on disk. The hat was added
    // without a picture, and its entry has no `images` field at all.
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body,
              "[{\"id\":\"1\",\"images\":\"" + base::encodeBase64(png) +
                  "\",\"title\":\"Cat Mug\",\"coins\":\"5\",\"price\":\"$9.99\"},"
                  "{\"id\":\"2\",\"title\":\"Zoë's Hat\",\"coins\":\"12\",\"price\":\"€5\"}]");
    const auto listed = admin({"catalogue", "list"});
    EXPECT_TRUE(listed.out.starts_with("ITEM\tCOINS\tPRICE\tSTOCK\tPICTURE\tTITLE\n1\t5\t$9.99\tin\t"))
        << listed.out;
    EXPECT_NE(listed.out.find("Zoë's Hat"), std::string::npos) << listed.out;

    EXPECT_EQ(admin({"catalogue", "remove", "1"}).exitCode, 0);
    // The remaining item keeps the number 2, so numbers are not closed up after a removal.
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body,
              "[{\"id\":\"2\",\"title\":\"Zoë's Hat\",\"coins\":\"12\",\"price\":\"€5\"}]");
    // Removing the same item twice is a failure (1), not bad usage, since the command itself is
    // well formed.
    const auto again = admin({"catalogue", "remove", "1"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "purrvale-server: no catalogue item has that number\n");
}

TEST_P(AdminCliTest, CatalogueAddRefusesBadInput) {
    const auto text = writeFile("notes.txt", {'h', 'i'});
    // Most cases are faults that show in the command line itself: a missing price, zero coins,
    // trailing letters in `5x`, an empty title, or a title with the byte C3 and no continuation
    // byte after it. The two with exit code 1 have a correct command line, but the picture is no
    // image or does not exist.
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{"catalogue", "add", "--title", "T", "--coins", "5"}, 2},
        {{"catalogue", "add", "--title", "T", "--coins", "0", "--price", "p"}, 2},
        {{"catalogue", "add", "--title", "T", "--coins", "5x", "--price", "p"}, 2},
        {{"catalogue", "add", "--title", "", "--coins", "5", "--price", "p"}, 2},
        {{"catalogue", "add", "--title", "bad\xC3\x28", "--coins", "5", "--price", "p"}, 2},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--picture", text}, 1},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--picture", text + ".missing"},
         1},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--colour", "red"}, 2},
        {{"catalogue", "add", "--title"}, 2},
        {{"catalogue", "remove"}, 2},
        {{"catalogue", "remove", "first"}, 2},
    };
    for (const auto& [args, exitCode] : cases) {
        const auto result = admin(args);
        EXPECT_EQ(result.exitCode, exitCode) << ::testing::PrintToString(args);
        EXPECT_FALSE(result.err.empty()) << ::testing::PrintToString(args);
    }
    // One check after the whole table is enough: an item added by any of the refused commands
    // would still be listed.
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body, "[]");
}

TEST_P(AdminCliTest, OrdersAreListedWithDeliveryAndCanBeCompletedAndReopened) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    ASSERT_EQ(orderCatMugDelivered(item, {"Ann Example", "Bern", "+41 31 000 00 00", "Gasse 1"}), "1");
    const auto listed = admin({"orders", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The header and the start of the row are compared, because the time of the order that follows
    // differs from run to run.
    EXPECT_TRUE(listed.out.starts_with(
        "ORDER\tSTATE\tPLACED\tITEM\tTITLE\tCOST\tBUYER\tCODE\tTRACKING\n1\tpending\t"))
        << listed.out;
    EXPECT_NE(listed.out.find("deliver to: Ann Example, Gasse 1, Bern, phone +41 31 000 00 00"),
              std::string::npos)
        << listed.out;

    // Reads the order as the game sees it, where `confirmation` is 1 for a complete order and 0
    // for a pending one.
    const auto ordersOfAnn = [&] {
        return client().post("/LoginData/GetBuyerOrder.php", {{"fbid", "1001"}}).body;
    };
    EXPECT_EQ(admin({"orders", "complete", "1"}).out, "order 1 is complete\n");
    EXPECT_EQ(ordersOfAnn(), "[{\"buyitemid\":\"" + item + "\",\"confirmation\":\"1\"}]");
    EXPECT_EQ(admin({"orders", "reopen", "1"}).out, "order 1 is pending\n");
    EXPECT_EQ(ordersOfAnn(), "[{\"buyitemid\":\"" + item + "\",\"confirmation\":\"0\"}]");
    // Order 2 is well written but does not exist, which gives 1; `-1` cannot be an order number at
    // all, which gives 2.
    EXPECT_EQ(admin({"orders", "complete", "2"}).exitCode, 1);
    EXPECT_EQ(admin({"orders", "complete", "-1"}).exitCode, 2);
}

// The game gets the four links as one line joined by `|`. Each `set` replaces only the parts it
// names, so changing the version leaves the other three as they were.
TEST_P(AdminCliTest, LinksSetChangesWhatSelectNewUrlsReplies) {
    ASSERT_EQ(admin({"links", "set", "--version", "https://example.org/v2.apk", "--contact",
                     "https://example.org/help", "--app-id", "purrvale", "--ad-unit", "unit/1"})
                  .exitCode,
              0);
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").body,
              "https://example.org/v2.apk|https://example.org/help|purrvale|unit/1");
    EXPECT_EQ(admin({"links", "set", "--version", "1"}).exitCode, 0);
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").body,
              "1|https://example.org/help|purrvale|unit/1");
    // A value that is also a command's name stays a value.
    EXPECT_EQ(admin({"links", "set", "--app-id", "accounts"}).exitCode, 0);
    // A `|` inside a value would shift the parts after it in the joined reply, so it is refused as
    // bad usage, as is a line break. The reply at the end shows that the refused commands changed
    // nothing.
    EXPECT_EQ(admin({"links", "set", "--contact", "a|b"}).exitCode, 2);
    EXPECT_EQ(admin({"links", "set", "--app-id", "a\nb"}).exitCode, 2);
    EXPECT_EQ(admin({"links", "set"}).exitCode, 2);
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").body,
              "1|https://example.org/help|accounts|unit/1");
}

TEST_P(AdminCliTest, AccountsAreListedAndShown) {
    registerAccount("1001", "Ann", "ann1");
    registerAccount("1002", "Bob", "bob2");
    // Bob enters Ann's code. The listing then shows 40 coins and the bound code for Bob, while
    // Ann's balance stays 0 and she counts one friend.
    ASSERT_EQ(store().bindReferral("bob2", "ann1", server::Actor::admin()).value(), Refusal::none);
    const auto listed = admin({"accounts", "list"});
    EXPECT_EQ(listed.out, "ACCOUNT\tNAME\tCOINS\tLEVEL\tCODE\tBOUND\tBANNED\n"
                          "1001\tAnn\t0\t1\tann1\t0\t-\n"
                          "1002\tBob\t40\t1\tbob2\tann1\t-\n");
    // Every account command names the account by the id the listing shows.
    const auto shown = admin({"accounts", "show", "1001"});
    EXPECT_NE(shown.out.find("referral code:  ann1\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("friends:        1\n"), std::string::npos) << shown.out;
    // 1 is the number of Ann's database row, not her account id, and must not find her.
    const auto byRow = admin({"accounts", "show", "1"});
    EXPECT_EQ(byRow.exitCode, 1);
    EXPECT_EQ(byRow.err, "purrvale-server: no account has the id 1\n");
}

TEST_P(AdminCliTest, DemoCatalogueIsSeededOnceWithReadablePictures) {
    auto seeded = seedDemoCatalogue(store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().message;
    EXPECT_GE(*seeded, 5);
    // A second seeding finds the items in place and adds none, so it returns 0 instead of doubling
    // the catalogue.
    auto again = seedDemoCatalogue(store());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0);
    const auto items = store().catalogue();
    ASSERT_TRUE(items.ok());
    // Holds because the store was empty before the first seeding.
    ASSERT_EQ(static_cast<int>(items->size()), *seeded);
    for (const auto& item : *items) {
        ASSERT_TRUE(item.picture.has_value()) << item.title;
        // Pictures are stored as base64 text, so each one is unwrapped and then decoded as an
        // image. A picture that could not be decoded would otherwise show up only in the game.
        auto bytes = base::decodeBase64(*item.picture);
        ASSERT_TRUE(bytes.ok()) << item.title;
        auto picture = base::decodePicture(*bytes);
        ASSERT_TRUE(picture.ok()) << item.title;
        EXPECT_GT(picture->width, 0);
        EXPECT_GE(item.coins, 1);
    }
}

TEST_P(AdminCliTest, ClientTextCannotForgeLinesOrReachTheTerminal) {
    // Each passes the service's own checks: line breaks, tabs and escapes are allowed in deliveries.
    registerAccount("1001", "Ann\t\x1b]0;owned\x07", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    // The address imitates a whole further order row, with a line break and tabs. The name carries
    // an escape sequence, the city a control character written in two UTF-8 bytes, and the phone a
    // carriage return.
    ASSERT_EQ(orderCatMugDelivered(item, {"Ann\x1b[2J", "Bern\xc2\x9b", "1\r",
                                          "Gasse 1\n#2\tcomplete\t2026-01-01T00:00:00Z\titem 9 \"Gold\""}),
              "1");
    // The second value is the exact number of lines expected. The account list, for example, has a
    // header and one row; a line break that got through unescaped from the player's text would
    // raise the count.
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> listings{
        {{"orders", "list"}, 3},     {{"orders", "show", "1"}, 6},
        {{"accounts", "list"}, 2},   {{"accounts", "show", "1001"}, 12},
        {{"accounts", "ledger"}, 2}, {{"audit", "list"}, 3}};
    for (const auto& [args, lines] : listings) {
        const auto listed = admin(args);
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')), lines)
            << listed.out;
        EXPECT_EQ(listed.out.find_first_of("\x1b\x07\r"), std::string::npos) << listed.out;
        // These two bytes are the UTF-8 form of U+009B, which some terminals take as the start of
        // a control sequence. The byte search above does not cover it.
        EXPECT_EQ(listed.out.find("\xc2\x9b"), std::string::npos) << listed.out;
    }
    const auto orders = admin({"orders", "list"}).out;
    // The imitated row has to stay inside the delivery line, with its line break and tabs spelled
    // out as a backslash and a letter.
    EXPECT_NE(orders.find("deliver to: Ann\\x1b[2J, Gasse 1\\n#2\\tcomplete\\t"), std::string::npos)
        << orders;
    // The spelled-out `\r` comes from the phone number, and the real line break after it is the
    // listing's own.
    EXPECT_NE(orders.find("Bern\\u009b, phone 1\\r\n"), std::string::npos) << orders;
    EXPECT_NE(admin({"accounts", "list"}).out.find("\tAnn\\t\\x1b]0;owned\\x07\t"), std::string::npos);
}

TEST_P(AdminCliTest, AnOrderAndItsBuyersCoinsShowWhoChangedThemWhen) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    // Reports a new total, not a gain: after 120, a report of 90000 is a rise of 89880.
    const auto update = [&](const std::string& coins) {
        return client()
            .post("/LoginData/UpdateData.php",
                  {{"referencecode", "ann1"}, {"updatecoins", coins}, {"updatelevel", "3"}})
            .body;
    };
    ASSERT_EQ(update("120"), "1");
    ASSERT_EQ(update("90000"), "1");
    ASSERT_EQ(client()
                  .post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", "1001"},
                                                            {"buyerreferencecode", "ann1"},
                                                            {"buyitemid", item},
                                                            {"buyitemtitle", "Cat Mug"},
                                                            {"itemcost", "5"}})
                  .body,
              "1");
    // Play pays no 89880 coins at once: the order is held until the operator clears the account.
    EXPECT_EQ(admin({"orders", "complete", "1"}).exitCode, 1);
    ASSERT_EQ(admin({"accounts", "review", "clear", "1001"}).exitCode, 0);
    ASSERT_EQ(admin({"orders", "complete", "1"}).exitCode, 0);

    const auto shown = admin({"orders", "show", "1"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("coin history of buyer 1001:\n"), std::string::npos) << shown.out;
    // The history follows the balance step by step: 0 to 120, 120 to 90000, and the order's 5
    // coins bring it to 89995. The leading tab stands after a time, which is left out of the
    // comparison.
    for (const auto* line :
         {"\treport\t0 -> 120 (+120)\tlevel 3\n", "\treport\t120 -> 90000 (+89880)\tlevel 3\n",
          "\torder\t90000 -> 89995 (-5)\torder #1\t\"Cat Mug\"\n"}) {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    }
    EXPECT_EQ(admin({"orders", "show", "2"}).exitCode, 1);

    const auto listed = admin({"audit", "list", "--account", "1001"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The coins column depends on the row: the price for items and orders, the balance for
    // progress reports and reviews. The review therefore shows 89995 and the order beside it 5.
    const std::vector<std::string> expected{
        "\tadmin\titem add\t-\t#1\tcoins 5\tlevel -\t\"Cat Mug\"",
        "\tclient\tprogress\t1001\t#1\tcoins 120\tlevel 3",
        "\tclient\tprogress\t1001\t#1\tcoins 90000\tlevel 3",
        "\tclient\torder placed\t1001\t#1\tcoins 5\tlevel -\t\"Cat Mug\"",
        "\tadmin\treview clear\t1001\t#1\tcoins 89995\tlevel 3\t\"1 held order(s) now pending\"",
        "\tadmin\torder complete\t1001\t#1\tcoins 5\tlevel -\t\"Cat Mug\""};
    // Starts at 1 because the first entry, the new catalogue item, belongs to no account and is
    // left out when the list is filtered by one. The unfiltered list is searched for it below.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        EXPECT_NE(listed.out.find(expected[i] + "\n"), std::string::npos) << expected[i] << "\n"
                                                                          << listed.out;
    }
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 5) << "the item is no account's change";
    EXPECT_NE(admin({"audit", "list"}).out.find(expected[0] + "\n"), std::string::npos);
    // With no matching row the output is quite empty, as this listing prints no header.
    EXPECT_EQ(admin({"audit", "list", "--since", "2999-01-01"}).out, "");
    // The first ten characters of the time are today's date, and a day given to `--since` counts
    // from its start, so the filter keeps everything this test did.
    EXPECT_EQ(admin({"audit", "list", "--since", utcNow().substr(0, 10)}).out, admin({"audit", "list"}).out);
    EXPECT_EQ(admin({"audit", "list", "--since", "yesterday"}).exitCode, 2);
}

TEST_P(AdminCliTest, MarkedAccountsAreListedWithTheirEvidenceAndClearedOrRejected) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    EXPECT_EQ(admin({"accounts", "review", "list"}).out, "no account is marked for review\n");
    // A rise from 0 to 5000 coins marks the account for review. An order placed while the mark
    // stands is held.
    ASSERT_EQ(client()
                  .post("/LoginData/UpdateData.php",
                        {{"referencecode", "ann1"}, {"updatecoins", "5000"}, {"updatelevel", "1"}})
                  .body,
              "1");
    // The helper reports 5 coins first, so the balance falls from 5000 to 5 and the order takes it
    // to 0. The mark from the earlier rise stays, and the later refund therefore reads 0 to 5.
    ASSERT_EQ(orderCatMugDelivered(item, {"Ann Example", "Bern", "+41", "Gasse 1"}), "1");
    const auto listed = admin({"accounts", "review", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("1001\t#1\tmarked ")) << listed.out;
    EXPECT_NE(listed.out.find("\t1 held order(s)\t1 finding(s)\tcoins rose from 0 to 5000 in "),
              std::string::npos)
        << listed.out;
    EXPECT_NE(admin({"accounts", "review", "list", "--format", "json"}).out.find("\"heldOrders\": 1"),
              std::string::npos);
    EXPECT_NE(admin({"orders", "list", "--status", "review"}).out.find("\n1\treview\t"), std::string::npos);

    EXPECT_EQ(admin({"accounts", "review", "reject", "1001"}).exitCode, 2) << "a reason is needed";
    // Rejecting cancels the held order and gives back its 5 coins but does not lift the mark. That
    // is why the account can still be cleared below, with no held order left to release.
    const auto rejected = admin({"accounts", "review", "reject", "1001", "--reason", "no such play"});
    ASSERT_EQ(rejected.exitCode, 0) << rejected.err;
    EXPECT_EQ(rejected.out,
              "cancelled 1 held order(s) of 1001, 5 coins given back; the account stays marked\n");
    EXPECT_NE(admin({"orders", "list", "--status", "cancelled"}).out.find("\n1\tcancelled\t"),
              std::string::npos);
    EXPECT_NE(admin({"accounts", "ledger", "--account", "1001"}).out.find("\trefund\t0 -> 5 (+5)\torder #1"),
              std::string::npos);
    EXPECT_NE(admin({"audit", "list"})
                  .out.find("\tadmin\treview reject\t1001\t#1\tcoins 5\tlevel 1\t\"no such play\""),
              std::string::npos);

    EXPECT_EQ(admin({"accounts", "review", "clear", "1001"}).out,
              "cleared the review of 1001; 0 held order(s) now pending\n");
    // The mark is gone after the first clear, so a second one fails with 1 although the command is
    // well formed.
    EXPECT_EQ(admin({"accounts", "review", "clear", "1001"}).exitCode, 1) << "nothing left to clear";
    EXPECT_EQ(admin({"accounts", "review", "list"}).out, "no account is marked for review\n");
}

TEST_P(AdminCliTest, AccountsAreEditedAndDeletedWithAnAuditRow) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    ASSERT_EQ(orderCatMugDelivered(item, {"Ann Example", "Bern", "+41", "Gasse 1"}), "1");
    // The balance is 0 at this point, as the order spent the 5 coins. The edit sets an absolute
    // value, and the ledger row checked below runs from 0 to 40.
    const auto edited =
        admin({"accounts", "edit", "1001", "--coins", "40", "--name", "Anna", "--reason", "lost in a crash"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    EXPECT_EQ(edited.out, "changed account 1001 to:\nACCOUNT\tNAME\tCOINS\tLEVEL\tCODE\tBOUND\tBANNED\n"
                          "1001\tAnna\t40\t1\tann1\t0\t-\n");
    // The game sees the new name and balance at once, while the level and the referral code are as
    // before.
    EXPECT_EQ(client().post("/LoginData/SelectUserData.php", {{"repeatuserid", "1001"}}).body,
              "1|1001|Anna|40|1|aW1n|ann1|0");
    // Mistakes in the command line are bad usage (2); an account that is not there is a failure (1).
    const std::vector<std::pair<std::vector<std::string>, int>> refused{
        {{"accounts", "edit", "1001"}, 2},
        {{"accounts", "edit", "1001", "--coins", "-5", "--reason", "r"}, 2},
        {{"accounts", "edit", "1001", "--coins", "5"}, 2},
        {{"accounts", "edit", "1001", "--level", "x"}, 2},
        {{"accounts", "edit", "1001", "--name", "two\nlines"}, 2},
        {{"accounts", "edit", "1", "--coins", "1", "--reason", "r"}, 1},
        {{"accounts", "delete", "1"}, 1},
    };
    for (const auto& [args, exitCode] : refused) {
        EXPECT_EQ(admin(args).exitCode, exitCode) << ::testing::PrintToString(args);
    }

    const auto deleted = admin({"accounts", "delete", "1001"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    // To the game a deleted account is simply unknown, hence the 0.
    EXPECT_EQ(client().post("/LoginData/checkuser.php", {{"fbid", "1001"}}).body, "0");
    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 1u) << "the order stays for the books";
    // The delivery record is still there but its fields have been emptied: the order outlives the
    // account, the player's personal details do not.
    ASSERT_TRUE((*orders)[0].delivery.has_value());
    EXPECT_EQ((*orders)[0].delivery->address, "");
    EXPECT_EQ((*orders)[0].delivery->name, "");
    // The log and the ledger can still be asked for the id after the account itself is gone, and
    // both the edit and the deletion are found there.
    const auto audit = admin({"audit", "list", "--account", "1001"}).out;
    EXPECT_NE(audit.find("\tadmin\taccount edit\t1001\t#1\tcoins 40\tlevel 1\n"), std::string::npos) << audit;
    const auto ledger = admin({"accounts", "ledger", "--account", "1001", "--format", "csv"}).out;
    EXPECT_NE(ledger.find(",1001,edit,0,40,,0,lost in a crash\r\n"), std::string::npos) << ledger;
    EXPECT_NE(audit.find("\tadmin\taccount delete\t1001\t#1\tcoins 40\tlevel 1\n"), std::string::npos)
        << audit;
}

TEST_P(AdminCliTest, DryRunsOfEveryChangingCommandChangeNothing) {
    registerAccount("1001", "Ann", "ann1");
    giveCoins("ann1", 5);
    const auto item = std::to_string(addItem("Cat Mug", 5));
    ASSERT_EQ(client()
                  .post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", "1001"},
                                                            {"buyerreferencecode", "ann1"},
                                                            {"buyitemid", item},
                                                            {"buyitemtitle", "Cat Mug"},
                                                            {"itemcost", "5"}})
                  .body,
              "1");
    // A snapshot of accounts, orders, catalogue, audit log and links. As the log is part of it, a
    // dry run that left an audit row behind would be noticed too.
    const auto everything = [&] {
        return admin({"accounts", "list"}).out + admin({"orders", "list"}).out +
               admin({"catalogue", "list"}).out + admin({"audit", "list"}).out +
               client().get("/LoginData/SelectNewURLs.php").body;
    };
    const auto before = everything();
    // All cases run against the same untouched data. Order 1 is pending every time, so shipping it
    // is accepted even though the row before would have reopened it and an earlier one completed
    // it. In the links reply, parts that were never set come out empty between the bars.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"catalogue", "add", "--title", "Hat", "--coins", "3", "--price", "$1", "--dry-run"},
         "dry run: would have added catalogue item \"Hat\" for 3 coins\n"},
        {{"catalogue", "remove", "1", "--dry-run"}, "dry run: would have removed catalogue item #1\n"},
        {{"orders", "complete", "1", "--dry-run"}, "dry run: order 1 would be complete\n"},
        {{"orders", "reopen", "1", "--dry-run"}, "dry run: order 1 would be pending\n"},
        {{"orders", "ship", "1", "--tracking", "T", "--dry-run"}, "dry run: order 1 would be shipped\n"},
        {{"orders", "cancel", "1", "--dry-run"}, "dry run: order 1 would be cancelled\n"},
        {{"links", "set", "--contact", "https://x.example", "--dry-run"},
         "dry run: links would be: 1|https://x.example||\n"},
        {{"accounts", "edit", "1001", "--level", "7", "--dry-run"},
         "dry run: would have changed account 1001 to:\nACCOUNT\tNAME\tCOINS\tLEVEL\tCODE\tBOUND\tBANNED\n"
         "1001\tAnn\t0\t7\tann1\t0\t-\n"},
        {{"accounts", "delete", "1001", "--dry-run"},
         "dry run: would have deleted account 1001; its orders stay without delivery details\n"},
    };
    for (const auto& [args, said] : cases) {
        const auto result = admin(args);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << result.err;
        EXPECT_EQ(result.out, said) << ::testing::PrintToString(args);
    }
    // A dry run still checks that what it names is there.
    EXPECT_EQ(admin({"orders", "complete", "2", "--dry-run"}).exitCode, 1);
    EXPECT_EQ(admin({"catalogue", "remove", "2", "--dry-run"}).exitCode, 1);
    // Compared only once, after every dry run and both refusals, so a change made by any of them
    // fails here.
    EXPECT_EQ(everything(), before);
}

TEST_P(AdminCliTest, OrderAndAccountListsFilterAndExport) {
    // The names are chosen for the export below: one has a comma and quotes, the other a line
    // break.
    registerAccount("1001", "Ann, \"the\" Cat", "ann1");
    registerAccount("1002", "Bob\nNewline", "bob2");
    giveCoins("ann1", 5);
    giveCoins("bob2", 5);
    const auto item = std::to_string(addItem("Cat Mug", 5));
    const auto order = [&](const std::string& fbid, const std::string& code) {
        return client()
            .post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", fbid},
                                                      {"buyerreferencecode", code},
                                                      {"buyitemid", item},
                                                      {"buyitemtitle", "Cat Mug"},
                                                      {"itemcost", "5"}})
            .body;
    };
    ASSERT_EQ(order("1001", "ann1"), "1");
    ASSERT_EQ(order("1002", "bob2"), "1");
    ASSERT_EQ(admin({"orders", "complete", "2"}).exitCode, 0);
    // Boils a listing down to its order numbers: two rows that begin with 1 and 2 give `#1#2`.
    // Lines that do not start with a digit, such as the header, add nothing.
    const auto ids = [&](std::vector<std::string> args) {
        // The command words go in front of the filters, since options are accepted only after the
        // command.
        args.insert(args.begin(), {"orders", "list"});
        std::string found;
        std::istringstream lines(admin(args).out);
        for (std::string line; std::getline(lines, line);) {
            // The cast is needed because isdigit is undefined for a negative char, which a byte of
            // UTF-8 text can be.
            found += !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))
                         ? "#" + line.substr(0, line.find('\t'))
                         : "";
        }
        return found;
    };
    EXPECT_EQ(ids({}), "#1#2");
    EXPECT_EQ(ids({"--status", "pending"}), "#1");
    EXPECT_EQ(ids({"--status", "complete"}), "#2");
    EXPECT_EQ(ids({"--account", "1002"}), "#2");
    EXPECT_EQ(ids({"--since", "2999-01-01"}), "");
    EXPECT_EQ(ids({"--since", utcNow().substr(0, 10), "--account", "1001"}), "#1");
    for (const auto& bad : std::vector<std::vector<std::string>>{{"orders", "list", "--status", "lost"},
                                                                 {"orders", "list", "--since", "soon"},
                                                                 {"orders", "list", "--format", "xml"},
                                                                 {"accounts", "list", "--format", "xml"}}) {
        EXPECT_EQ(admin(bad).exitCode, 2) << ::testing::PrintToString(bad);
    }

    const auto csv = admin({"accounts", "list", "--format", "csv"}).out;
    // A field with a comma or quotes is enclosed and its quotes doubled. The line break in the
    // other name becomes a backslash and an `n`, so each record stays on one line.
    EXPECT_EQ(csv, "row_id,id,name,coins,level,reference_code,bound_code\r\n"
                   "1,1001,\"Ann, \"\"the\"\" Cat\",0,1,ann1,0\r\n"
                   "2,1002,Bob\\nNewline,0,1,bob2,0\r\n");
    const auto json = admin({"accounts", "list", "--format", "json", "--account", "1002"}).out;
    // Here the `\n` is JSON's own escape, so a parser gets the real line break back, unlike the
    // CSV text above. Numbers are plain, while the ids and codes are strings.
    EXPECT_EQ(json, "[\n  {\n    \"rowId\": 2,\n    \"id\": \"1002\",\n    \"name\": \"Bob\\nNewline\",\n"
                    "    \"coins\": 0,\n    \"level\": 1,\n    \"referenceCode\": \"bob2\",\n"
                    "    \"boundCode\": \"0\"\n  }\n]\n");
    const auto ordersCsv = admin({"orders", "list", "--format", "csv", "--status", "complete"}).out;
    EXPECT_TRUE(ordersCsv.starts_with("id,state,created_at,item_id,item_title,item_cost,buyer,"))
        << ordersCsv;
    EXPECT_NE(ordersCsv.find("\r\n2,complete,"), std::string::npos) << ordersCsv;
    // One header and one row: the pending order has been filtered out.
    EXPECT_EQ(std::count(ordersCsv.begin(), ordersCsv.end(), '\n'), 2) << ordersCsv;
    const auto ordersJson = admin({"orders", "list", "--format", "json"}).out;
    EXPECT_NE(ordersJson.find("\"state\": \"pending\""), std::string::npos) << ordersJson;
    // Orders sent to InsertBuyerOrder.php carry no delivery details, which the export shows as
    // null.
    EXPECT_NE(ordersJson.find("\"delivery\": null"), std::string::npos) << ordersJson;
}

TEST_P(AdminCliTest, RestoreBringsBackEveryRowOfTheBackup) {
    registerAccount("1001", "Ann", "ann1");
    registerAccount("1002", "Bob", "bob2");
    ASSERT_EQ(store().bindReferral("bob2", "ann1", server::Actor::admin()).value(), Refusal::none);
    const auto item = std::to_string(addItem("Cat Mug", 5));
    ASSERT_EQ(orderCatMugDelivered(item, {"Ann", "Bern", "1", "Gasse 1"}), "1");
    ASSERT_EQ(admin({"links", "set", "--contact", "https://help.example"}).exitCode, 0);
    // The jump to 7000 coins puts Bob under review, so that the backup has a mark to bring back.
    // The clear command after the backup succeeds only because of it.
    ASSERT_EQ(client()
                  .post("/LoginData/UpdateData.php",
                        {{"referencecode", "bob2"}, {"updatecoins", "7000"}, {"updatelevel", "1"}})
                  .body,
              "1");
    // Covers every kind of data that the test changes. The JSON forms are used where they exist,
    // and the audit log is included, so rows written after the backup must vanish again.
    const auto everything = [&] {
        return admin({"accounts", "list", "--format", "json"}).out +
               admin({"orders", "list", "--format", "json"}).out + admin({"catalogue", "list"}).out +
               admin({"audit", "list"}).out + admin({"accounts", "ledger", "--format", "json"}).out +
               admin({"accounts", "review", "list", "--format", "json"}).out +
               client().get("/LoginData/SelectNewURLs.php").body;
    };
    const auto before = everything();
    const auto file = (scratch().tempDir() / "copy.backup").string();
    const auto made = admin({"backup", file});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(admin({"backup", file}).exitCode, 1) << "a backup never overwrites a file";

    // From here each kind of data is changed in turn: a review mark, a deleted account, a balance,
    // a catalogue item and a link. A restore that skipped one of them would leave a difference.
    ASSERT_EQ(admin({"accounts", "review", "clear", "1002"}).exitCode, 0);
    ASSERT_EQ(admin({"accounts", "delete", "1002"}).exitCode, 0);
    ASSERT_EQ(admin({"accounts", "edit", "1001", "--coins", "9", "--reason", "after the backup"}).exitCode,
              0);
    ASSERT_EQ(admin({"catalogue", "add", "--title", "Hat", "--coins", "3", "--price", "$1"}).exitCode, 0);
    ASSERT_EQ(admin({"links", "set", "--contact", "https://other.example"}).exitCode, 0);
    const auto changed = everything();
    // Guards the test itself: if the changes had no effect, the comparison after the restore would
    // prove nothing.
    ASSERT_NE(changed, before);
    EXPECT_EQ(admin({"restore", file, "--dry-run"}).exitCode, 0);
    EXPECT_EQ(everything(), changed) << "a dry run restores nothing";
    const auto garbage =
        writeFile("garbage.backup", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'c', 'k', 'u', 'p'});
    EXPECT_EQ(admin({"restore", garbage}).exitCode, 1);
    // The file must be found unreadable before any row is replaced, or the data would be lost with
    // nothing to put in its place.
    EXPECT_EQ(everything(), changed) << "an unreadable backup changes nothing";

    const auto restored = admin({"restore", file});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // The restore replaces the data and does not merge it: the hat, the edit and the audit rows
    // made since the backup are gone, and Bob is back.
    EXPECT_EQ(everything(), before);
    // The restored store goes on numbering where the backup left off.
    EXPECT_EQ(admin({"catalogue", "add", "--title", "Hat", "--coins", "3", "--price", "$1"}).out,
              "added catalogue item #2\n");
}

TEST_P(AdminCliTest, ABackupIsTheOwnersAloneWhateverTheUmask) {
    registerAccount("1001", "Ann", "ann1");
    const auto file = scratch().tempDir() / "copy.backup";
    // With a umask of 0 the system takes no permission away from new files, so the 0600 checked
    // below has to come from the command itself.
    testsupport::ScopedUmask open(0);
    const auto made = admin({"backup", file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(testsupport::modeOf(file), 0600);
    // Reading the copy back in a dry run shows that the narrow mode did not get in the way of
    // writing it.
    EXPECT_EQ(admin({"restore", file.string(), "--dry-run"}).exitCode, 0) << "the copy is whole";
}

// GoogleTest runs a TEST_P only through an instantiation of its suite. It also covers the
// AdminCliTest cases further down, because a suite's tests are gathered before they are expanded.
PURRVALE_ALL_BACKENDS(AdminCliTest);

TEST(AdminCli, TerminalTextShowsControlsAsEscapes) {
    // Readable UTF-8 passes unchanged, while control characters and the bidirectional override
    // become visible escapes. A backslash is doubled, so that typed text cannot pass for an
    // escape. For broken UTF-8 only the offending byte is escaped: C3 followed by `(` gives
    // `\xc3(`. The NUL is appended as a one-character string because a literal would end there.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain Zoë 猫 🐱", "plain Zoë 猫 🐱"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {"esc\x1b[31m bell\x07 del\x7f nul" + std::string(1, '\0'),
         "esc\\x1b[31m bell\\x07 del\\x7f nul\\x00"},
        {"c1 \xc2\x9b csi", "c1 \\u009b csi"},
        {"bidi \xe2\x80\xae override", "bidi \\u202e override"},
        {"back\\slash", "back\\\\slash"},
        {"bad \xc3\x28 utf8 \xff", "bad \\xc3( utf8 \\xff"},
        {"cut \xe7\x8c", "cut \\xe7\\x8c"},
    };
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(escapeForTerminal(raw), shown) << shown;
    }
}

TEST(AdminCli, ServeSettingsComeFromAFileAndTheCommandLineWins) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("purrvale-serve-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream((dir / name).string()) << text;
        return (dir / name).string();
    };
    // A number may be written as a number or as text: `threads` is 8 and `idle-timeout` is "1500",
    // and both are accepted.
    auto values = readServeSettingsFile(
        write("good.json",
              R"({"threads": 8, "idle-timeout": "1500", "listen": "[::1]:9000", "earn-check": "log"})"));
    ASSERT_TRUE(values.ok()) << values.error().message;
    (*values)["threads"] = {"2"}; // as a command-line option does
    ServerConfig config;
    EXPECT_EQ(applyServeSettings(*values, config), std::nullopt);
    // The file said 8, and the value put in its place afterwards wins. The other settings still
    // come from the file.
    EXPECT_EQ(config.threads, 2u);
    EXPECT_EQ(config.idleTimeout, std::chrono::milliseconds(1500));
    // `[::1]:9000` is split into address and port, and the brackets, which only keep the colons
    // apart, are dropped.
    EXPECT_EQ(config.address, "::1");
    EXPECT_EQ(config.port, 9000);
    EXPECT_EQ(config.earnCheck, EarnCheck::log);
    // The default differs from the value read, so the check above cannot pass by leaving the
    // setting alone.
    EXPECT_EQ(ServerConfig().earnCheck, EarnCheck::hold);

    // A setting takes one text or one whole number, so a fraction and a list are refused. An array
    // at the top and a text that breaks off both count as not being one JSON object.
    const std::vector<std::pair<std::string, std::string>> badFiles{
        {R"({"colour": "red"})", "unknown setting \"colour\""},
        {R"({"threads": 1.5})", "\"threads\" wants a text or a whole number"},
        {R"({"threads": ["8"]})", "\"threads\" wants a text or a whole number"},
        {R"([1, 2])", "is not one JSON object"},
        {R"({"threads": )", "is not one JSON object"},
    };
    for (const auto& [text, problem] : badFiles) {
        const auto read = readServeSettingsFile(write("bad.json", text));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_NE(read.error().message.find(problem), std::string::npos) << read.error().message;
    }
    // These are known settings whose text cannot be used: no number, a number below or above what
    // is allowed, an address without a port, or a word that is not among the choices.
    const std::vector<std::pair<std::string, std::string>> badValues{{"idle-timeout", "soon"},
                                                                     {"drain-timeout", "-1"},
                                                                     {"max-connections", "0"},
                                                                     {"body-memory-limit", "12"},
                                                                     {"catalogue-cache-time", "99999999999"},
                                                                     {"listen", "nowhere"},
                                                                     {"earn-check", "strict"}};
    for (const auto& [key, value] : badValues) {
        ServerConfig untouched;
        const auto problem = applyServeSettings({{key, {value}}}, untouched);
        ASSERT_TRUE(problem.has_value()) << key;
        // The message names the setting in its command-line form, `--idle-timeout wants` for
        // example, even when the value did not come from the command line.
        EXPECT_TRUE(problem->starts_with("--" + key + " wants")) << *problem;
    }
    // A bad settings file ends the command before any serving starts; otherwise this call would
    // not return.
    const auto serve = runCommand({"serve", "--settings", write("bad.json", R"({"colour": 1})")});
    EXPECT_EQ(serve.exitCode, 2);
    EXPECT_NE(serve.err.find("unknown setting \"colour\""), std::string::npos) << serve.err;
    std::filesystem::remove_all(dir);
}

TEST(AdminCli, OpenIdIssuersAndAudiencesPairUpByPosition) {
    // The first issuer belongs to the first audience and the second to the second, so the order in
    // which the options are given matters. The second URL shows that plain http on loopback is
    // accepted.
    ServerConfig config;
    EXPECT_EQ(applyServeSettings({{"oidc-issuer", {"https://a.example", "http://127.0.0.1:9/b"}},
                                  {"oidc-audience", {"game-a", "game-b"}}},
                                 config),
              std::nullopt);
    ASSERT_EQ(config.auth.oidcIssuers.size(), 2u);
    EXPECT_EQ(config.auth.oidcIssuers[0].issuer, "https://a.example");
    EXPECT_EQ(config.auth.oidcIssuers[0].audience, "game-a");
    EXPECT_EQ(config.auth.oidcIssuers[1].issuer, "http://127.0.0.1:9/b");
    EXPECT_EQ(config.auth.oidcIssuers[1].audience, "game-b");

    // Two issuers with one audience, an audience with no issuer, and an issuer that is not a full
    // URL.
    const std::vector<ServeSettingValues> unpaired{
        {{"oidc-issuer", {"https://a.example", "https://b.example"}}, {"oidc-audience", {"game-a"}}},
        {{"oidc-audience", {"game-a"}}},
        {{"oidc-issuer", {"a.example"}}, {"oidc-audience", {"game-a"}}},
    };
    for (const auto& values : unpaired) {
        ServerConfig untouched;
        EXPECT_TRUE(applyServeSettings(values, untouched).has_value());
    }
    // The missing audience has to be noticed before the server starts to listen, or the call would
    // not come back.
    const auto serve = runCommand({"serve", "--oidc-issuer", "https://a.example", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(serve.exitCode, 2);
    EXPECT_NE(serve.err.find("has no --oidc-audience"), std::string::npos) << serve.err;
}

TEST(AdminCli, EveryCommandAnswersHelpWithItsUsage) {
    const std::vector<std::vector<std::string>> commands{
        {"serve"},
        {"catalogue", "add"},
        {"catalogue", "list"},
        {"catalogue", "remove"},
        {"orders", "list"},
        {"orders", "complete"},
        {"orders", "reopen"},
        {"links", "set"},
        {"accounts", "list"},
        {"accounts", "show"},
        {"accounts", "edit"},
        {"accounts", "delete"},
        {"orders", "show"},
        {"audit", "list"},
        {"backup"},
        {"restore"},
    };
    // Copied, not referenced, because `--help` is appended to the words.
    for (auto args : commands) {
        std::string spelled;
        // Gives `orders list `, with a space at the end, so the usage line must go on after the
        // full command name. Commands that need arguments, such as `restore`, are asked without
        // them: help comes before that check.
        for (const auto& word : args) {
            spelled += word + " ";
        }
        args.push_back("--help");
        const auto result = runCommand(args);
        EXPECT_EQ(result.exitCode, 0) << spelled;
        EXPECT_TRUE(result.out.starts_with("usage: purrvale-server " + spelled)) << result.out;
    }
    EXPECT_EQ(runCommand({"--help"}).exitCode, 0);
    // A group of commands without a command of its own answers help as well, whereas `orders`
    // alone is a usage mistake.
    EXPECT_EQ(runCommand({"orders", "--help"}).exitCode, 0);
}

TEST(AdminCli, VersionIsTheBuildsVersion) {
    const auto result = runCommand({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("purrvale-server ") + PURRVALE_VERSION + "\n");
}

TEST(AdminCli, UsageMistakesExitWithTwoAndAReasonAndWhereTheUsageIs) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;  ///< the start of the first line after "purrvale-server: "
        std::string command; ///< whose --help the second line points to
    };
    // The hint names as much of the command as was recognised: `orders delete` points to `orders`.
    // Options ahead of the command are refused, yet the command after them is still found for the
    // hint. The reason `--d` is cut short because it fits both of the options that exclude each
    // other.
    const std::vector<Case> cases{
        {{}, "a command is missing", "purrvale-server"},
        {{"serverless"}, "unknown command serverless", "purrvale-server"},
        {{"--data-dir", "a", "orders", "list"}, "unknown option --data-dir", "purrvale-server orders list"},
        {{"orders"}, "a command is missing", "purrvale-server orders"},
        {{"orders", "delete", "1"}, "unknown command delete", "purrvale-server orders"},
        {{"orders", "complete", "1", "2"}, "unexpected argument 2", "purrvale-server orders complete"},
        {{"catalogue", "add", "--colour", "red"}, "unknown option --colour", "purrvale-server catalogue add"},
        {{"accounts", "list", "--data-dir", "a", "--database", "postgresql://x/y"},
         "--d",
         "purrvale-server accounts list"},
        {{"serve", "--threads"}, "--threads", "purrvale-server serve"},
    };
    for (const auto& [args, reason, command] : cases) {
        const auto result = runCommand(args);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(result.err.starts_with("purrvale-server: " + reason)) << result.err;
        // All that follows the first line break is compared, so the message has exactly two lines.
        const auto hint = result.err.substr(result.err.find('\n') + 1);
        EXPECT_EQ(hint, "Run '" + command + " --help' for usage.\n") << result.err;
    }
    // The command line is in order here and only the kind of database is not supported, hence 1
    // and not 2.
    const auto url = runCommand({"accounts", "list", "--database", "mysql://x/y"});
    EXPECT_EQ(url.exitCode, 1);
}

} // namespace
} // namespace server::test

namespace server::test {
namespace {

TEST_P(AdminCliTest, OrdersShipCancelAndReopenAsTheConsoleDoesWithTheirLedgerRows) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    // The name and the address begin with characters that a spreadsheet reads as the start of a
    // formula, and so does the phone number with its plus sign.
    ASSERT_EQ(orderCatMugDelivered(item, {"=HYPERLINK(\"http://evil\")", "Bern", "+41 31", "@SUM(A1)"}), "1");
    EXPECT_EQ(admin({"orders", "ship", "1"}).exitCode, 2) << "--tracking is needed";
    EXPECT_EQ(admin({"orders", "ship", "1", "--tracking", "LP 1"}).out, "order 1 is shipped\n");
    EXPECT_NE(admin({"orders", "list"}).out.find("\tLP 1\n"), std::string::npos);
    // An order that has been shipped cannot be shipped again, so the second tracking number is
    // turned down with 1.
    const auto again = admin({"orders", "ship", "1", "--tracking", "LP 2"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "purrvale-server: the order's state does not allow that\n");
    EXPECT_EQ(admin({"orders", "cancel", "1", "--reason", "lost"}).out, "order 1 is cancelled\n");
    // The coins follow the state: the order took 5 and left 0, the cancellation gives 5 back, and
    // reopening takes them once more.
    EXPECT_EQ(store().findAccount("1001").value()->coins, 5);
    EXPECT_NE(admin({"accounts", "ledger", "--account", "1001", "--format", "csv"})
                  .out.find(",refund,0,5,,1,Cat Mug\r\n"),
              std::string::npos);
    EXPECT_EQ(admin({"orders", "reopen", "1"}).out, "order 1 is pending\n");
    EXPECT_EQ(store().findAccount("1001").value()->coins, 0);

    // A player's text never reaches a spreadsheet as a formula.
    const auto csv = admin({"orders", "list", "--format", "csv"}).out;
    // An apostrophe goes in front so that a spreadsheet takes the cell as text. The field is then
    // enclosed and its quotes doubled, because it contains quotes itself.
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"http://evil\"\")\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("'@SUM(A1)"), std::string::npos) << csv;
    EXPECT_NE(csv.find("'+41 31"), std::string::npos) << csv;
}

TEST_P(AdminCliTest, CatalogueItemsAreEditedMovedAndStockedInPlace) {
    const auto mug = std::to_string(addItem("Cat Mug", 5));
    const auto hat = std::to_string(addItem("Hat", 7));
    ASSERT_EQ(admin({"catalogue", "edit", mug, "--title", "Big Mug", "--coins", "6"}).exitCode, 0);
    ASSERT_EQ(admin({"catalogue", "move", hat, "1"}).out, "catalogue item #" + hat + " moved to place 1\n");
    // The new place changes only the order of the list: the hat comes first and keeps its higher
    // number. The edit left the mug's picture and price alone, as it did not name them.
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body,
              "[{\"id\":\"" + hat +
                  "\",\"images\":\"cGlj\",\"title\":\"Hat\",\"coins\":\"7\",\"price\":\"$1\"},"
                  "{\"id\":\"" +
                  mug + "\",\"images\":\"cGlj\",\"title\":\"Big Mug\",\"coins\":\"6\",\"price\":\"$1\"}]");
    ASSERT_EQ(admin({"catalogue", "stock", hat, "out"}).exitCode, 0);
    // An item that is out of stock disappears from the game's list but stays in the operator's,
    // marked `out`, so it can be brought back.
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body.find("Hat"), std::string::npos);
    EXPECT_NE(admin({"catalogue", "list"}).out.find(hat + "\t7\t$1\tout\t"), std::string::npos);
    // An edit that changes nothing, the place 0 and an unknown stock word are bad usage, as places
    // count from 1. An item number that does not exist is a failure.
    const std::vector<std::pair<std::vector<std::string>, int>> refused{
        {{"catalogue", "edit", mug}, 2},           {{"catalogue", "edit", "99", "--title", "x"}, 1},
        {{"catalogue", "move", mug, "0"}, 2},      {{"catalogue", "move", "99", "1"}, 1},
        {{"catalogue", "stock", mug, "maybe"}, 2},
    };
    for (const auto& [args, exitCode] : refused) {
        EXPECT_EQ(admin(args).exitCode, exitCode) << ::testing::PrintToString(args);
    }
}

TEST_P(AdminCliTest, ABannedAccountIsUnknownToTheGameUntilUnbanned) {
    registerAccount("1001", "Ann", "ann1");
    EXPECT_EQ(admin({"accounts", "ban", "1001", "--reason", "cheating"}).exitCode, 0);
    // The same answer as for an account that does not exist, so the game has no separate case for
    // a ban.
    EXPECT_EQ(client().post("/LoginData/checkuser.php", {{"fbid", "1001"}}).body, "0");
    EXPECT_NE(admin({"accounts", "list"}).out.find("\tbanned\n"), std::string::npos);
    EXPECT_EQ(admin({"accounts", "unban", "1001"}).exitCode, 0);
    // The account was kept during the ban, and the same id is known again without a new
    // registration.
    EXPECT_EQ(client().post("/LoginData/checkuser.php", {{"fbid", "1001"}}).body, "1");
    EXPECT_EQ(admin({"accounts", "ban", "9999"}).exitCode, 1);
}

} // namespace
} // namespace server::test
