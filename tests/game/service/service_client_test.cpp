/*
 * Checks the game's HTTP service client against loopback servers: which path and fields an
 * endpoint sends, which replies count as failures, and how a session is obtained, attached,
 * renewed and dropped. Requests advance only while something polls the HTTP client, so each test
 * starts a call, polls until it is done or a deadline passes, and then compares what the server
 * recorded. The servers fill their records inside the request handler, under a mutex, and hand out
 * copies. The later tests add a world whose frames do the polling, and a social login that lets
 * the client ask for a session.
 */
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/service/service_client.h"
#include "platform/social_stand_in.h"
#include "tests/engine/net/form_sections.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace game {
namespace {

using engine::test::formSections;
using engine::test::LoopbackHttpServer;
using engine::test::ReceivedRequest;
using engine::test::ServerReply;
using Sections = std::vector<std::pair<std::string, std::string>>;

/// A loopback game service that answers `reply` and keeps every request it read.
class RecordingService {
public:
    // The reply is captured by value, so the argument may be a temporary; the same reply goes to
    // every request.
    explicit RecordingService(ServerReply reply = {200, "1"})
        : m_server([this, reply](const ReceivedRequest& request) {
              std::lock_guard lock(m_mutex);
              m_requests.push_back(request);
              return reply;
          }) {}

