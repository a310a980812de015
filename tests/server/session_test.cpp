// Sessions and strict mode: who may read or change an account, over a real loopback server.
#include "base/signed_token.h"
#include "tests/server/service_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace server::test {
namespace {

using base::SigningKey;
using base::signToken;
using base::unixSeconds;

// Two different keys, so that a token signed for one purpose fails under the other; the tests sign
// with the wrong one on purpose.
const SigningKey sessionKey{"session-key-for-tests-0123456789abcdef"};
const SigningKey standInKey{"stand-in-key-for-tests-0123456789abcdef"};

// Makes a token directly, without asking a server. A negative fromNow gives one that has already
// expired: -5 seconds puts the expiry five seconds in the past.
std::string signedFor(std::string_view kind, const std::string& account, std::chrono::seconds fromNow,
                      const SigningKey& key) {
    return signToken({std::string(kind), account, unixSeconds(std::chrono::system_clock::now() + fromNow)},
                     key);
}

std::string sessionFor(const std::string& account, std::chrono::seconds fromNow = std::chrono::hours(1)) {
    return signedFor("session", account, fromNow, sessionKey);
}

/// A multipart POST with an Authorization header when `session` is not empty.
std::string postWithSession(const std::string& path, const Fields& fields, const std::string& session) {
    const auto body = TestClient::multipartBody(fields);
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + TestClient::multipartContentType() +
           "\r\n" + (session.empty() ? "" : "Authorization: Bearer " + session + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// A strict server; the tests start an open one beside it on the same database where they need one.
class SessionTest : public ServiceTest {
protected:
    // ServiceTest::SetUp calls this virtual function, so the fixture's own server is strict from
    // the start.
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.auth.mode = AuthMode::strict;
        config.auth.sessionKey = sessionKey;
        config.auth.standInKey = standInKey;
        return config;
    }

    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The calls below rely on these pairs of id and code; 1003 and cy3 stay free so that
        // InsertData can register them.
        registerAccount("1001", "Ann", "ann1");
        registerAccount("1002", "Bob", "bob2");
        m_item = std::to_string(addItem("Cat Mug", 5));
    }

    // Starts another server on the fixture's database, with its own store and the same keys,
    // differing only in mode. The caller owns it and must let it end before TearDown removes the
    // scratch data, as a local of the test does.
    std::unique_ptr<GameServer> startServer(AuthMode mode) {
        auto config = serverConfig();
        config.auth.mode = mode;
        auto store = openStore(scratch().config());
        EXPECT_TRUE(store.ok());
        auto server = GameServer::start(config, std::move(*store));
        EXPECT_TRUE(server.ok()) << server.error().message;
        return std::move(*server);
    }

    /// Every row the calls could change.
    std::string everything() {
        // Accounts go in field by field, since a call may change one in place; orders, audit rows
        // and ledger rows go in as counts, which show a row added.
        std::string all;
        const auto accounts = store().accounts();
        for (const auto& a : accounts.value()) {
            all += a.accountId + "|" + a.name + "|" + std::to_string(a.coins) + "|" +
                   std::to_string(a.level) + "|" + a.boundCode + "\n";
        }
        all += std::to_string(store().orders().value().size()) + " orders, ";
        all += std::to_string(store().auditLog({}).value().size()) + " audit rows, ";
        // Each statement of a held write carries the hold, the ledger's too.
        all += std::to_string(store().coinLedger(std::nullopt).value().size()) + " ledger rows";
        return all;
    }

    std::string m_item;
};

/// One account endpoint's call, made for `account`.
struct AccountCall {
    std::string path;
    // The id whose session the call needs. Some calls name the account only by its code
    // (UpdateData sends ann1), so the server has to get from there to 1001 before it can compare
    // the session.
    std::string account;
    Fields fields;
};

std::vector<AccountCall> accountCalls(const std::string& item) {
    const Fields order{{"buyerfbid", "1001"},
                       {"buyerreferencecode", "ann1"},
                       {"buyitemid", item},
                       {"buyitemtitle", "Cat Mug"},
                       {"itemcost", "5"}};
    Fields delivery = order;
    delivery.insert(
        delivery.end(),
        {{"UserName", "Ann"}, {"UserCity", "Bern"}, {"UserPhone", "1"}, {"UserAddress", "Gasse 1"}});
    // The order matters when the calls are served: UpdateData sets the coins to 99999, then the
    // bind adds the referral bonus and the two orders take 5 each. An update placed later would
    // overwrite those changes. The session for 1003 is used before that account exists, because
    // InsertData is what creates it.
    return {
        {"/LoginData/checkuser.php", "1001", {{"fbid", "1001"}}},
        {"/LoginData/InsertData.php",
         "1003",
         {{"fbid", "1003"}, {"name", "Cy"}, {"userimage", "aW1n"}, {"referencecode", "cy3"}}},
        {"/LoginData/SelectUserData.php", "1001", {{"repeatuserid", "1001"}}},
        {"/LoginData/UpdateData.php",
         "1001",
         {{"referencecode", "ann1"}, {"updatecoins", "99999"}, {"updatelevel", "9"}}},
        {"/LoginData/referencebind.php", "1001", {{"referencebind", "bob2"}, {"userreference", "ann1"}}},
        {"/LoginData/GetBuyerOrder.php", "1001", {{"fbid", "1001"}}},
        {"/LoginData/InsertBuyerOrder.php", "1001", order},
        {"/LoginData/InsertBuyerOrderOnlineDelivery.php", "1001", delivery},
        {"/Purrvale%20DataBase%20Manager/GetFriend.php", "1001", {{"referenceid", "ann1"}}},
    };
}

// Sends nine calls with six unfit sessions each and compares the store before and after, then
// sends the same calls with the right session. The second pass shows that the refusals came from
// the session and not from the fields, which are the same both times.
TEST_P(SessionTest, EveryAccountCallIsHeldToItsAccountsSession) {
    auto open = startServer(AuthMode::open);
    TestClient openClient(open->port());
    struct SessionCase {
        std::string what;
        std::function<std::string(const std::string& account)> session;
        bool strictServes;
        bool openServes;
    };
    const std::vector<SessionCase> refusedSomewhere{
        {"no session", [](const std::string&) { return std::string(); }, false, true},
        {"expired", [](const std::string& a) { return sessionFor(a, std::chrono::seconds(-1)); }, false,
         false},
        {"forged signature",
         [](const std::string& a) {
             auto token = sessionFor(a);
             // The replacement has to differ from the character it replaces: a token ending in 0
             // gets 1, and any other ending gets 0.
             token.back() = token.back() == '0' ? '1' : '0';
             return token;
         },
         false, false},
        {"signed with another key",
         [](const std::string& a) { return signedFor("session", a, std::chrono::hours(1), standInKey); },
         false, false},
        {"a provider token, not a session",
         [](const std::string& a) { return signedFor("standin", a, std::chrono::hours(1), standInKey); },
         false, false},
        {"another account's session",
         [](const std::string& a) { return sessionFor(a == "1001" ? "1002" : "1001"); }, false, false},
    };
    const auto before = everything();
    for (const auto& call : accountCalls(m_item)) {
        for (const auto& c : refusedSomewhere) {
            const auto request = postWithSession(call.path, call.fields, c.session(call.account));
            TestClient strictClient(gameServer().port());
            const auto strict = strictClient.sendRaw(request);
            EXPECT_EQ(strict.status, 401u) << call.path << ", strict: " << c.what;
            // Open mode forgives a missing session but not a bad one. The request without a
            // session is not sent there, because it would be served and could change the store
            // before the comparison.
            if (!c.openServes) {
                TestClient fresh(open->port());
                EXPECT_EQ(fresh.sendRaw(request).status, 401u) << call.path << ", open: " << c.what;
            }
        }
    }
    // Both servers work on one database, so this also catches a write that either of them made
    // before answering 401.
    EXPECT_EQ(everything(), before) << "a refused call changed the store";

    for (const auto& call : accountCalls(m_item)) {
        TestClient strictClient(gameServer().port());
        const auto served =
            strictClient.sendRaw(postWithSession(call.path, call.fields, sessionFor(call.account)));
        EXPECT_EQ(served.status, 200u) << call.path << ": " << served.body;
    }
    // The report, the referral bonus, and two orders of 5.
    EXPECT_EQ(store().findAccount("1001").value()->coins, 99999 + referralBonus - 10);
    EXPECT_EQ(store().findAccount("1003").value()->name, "Cy");
    const auto audit = store().auditLog({"1001", std::nullopt}).value();
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.front().actor, "session 1001");
    // The open server still serves the session-less client of old.
    EXPECT_EQ(openClient.post("/LoginData/SelectUserData.php", {{"repeatuserid", "1002"}}).body,
              "2|1002|Bob|0|1|aW1n|bob2|0");
    // Calls on no account need no session.
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").status, 200u);
    EXPECT_EQ(client().get("/LoginData/SelectData.php").status, 200u);
}

