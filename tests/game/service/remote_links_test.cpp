/*
 * Checks what the game takes from the links reply, a text split at "|" whose positions hold the
 * version state, contact link, app id and ad unit id. A test serves replies from a loopback
 * service, starts a game against it and waits for it to settle. It then looks at where the values
 * end up: the link component's data, the version text on the spawner, the stored ad unit id and
 * the links the browser was told to open.
 */
#include "game/ads/admob_reward.h"
#include "game/board/cat_spawner.h"
#include "game/service/remote_links.h"
#include "game/state/pref_keys.h"
#include "tests/game/service/service_session.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace game::test {
namespace {

using engine::test::ServerReply;

CheckAdsRemoved& linksOf(ServiceGame& game) {
    return *game.session().world().findObjectOfType<CheckAdsRemoved>(true);
}
Cat& spawnerOf(ServiceGame& game) {
    return *game.session().world().findObjectOfType<Cat>(true);
}
constexpr const char* linksPath = "/LoginData/SelectNewURLs.php";

// Counts GETs of the links path alone, since the game sends the same service other requests while
// it starts. Each comparison adds 0 or 1.
std::size_t linkRequests(const ScriptedService& service) {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
        count += request.target == "/LoginData/SelectNewURLs.php" && request.method == "GET";
    }
    return count;
}

TEST(RemoteLinks, RepliesAreTakenByPosition) {
    struct Case {
        const char* what;
        ServerReply reply;
        // The last two stand the other way round than in the reply: "1|c|a|d" has the app id third
        // and the ad unit id fourth, so the row lists "d" before "a".
        URLData expected;  // newApkLink, contactLink, adID, appID
        const char* apk;   // ChecknewApk afterwards; it was "before" when the replies came
        const char* admob; // stored "AdmobId", or nullptr for none
    };
    // The rows fall into three groups. With four fields or more, everything is taken, empty fields
    // included, and a fifth is ignored. With fewer, the link data takes what is there, but the
    // version text and the stored id stay untouched. A failed request leaves the link data empty
    // and sets the version text to "0".
    const Case cases[] = {
        {"four fields", {200, "1|c|a|d"}, {"1", "c", "d", "a"}, "1", "d"},
        {"five fields", {200, "1|c|a|d|e"}, {"1", "c", "d", "a"}, "1", "d"},
        {"a newer build",
         {200, "https://example.com/new.apk|c|a|d"},
         {"https://example.com/new.apk", "c", "d", "a"},
         "https://example.com/new.apk",
         "d"},
        {"version state 0", {200, "0|c|a|d"}, {"0", "c", "d", "a"}, "0", "d"},
        {"empty fields", {200, "1|||"}, {"1", "", "", ""}, "1", ""},
        {"two fields", {200, "1|c"}, {"1", "c", "", ""}, "before", nullptr},
        {"1 and a line break", {200, "1\n"}, {"1\n", "", "", ""}, "before", nullptr},
        {"an error page with status 500", {500, "1|c|a|d"}, {}, "0", nullptr},
        {"a connection closed mid-reply",
         {200, "1|c|a|d", ServerReply::Kind::CloseMidReply},
         {},
         "0",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService service(linksPath, {c.reply});
        TempFolder dir;
        base::Log::clear();
        ServiceGame game(dir.path(), service.baseUrl());
        game.session().run("frames 1");
        // The frame above creates the spawner, and the marker is set before settling lets the
        // replies in. If "before" is still there at the end, the reply did not write the version
        // text.
        spawnerOf(game).ChecknewApk = "before";
        ASSERT_TRUE(game.settle());
        EXPECT_EQ(linkRequests(service), 2u) << "the first activation asks twice";
        const URLData& got = linksOf(game).urlData;
        EXPECT_EQ(got.newApkLink, c.expected.newApkLink);
        EXPECT_EQ(got.contactLink, c.expected.contactLink);
        EXPECT_EQ(got.appID, c.expected.appID);
        EXPECT_EQ(got.adID, c.expected.adID);
        EXPECT_EQ(spawnerOf(game).ChecknewApk, c.apk);
        engine::Preferences& prefs = game.session().prefs();
        EXPECT_EQ(prefs.has(prefkey::AdmobId), c.admob != nullptr);
        if (c.admob != nullptr) {
            EXPECT_EQ(prefs.getString(prefkey::AdmobId), c.admob);
        }
        // The shop says "Poor Internet Connection" too when its catalogue fails: look for the links'
        // own failure line.
        const auto linksFailed = [] {
            const auto lines = base::Log::recent();
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                // Lines that go on with "the reply has" carry the same prefix but are left out, so
                // they do not count as a failed request.
                return line.starts_with("remote links: ") && !line.starts_with("remote links: the reply has");
            });
        };
        // True for just the status 500 and the cut-off reply. The "version state 0" row also ends
        // with "0", but its body starts with "0", so the body has to be compared as well. The
        // string_view makes the first comparison one of text and not of pointers.
        EXPECT_EQ(linksFailed(), std::string_view(c.apk) == "0" && c.reply.body == "1|c|a|d");
    }
}