    std::string baseUrl() const { return m_server.url(""); }
    ReceivedRequest last() const {
        std::lock_guard lock(m_mutex);
        // An empty request stands for "nothing arrived", which lets a test prove that a server was
        // not called by expecting an empty target.
        return m_requests.empty() ? ReceivedRequest{} : m_requests.back();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
    // Declared after the mutex and the list because its handler uses both: they must exist before
    // it serves and outlive it.
    LoopbackHttpServer m_server;
};

void finish(engine::HttpClient& http, const ServiceCall& request) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed. On a
    // timeout the ASSERT leaves this function but not its caller, which goes on with an unfinished
    // request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request.done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "request did not finish";
        http.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class ServiceClientTest : public ::testing::Test {
protected:
    /// Sends one request and returns what the service read.
    template <typename Start> ReceivedRequest sent(Start start) {
        const auto request = start(client);
        finish(http, *request);
        // The message is evaluated only if the check fails, which is when there is a failure text
        // to dereference.
        EXPECT_FALSE(requestFailure(*request)) << *requestFailure(*request);
        // The server stores a request before it answers, so once the client has its reply the
        // request is sure to be in the list.
        return service.last();
    }

    // The order of these three matters: the client's address is taken from the running service,
    // and it keeps using the HTTP client passed to it.
    RecordingService service;
    engine::HttpClient http;
    ServiceClient client{http, ServiceAddress::atBase(service.baseUrl())};
};

/// The numbered values "v0", "v1", … of an endpoint's fields.
template <std::size_t N> std::array<std::string, N> numberedValues() {
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        // The values differ from one another, so two swapped fields show up as a mismatch.
        values[i] = "v" + std::to_string(i);
    }
    return values;
}

TEST_F(ServiceClientTest, EveryPostSendsItsFieldsAsSectionsInOrderToBasePlusPath) {
    // N is deduced from the endpoint, so the number of values follows its number of fields without
    // being written in the table.
    const auto post = [&]<std::size_t N>(const PostEndpoint<N>& endpoint) {
        return sent([&](ServiceClient& c) { return c.post(endpoint, numberedValues<N>()); });
    };
    struct Expected {
        ReceivedRequest seen;
        std::string_view path;
        std::vector<std::string> fields;
    };
    // The rows are initialised from top to bottom, and each call of post sends its request and
    // waits for it. The last request on the server is therefore the one that belongs to the row.
    const Expected posts[] = {
        {post(endpoint::checkUser), "/LoginData/checkuser.php", {"fbid"}},
        {post(endpoint::insertData),
         "/LoginData/InsertData.php",
         {"fbid", "name", "userimage", "referencecode"}},
        {post(endpoint::selectUserData), "/LoginData/SelectUserData.php", {"repeatuserid"}},
        {post(endpoint::updateData),
         "/LoginData/UpdateData.php",
         {"referencecode", "updatecoins", "updatelevel"}},
        {post(endpoint::referenceBind), "/LoginData/referencebind.php", {"referencebind", "userreference"}},
        {post(endpoint::getBuyerOrder), "/LoginData/GetBuyerOrder.php", {"fbid"}},
        {post(endpoint::insertBuyerOrder),
         "/LoginData/InsertBuyerOrder.php",
         {"buyerfbid", "buyerreferencecode", "buyitemid", "buyitemtitle", "itemcost"}},
        {post(endpoint::insertBuyerOrderOnlineDelivery),
         "/LoginData/InsertBuyerOrderOnlineDelivery.php",
         {"buyerfbid", "buyerreferencecode", "buyitemid", "buyitemtitle", "itemcost", "UserName", "UserCity",
          "UserPhone", "UserAddress"}},
        {post(endpoint::getFriend), "/Purrvale%20DataBase%20Manager/GetFriend.php", {"referenceid"}},
    };
    for (const Expected& e : posts) {
        SCOPED_TRACE(std::string(e.path));
        EXPECT_EQ(e.seen.method, "POST");
        EXPECT_EQ(e.seen.target, e.path);
        Sections expected;
        for (std::size_t i = 0; i < e.fields.size(); ++i) {
            // The value carries the field's index, so both the order and the pairing are checked:
            // UserAddress, the ninth field of the longest form, must hold "v8".
            expected.emplace_back(e.fields[i], "v" + std::to_string(i));
        }
        EXPECT_EQ(formSections(e.seen), expected);
    }
}

TEST_F(ServiceClientTest, PostValuesArriveExactly) {
    // Each value tests the form encoding in its own way: plain digits, quotes and multi-byte
    // characters, 65536 characters in one section, and an empty text that must still be sent as a
    // section.
    const std::array<std::string, 4> values{"10001", "Zoë \"Ñandú\" 猫", std::string(64 * 1024, 'A'), ""};
    const ReceivedRequest seen = sent([&](ServiceClient& c) { return c.post(endpoint::insertData, values); });
    EXPECT_EQ(formSections(seen), (Sections{{"fbid", values[0]},
                                            {"name", values[1]},
                                            {"userimage", values[2]},
                                            {"referencecode", values[3]}}));
}

TEST_F(ServiceClientTest, GetsCarryNoQueryAndNoBody) {
    for (const GetEndpoint& get : {endpoint::selectData, endpoint::selectNewUrls}) {
        const ReceivedRequest seen = sent([&](ServiceClient& c) { return c.get(get); });
        EXPECT_EQ(seen.method, "GET");
        // The target is the whole request target, so a query added to the path would make this
        // differ.
        EXPECT_EQ(seen.target, get.path);
        EXPECT_EQ(seen.body, "");
        EXPECT_EQ(seen.contentType, "");
    }
    EXPECT_EQ(endpoint::selectData.path, "/LoginData/SelectData.php");
    EXPECT_EQ(endpoint::selectNewUrls.path, "/LoginData/SelectNewURLs.php");
}

TEST(ServiceAddress, FriendsEndpointDefaultsUnderTheBaseAndCanLieElsewhere) {
    EXPECT_EQ(ServiceAddress::atBase("https://game.example").friendsUrl,
              "https://game.example/Purrvale%20DataBase%20Manager/GetFriend.php");

    RecordingService base;
    RecordingService friends;
    engine::HttpClient http;
    // The second address is used whole, with no endpoint path added to it, unlike the base address
    // before it.
    ServiceClient client(http, {base.baseUrl(), friends.baseUrl() + "/friends/list.php"});
    const auto request = client.post(endpoint::getFriend, {"alice42"});
    finish(http, *request);
    EXPECT_EQ(friends.last().target, "/friends/list.php");
    EXPECT_EQ(formSections(friends.last()), (Sections{{"referenceid", "alice42"}}));
    EXPECT_EQ(base.last().target, "") << "the base service heard nothing";
}

TEST(RequestFailure, NetworkErrorsAndHttpErrorStatusesFail) {
    struct Case {
        ServerReply reply;
        std::optional<std::string> failure;
    };
    // Failure is judged by the status and not by the body: "0" with status 200 is a valid reply,
    // while "1" with status 500 is not.
    const Case cases[] = {
        {{200, "0"}, std::nullopt},
        {{302, "moved"}, "HTTP error 302: a redirect with no place to go"}, // its body is no reply
        {{404, "<html>not found</html>"}, "HTTP error 404"},
        {{500, "1"}, "HTTP error 500"},
    };
    for (const Case& c : cases) {
        RecordingService service(c.reply);
        engine::HttpClient http;
        ServiceClient client(http, ServiceAddress::atBase(service.baseUrl()));
        const auto request = client.get(endpoint::selectNewUrls);
        finish(http, *request);
        // Both sides are optionals, so this checks whether the call failed and, if it did, the
        // exact text.
        EXPECT_EQ(requestFailure(*request), c.failure) << c.reply.status;
    }

    engine::test::RefusingPort refusing;
    engine::HttpClient http;
    ServiceClient client(http, ServiceAddress::atBase(refusing.url("")));
    const auto request = client.post(endpoint::checkUser, {"1"});
    finish(http, *request);
    // Stops here if there is no failure, because the next line dereferences it.
    ASSERT_TRUE(requestFailure(*request));
    // With no HTTP status to report, the failure is the request's own error text.
    EXPECT_EQ(*requestFailure(*request), request->error());
    EXPECT_FALSE(request->error().empty());
}

/// Asks the service, found as a world service, whether an account exists; keeps the reply.
struct AccountCheck : engine::Component {
    std::string_view typeName() const override { return "AccountCheck"; }
    // Stays empty until a call succeeds. A failed call leaves it empty too, so the test below then
    // runs to its deadline and reports the missing reply.
    std::optional<std::string> reply;