TEST_P(SessionTest, AProviderTokenIsTradedForASessionThatExpires) {
    const auto trade = [&](const std::string& token) {
        return client().post("/auth/session", {{"token", token}});
    };
    // The provider token lasts five minutes, so the expiry near 24 hours below cannot have been
    // copied from it.
    const auto reply = trade(signedFor("standin", "1001", std::chrono::minutes(5), standInKey));
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    const auto json = nlohmann::json::parse(reply.body);
    const auto session = json.at("session").get<std::string>();
    const auto expires = json.at("expires").get<std::int64_t>();
    // The clock is read after the reply, so a session of 24 hours has no more than that left. The
    // bounds accept a remainder above 82800 and up to 86401 seconds, which leaves room for a slow
    // run.
    const auto now = unixSeconds(std::chrono::system_clock::now());
    EXPECT_GT(expires, now + 23 * 3600);
    EXPECT_LE(expires, now + 24 * 3600 + 1);
    TestClient withSession(gameServer().port());
    EXPECT_EQ(
        withSession.sendRaw(postWithSession("/LoginData/checkuser.php", {{"fbid", "1001"}}, session)).body,
        "1");

    // The session obtained above is among these, so holding one is not enough to get a fresh one.
    const std::vector<std::pair<std::string, Fields>> refused{
        {"expired provider token",
         {{"token", signedFor("standin", "1001", std::chrono::seconds(-5), standInKey)}}},
        {"signed with the session key",
         {{"token", signedFor("standin", "1001", std::chrono::minutes(5), sessionKey)}}},
        {"a session, not a provider token", {{"token", session}}},
        {"garbage", {{"token", "standin.zz.1.00"}}},
    };
    for (const auto& [what, fields] : refused) {
        EXPECT_EQ(client().post("/auth/session", fields).status, 401u) << what;
    }
    // A form without a token field is a bad request, unlike a token that is present and refused.
    EXPECT_EQ(client().post("/auth/session", {{"other", "x"}}).status, 400u);
}

