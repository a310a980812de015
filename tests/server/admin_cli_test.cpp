#include "base/base64.h"
#include "base/picture.h"
#include "server/admin/cli.h"
#include "server/admin/demo_catalogue.h"
#include "tests/server/service_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace server::test {
namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

CliResult runCommand(const std::vector<std::string>& args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out, err;
    const int exitCode = runCli(views, out, err);
    return {exitCode, out.str(), err.str()};
}

/// The admin commands run against the same database while the fixture's server serves it.
class AdminCliTest : public ServiceTest {
protected:
    CliResult admin(std::vector<std::string> args) {
        const auto& config = scratch().config();
        if (config.databaseUrl.empty()) {
            args.insert(args.end(), {"--data-dir", config.dataDir});
        } else {
            args.insert(args.end(), {"--database", config.databaseUrl});
        }
        return runCommand(args);
    }

    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = (scratch().tempDir() / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::vector<std::uint8_t> smallPng() {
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
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body,
              "[{\"id\":\"1\",\"images\":\"" + base::encodeBase64(png) +
                  "\",\"title\":\"Cat Mug\",\"coins\":\"5\",\"price\":\"$9.99\"},"
                  "{\"id\":\"2\",\"title\":\"Zoë's Hat\",\"coins\":\"12\",\"price\":\"€5\"}]");
    const auto listed = admin({"catalogue", "list"});
    EXPECT_NE(listed.out.find("#1\t5 coins\t$9.99\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Zoë's Hat"), std::string::npos) << listed.out;

    EXPECT_EQ(admin({"catalogue", "remove", "1"}).exitCode, 0);
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body,
              "[{\"id\":\"2\",\"title\":\"Zoë's Hat\",\"coins\":\"12\",\"price\":\"€5\"}]");
    const auto again = admin({"catalogue", "remove", "1"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "purrvale-server: no catalogue item has that number\n");
}

TEST_P(AdminCliTest, CatalogueAddRefusesBadInput) {
    const auto text = writeFile("notes.txt", {'h', 'i'});
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{"catalogue", "add", "--title", "T", "--coins", "5"}, 1},
        {{"catalogue", "add", "--title", "T", "--coins", "0", "--price", "p"}, 1},
        {{"catalogue", "add", "--title", "T", "--coins", "5x", "--price", "p"}, 1},
        {{"catalogue", "add", "--title", "", "--coins", "5", "--price", "p"}, 1},
        {{"catalogue", "add", "--title", "bad\xC3\x28", "--coins", "5", "--price", "p"}, 1},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--picture", text}, 1},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--picture", text + ".missing"},
         1},
        {{"catalogue", "add", "--title", "T", "--coins", "5", "--price", "p", "--colour", "red"}, 2},
        {{"catalogue", "add", "--title"}, 2},
        {{"catalogue", "remove"}, 2},
        {{"catalogue", "remove", "first"}, 1},
    };
    for (const auto& [args, exitCode] : cases) {
        const auto result = admin(args);
        EXPECT_EQ(result.exitCode, exitCode) << ::testing::PrintToString(args);
        EXPECT_FALSE(result.err.empty()) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(client().get("/LoginData/SelectData.php").body, "[]");
}