    // The id is taken by value because a coroutine can outlive the expression that started it; a
    // reference to the caller's temporary could dangle after a suspension.
    engine::Task check(std::string fbid) {
        auto request = world().service<ServiceClient>().post(endpoint::checkUser, {std::move(fbid)});
        // `request` is a local of the coroutine and lives on while it is suspended, so the lambda
        // may hold it by reference between frames.
        co_await engine::waitUntil([&] { return request->done(); });
        if (!requestFailure(*request)) {
            reply = request->text();
        }
    }
};

TEST(ServiceClientInAWorld, ATaskAwaitsItsRequestAndResumesWithTheReply) {
    RecordingService service({200, "1"});
    engine::HttpClient http;
    ServiceClient client(http, ServiceAddress::atBase(service.baseUrl()));
    engine::World world;
    // The world is given a pointer to a local object, so the client is declared before it and
    // outlives it.
    world.provide<ServiceClient>(&client);
    // Polling is tied to the frame: without this hook the request would not advance and the task
    // would wait until the deadline.
    const engine::Subscription polling = world.addPreFrameHook([&] { http.poll(); });
    world.registerScene(0, "s",
                        [](engine::World& w) { w.createObject("login").addComponent<AccountCheck>(); });
    world.startScene(0);
    world.frame(1.0 / 60);
    AccountCheck* check = world.findByName("login")->getComponent<AccountCheck>();
    check->startTask(check->check("10001"));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a reply that never comes into a failed check below instead of an endless
    // loop.
    while (!check->reply && std::chrono::steady_clock::now() < deadline) {
        world.frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(check->reply, "1");
    EXPECT_EQ(formSections(service.last()), (Sections{{"fbid", "10001"}}));
}

/// The session reply that grants `session`.
ServerReply grants(const std::string& session) {
    // grants("s1") gives {"session":"s1","expires":9}. The name is inserted without escaping, so
    // it must not contain quotes or backslashes.
    return {200, R"({"session":")" + session + R"(","expires":9})"};
}

/// A service with sessions: /auth/session answers the next of `sessions`, checkuser answers "1"
/// to the session `accepted` (empty: to a call without one) and 401 to any other.
class SessionService {
public:
    SessionService(std::deque<ServerReply> sessions, std::string accepted)
        : m_sessions(std::move(sessions)), m_accepted(std::move(accepted)),
          m_server([this](const ReceivedRequest& request) {
              std::lock_guard lock(m_mutex);
              m_requests.push_back(request);
              if (request.target == "/auth/session") {
                  // Each ask uses up one reply, so a case must list as many as the client will ask
                  // for: two where a renewal is expected.
                  const ServerReply session = m_sessions.front();
                  m_sessions.pop_front();
                  return session;
              }
              // With "s1" accepted the header must be exactly "Bearer s1". With nothing accepted
              // the expected text is empty, which matches a call that has no such header.
              const std::string expected = m_accepted.empty() ? "" : "Bearer " + m_accepted;
              return request.authorization == expected ? ServerReply{200, "1"} : ServerReply{401, "no\n"};
          }) {}

    std::string baseUrl() const { return m_server.url(""); }
    /// The Authorization header of each request to `target`, in order.
    std::vector<std::string> authorizations(const std::string& target) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> seen;
        for (const auto& request : m_requests) {
            if (request.target == target) {
                seen.push_back(request.authorization);
            }
        }
        return seen;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<ServerReply> m_sessions;
    std::string m_accepted;
    std::vector<ReceivedRequest> m_requests;
    // Declared last, since its handler reads the replies, the accepted session and the request
    // list.
    LoopbackHttpServer m_server;
};

TEST(ServiceClientSessions, ASessionGoesAsBearerOnlyOnceGrantedAndARefusedOneIsRenewedOnce) {
    struct Case {
        std::string what;
        std::deque<ServerReply> sessions;
        std::string accepted;
        SessionOutcome outcome;
        std::optional<std::string> reply; ///< nullopt: the call fails
        // Has one entry for each time checkuser reached the server, so its length shows whether
        // the call was repeated.
        std::vector<std::string> checkuserSent;
        std::size_t sessionAsks;
    };
    // In the "expired" row the first ask grants s1, checkuser answers it with 401, the second ask
    // grants s2 and the repeated call gets "1": two calls, two asks. If the second session is
    // refused as well, the client gives up without a third ask. If the renewal itself is refused,
    // checkuser is not called again, so one header is listed against two asks.
    const Case cases[] = {
        {"granted", {grants("s1")}, "s1", SessionOutcome::granted, "1", {"Bearer s1"}, 1},
        // A service that knows nothing of sessions, whatever it answers: calls go without one.
        {"404", {{404, ""}}, "", SessionOutcome::none, "1", {""}, 1},
        {"405", {{405, "Method Not Allowed"}}, "", SessionOutcome::none, "1", {""}, 1},
        {"403", {{403, "Forbidden"}}, "", SessionOutcome::none, "1", {""}, 1},
        {"500", {{500, "oops"}}, "", SessionOutcome::none, "1", {""}, 1},
        {"an HTML page",
         {{200, "<html><body>Welcome</body></html>"}},
         "",
         SessionOutcome::none,
         "1",
         {""},
         1},
        {"no answer", {{200, "", ServerReply::Kind::Reset}}, "", SessionOutcome::none, "1", {""}, 1},
        // Only a later call's 401 shows that one was needed: that call fails.
        {"refused provider token", {{401, ""}}, "s1", SessionOutcome::none, std::nullopt, {""}, 1},
        {"expired, renewed once",
         {grants("s1"), grants("s2")},
         "s2",
         SessionOutcome::granted,
         "1",
         {"Bearer s1", "Bearer s2"},
         2},
        {"renewed, refused again: the call fails",
         {grants("s1"), grants("s1b")},
         "never",
         SessionOutcome::granted,
         std::nullopt,
         {"Bearer s1", "Bearer s1b"},
         2},
        {"renewal refused: the call fails",
         {grants("s1"), {401, ""}},
         "never",
         SessionOutcome::granted,
         std::nullopt,
         {"Bearer s1"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionService service(c.sessions, c.accepted);
        testsupport::TempFolder folder;
        engine::World world;
        platform::SocialStandInOptions options;
        options.id = "1001";
        // With no delay, the single frame below is enough to complete the login, which the ASSERT
        // after it confirms.
        options.delaySeconds = 0;
        options.stateFile = folder.path() / platform::SocialStandIn::stateFileName;
        options.tokenKey.emplace(std::string(32, 'k'));
        platform::SocialStandIn social(world, options, nullptr);
        social.logInWithReadPermissions({}, [](const platform::LoginResult&) {});
        world.frame(0.1);
        ASSERT_TRUE(social.isLoggedIn());

        engine::HttpClient http;
        ServiceClient client(http, ServiceAddress::atBase(service.baseUrl()), &social);
        // The three waits of a case share this one limit, so a case takes about ten seconds at the
        // most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Returns silently when the time is up, so what was waited for has to be checked
        // afterwards. Both polls are needed: one moves the transfers on, the other lets the
        // service client act on their results.
        const auto runUntil = [&](const std::function<bool()>& done) {
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                http.poll();
                client.poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        client.askForSession();
        // The call below must not start before the outcome is known, or it could go out without
        // the session that the case expects it to carry.
        runUntil([&] { return !client.askingForSession(); });
        // Read before checkuser is called, so it tells how the first ask ended. That is why the
        // rows whose renewal later fails still expect `granted`.
        EXPECT_EQ(client.sessionOutcome(), c.outcome);
        const auto request = client.post(endpoint::checkUser, {"1001"});
        runUntil([&] { return request->done(); });
        ASSERT_TRUE(request->done());
        // Folds a failed call into nullopt, so a single comparison covers both the reply text and
        // the expected failures.
        EXPECT_EQ(requestFailure(*request) ? std::nullopt : std::optional(request->text()), c.reply);
        EXPECT_EQ(service.authorizations("/LoginData/checkuser.php"), c.checkuserSent);
        // Counted after the call, so the first ask and a renewal are both included.
        EXPECT_EQ(service.authorizations("/auth/session").size(), c.sessionAsks);
        client.forgetSession();
        // Uses a path not called before in the case, so its list of headers holds this call alone.
        // Where a session is required the server answers it with 401, and the single entry shows
        // that a call sent without a session is not repeated.
        const auto afterLogOut = client.get(endpoint::selectNewUrls);
        runUntil([&] { return afterLogOut->done(); });
        EXPECT_EQ(service.authorizations("/LoginData/SelectNewURLs.php"), std::vector<std::string>{""})
            << "log-out forgets the session";
    }
}

} // namespace
} // namespace game