TEST_P(SessionTest, WritesBeyondTheRateOfAnAccountGet429) {
    // Keeps the fixture's other settings but opens the mode, so that the writes need no session
    // and the rate is what refuses them.
    auto config = serverConfig();
    config.auth.mode = AuthMode::open;
    config.auth.writesPerAccount = 0.001; // one write, then none for a long while
    auto store = openStore(scratch().config());
    ASSERT_TRUE(store.ok());
    auto limited = GameServer::start(config, std::move(*store));
    ASSERT_TRUE(limited.ok());
    TestClient limitedClient((*limited)->port());
    const auto update = [&](const std::string& code) {
        return limitedClient.post("/LoginData/UpdateData.php",
                                  {{"referencecode", code}, {"updatecoins", "5"}, {"updatelevel", "1"}});
    };
    EXPECT_EQ(update("ann1").body, "1");
    const auto refused = update("ann1");
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.retryAfter, "1");
    EXPECT_EQ(update("bob2").body, "1") << "another account has its own allowance";
    // Registering counts as the first write of account 3003, named by its id. The update after it
    // names the same account by the code cy3; if the limit went by the text sent, that update
    // would have a fresh allowance and be served.
    const auto registered = limitedClient.post(
        "/LoginData/InsertData.php",
        {{"fbid", "3003"}, {"name", "Cy"}, {"userimage", "aW1n"}, {"referencecode", "cy3"}});
    EXPECT_EQ(registered.body, "1");
    EXPECT_EQ(update("cy3").status, 429u) << "writes naming the account's id and its code count together";
    // Ann's allowance is already used up here, so a limit on reads would show as 429.
    EXPECT_EQ(limitedClient.post("/LoginData/SelectUserData.php", {{"repeatuserid", "1001"}}).status, 200u)
        << "reads are not limited";
}

// Gives each TEST_P above one run per back end, with names such as
// Backends/SessionTest.WritesBeyondTheRateOfAnAccountGet429/Sqlite.
PURRVALE_ALL_BACKENDS(SessionTest);

// A plain test on SQLite, so it runs without a PostgreSQL server. It builds its own ServerConfig
// because the fixture's carries keys: without them the server starts but the endpoint is absent,
// giving 404 instead of 401.
TEST(Sessions, AServiceWithoutKeysHasNoSessionEndpoint) {
    std::string whyNot;
    auto scratch = ScratchStore::create(Backend::sqlite, whyNot);
    ASSERT_TRUE(scratch) << whyNot;
    ServerConfig config;
    config.port = 0;
    auto store = openStore(scratch->config());
    ASSERT_TRUE(store.ok());
    auto server = GameServer::start(config, std::move(*store));
    ASSERT_TRUE(server.ok());
    TestClient client((*server)->port());
    EXPECT_EQ(client.post("/auth/session", {{"token", "x"}}).status, 404u) << "a client carries on without";

    config.auth.mode = AuthMode::strict;
    // The first store was moved into the running server, so the second start needs one of its own.
    auto strictStore = openStore(scratch->config());
    ASSERT_TRUE(strictStore.ok());
    EXPECT_FALSE(GameServer::start(config, std::move(*strictStore)).ok()) << "strict needs its keys";
}

} // namespace
} // namespace server::test