TEST(RemoteLinks, EveryReEnablingAsksAgainAndAFailureAfterASuccessKeepsAllButTheVersionState) {
    // The first activation uses up both good replies, which leaves the 500 for the re-enabling
    // below.
    ScriptedService service(linksPath, {{200, "1|c|a|d"}, {200, "1|c|a|d"}, {500, ""}});
    TempFolder dir;
    ServiceGame game(dir.path(), service.baseUrl());
    ASSERT_TRUE(game.settle());
    ASSERT_EQ(spawnerOf(game).ChecknewApk, "1");
    engine::GameObject& holder = linksOf(game).object();
    holder.setActive(false);
    holder.setActive(true);
    ASSERT_TRUE(game.settle());
    EXPECT_EQ(linkRequests(service), 3u);
    EXPECT_EQ(spawnerOf(game).ChecknewApk, "0");
    // The failed third request overwrote the version state alone; the contact link and the stored
    // ad unit id are still those of the second reply.
    EXPECT_EQ(linksOf(game).urlData.contactLink, "c");
    EXPECT_EQ(game.session().prefs().getString(prefkey::AdmobId), "d");
}

TEST(RemoteLinks, TheOperatorsLinksFromTheRealServiceReachTheOffersAndTheContactControl) {
    RealService service;
    // The operator's values are given in the order of the reply's fields, so "unit-42" is the ad
    // unit id and "app-7" the app id.
    ASSERT_TRUE(service.store().setLinks({"1", "https://purrvale.example/contact", "app-7", "unit-42"}).ok());
    TempFolder dir;
    ServiceGame game(dir.path(), service.baseUrl());
    ASSERT_TRUE(game.settle());
    EXPECT_EQ(spawnerOf(game).ChecknewApk, "1");
    EXPECT_EQ(game.session().prefs().getString(prefkey::AdmobId), "unit-42");
    game.session().run("control CheckAdsRemoved.ContactLinkOpen");
    EXPECT_EQ(game.browser->opened, std::vector<std::string>{"https://purrvale.example/contact"});
}

// The real service names no ad unit until its operator sets one, and says so with an empty field.
TEST(RemoteLinks, AnEmptyAdUnitIdFromTheServiceNeverReplacesTheConfiguredOne) {
    RealService service;
    TempFolder dir;
    // Both runs share one directory. The second starts with whatever the first one stored, so an
    // empty id from storage is tried as well as one fresh from the reply.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("game scene " + std::to_string(run));
        // Without this, the ad line logged by the first run would satisfy the check in the second.
        base::Log::clear();
        ServiceGame game(dir.path(), service.baseUrl(), sceneindex::start);
        game.session().run("frames 2\nclick BGSound/fbPanel/LoginBox/SkipButton\nclick "
                           "BGSound/skippPanel/ConfirmButton");
        engine::World& world = game.session().world();
        // The session opened on the start scene, so the ad object is awaited here; it is
        // dereferenced further down.
        ASSERT_TRUE(game.runUntil([&] { return world.findObjectOfType<AdmobReward>() != nullptr; }));
        game.session().run("wait 5.5");
        ASSERT_TRUE(game.settle());
        EXPECT_EQ(world.findObjectOfType<AdmobReward>()->adUnitId, "test-rewarded-ad-unit");
        EXPECT_TRUE(logHas("loading a rewarded ad for test-rewarded-ad-unit"));
        EXPECT_EQ(game.session().prefs().getString(prefkey::AdmobId), "");
        game.session().quit();
    }
}

TEST(ContactLinkOpen, OpensOnlyHttpAndHttpsLinksAndNothingBeforeALink) {
    struct Case {
        const char* reply;
        bool opened;
    };
    const Case cases[] = {
        {"1|https://purrvale.example/contact|a|d", true},
        {"1|HTTP://purrvale.example/contact|a|d", true},
        {"1|javascript:alert(1)|a|d", false},
        {"1|file:///etc/passwd|a|d", false},
        {"1|mailto:help@purrvale.example|a|d", false},
        {"1||a|d", false},
        {"1", false}, // no contact link yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedService service(linksPath, {{200, c.reply}});
        TempFolder dir;
        ServiceGame game(dir.path(), service.baseUrl());
        ASSERT_TRUE(game.settle());
        game.session().run("control CheckAdsRemoved.ContactLinkOpen");
        EXPECT_EQ(game.browser->opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(game.browser->opened.front(), linksOf(game).urlData.contactLink);
        }
    }
}

} // namespace
} // namespace game::test