TEST_P(AdminCliTest, OrdersAreListedWithDeliveryAndCanBeCompletedAndReopened) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = std::to_string(addItem("Cat Mug", 5));
    ASSERT_EQ(client()
                  .post("/LoginData/InsertBuyerOrderOnlineDelivery.php", {{"buyerfbid", "1001"},
                                                                          {"buyerreferencecode", "ann1"},
                                                                          {"buyitemid", item},
                                                                          {"buyitemtitle", "Cat Mug"},
                                                                          {"itemcost", "5"},
                                                                          {"UserName", "Ann Example"},
                                                                          {"UserCity", "Bern"},
                                                                          {"UserPhone", "+41 31 000 00 00"},
                                                                          {"UserAddress", "Gasse 1"}})
                  .body,
              "1");
    const auto listed = admin({"orders", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("#1\tpending\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("deliver to: Ann Example, Gasse 1, Bern, phone +41 31 000 00 00"),
              std::string::npos)
        << listed.out;

    const auto ordersOfAnn = [&] {
        return client().post("/LoginData/GetBuyerOrder.php", {{"fbid", "1001"}}).body;
    };
    EXPECT_EQ(admin({"orders", "complete", "1"}).out, "order #1 is complete\n");
    EXPECT_EQ(ordersOfAnn(), "[{\"buyitemid\":\"" + item + "\",\"confirmation\":\"1\"}]");
    EXPECT_EQ(admin({"orders", "reopen", "1"}).out, "order #1 is pending\n");
    EXPECT_EQ(ordersOfAnn(), "[{\"buyitemid\":\"" + item + "\",\"confirmation\":\"0\"}]");
    EXPECT_EQ(admin({"orders", "complete", "2"}).exitCode, 1);
    EXPECT_EQ(admin({"orders", "complete", "-1"}).exitCode, 1);
}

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
    EXPECT_EQ(admin({"links", "set", "--contact", "a|b"}).exitCode, 1);
    EXPECT_EQ(admin({"links", "set", "--app-id", "a\nb"}).exitCode, 1);
    EXPECT_EQ(admin({"links", "set"}).exitCode, 1);
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").body,
              "1|https://example.org/help|accounts|unit/1");
}

TEST_P(AdminCliTest, AccountsAreListedAndShown) {
    registerAccount("1001", "Ann", "ann1");
    registerAccount("1002", "Bob", "bob2");
    ASSERT_EQ(store().bindReferral("bob2", "ann1").value(), Refusal::none);
    const auto listed = admin({"accounts", "list"});
    EXPECT_EQ(listed.out, "#1\t1001\tAnn\t0 coins\tlevel 1\tcode ann1\tbound 0\n"
                          "#2\t1002\tBob\t0 coins\tlevel 1\tcode bob2\tbound ann1\n");
    const auto shown = admin({"accounts", "show", "1"});
    EXPECT_NE(shown.out.find("referral code:  ann1\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("friends:        1\n"), std::string::npos) << shown.out;
    EXPECT_EQ(admin({"accounts", "show", "3"}).exitCode, 1);
}

TEST_P(AdminCliTest, DemoCatalogueIsSeededOnceWithReadablePictures) {
    auto seeded = seedDemoCatalogue(store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().message;
    EXPECT_GE(*seeded, 5);
    auto again = seedDemoCatalogue(store());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0);
    const auto items = store().catalogue();
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(static_cast<int>(items->size()), *seeded);
    for (const auto& item : *items) {
        ASSERT_TRUE(item.picture.has_value()) << item.title;
        auto bytes = base::decodeBase64(*item.picture);
        ASSERT_TRUE(bytes.ok()) << item.title;
        auto picture = base::decodePicture(*bytes);
        ASSERT_TRUE(picture.ok()) << item.title;
        EXPECT_GT(picture->width, 0);
        EXPECT_GE(item.coins, 1);
    }
}

PURRVALE_ALL_BACKENDS(AdminCliTest);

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
    };
    for (auto args : commands) {
        std::string spelled;
        for (const auto& word : args) {
            spelled += word + " ";
        }
        args.push_back("--help");
        const auto result = runCommand(args);
        EXPECT_EQ(result.exitCode, 0) << spelled;
        EXPECT_TRUE(result.out.starts_with("usage: purrvale-server " + spelled)) << result.out;
    }
    EXPECT_EQ(runCommand({"--help"}).exitCode, 0);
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
        const auto hint = result.err.substr(result.err.find('\n') + 1);
        EXPECT_EQ(hint, "Run '" + command + " --help' for usage.\n") << result.err;
    }
    const auto url = runCommand({"accounts", "list", "--database", "mysql://x/y"});
    EXPECT_EQ(url.exitCode, 1);
}

} // namespace
} // namespace server::test
