/*
 * Exercises RequestPolicy by direct calls, with no server or socket between. A request passes two
 * stages: onHead() judges the header and gives a Reply or a BodyPlan, and answer() turns the plan
 * into a Reply or a StoreJob for a lane. The fixture's helpers chain these stages, and replyOf()
 * runs a job's store work on the test's own thread. A test that changes m_config calls remake()
 * before it sends requests.
 */
#include "server/http/request_policy.h"
#include "tests/server/service_fixture.h"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

namespace server::test {
namespace {

namespace http = boost::beast::http;

constexpr const char* insertData = "/LoginData/InsertData.php";
constexpr const char* urlEncoded = "application/x-www-form-urlencoded";

// An absent header reads as an empty string, which lets the case table say "no Allow" with "". The
// name must match in case too.
std::string headerOf(const Reply& reply, std::string_view name) {
    for (const auto& header : reply.headers) {
        if (header.name == name) {
            return header.value;
        }
    }
    return {};
}

HttpRequest request(http::verb method, std::string_view target, std::string body = {},
                    std::string_view contentType = urlEncoded) {
    // 11 is Beast's number for HTTP/1.1.
    HttpRequest made{method, target, 11};
    if (!contentType.empty()) {
        made.set(http::field::content_type, contentType);
    }
    made.body() = std::move(body);
    // Has to come after the body is set, as it derives Content-Length from it.
    made.prepare_payload();
    return made;
}

/// The policy over a real SQLite store, without a server or a socket.
class RequestPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        m_scratch = ScratchStore::create(Backend::sqlite, whyNot);
        ASSERT_TRUE(m_scratch) << whyNot;
        auto store = openStore(m_scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        m_store = std::move(*store);
        // Small enough that two 60-byte bodies cannot be held together: 60 + 60 = 120.
        m_config.bodyMemoryLimit = 100;
        m_config.auth.writesPerAddress = 1; // bursts of two
        remake();
    }

    void remake() {
        // The policy was made over the old service, so it goes first; replacing the service
        // destroys that one. The store is kept, and with it the accounts written so far.
        m_policy.reset();
        m_service = std::make_unique<GameService>(*m_store, std::chrono::milliseconds(0));
        m_policy = std::make_unique<RequestPolicy>(m_config, gameRoutes(), *m_service, *m_store,
                                                   [] { return std::string("metrics text\n"); });
    }

    HeadVerdict head(const HttpRequest& made) {
        // Tells the policy what a header would announce: chunked or not, and the body's size. The
        // client address is the same for each call, so a test's writes count against one
        // allowance.
        return m_policy->onHead(made, {made.chunked(), made.body().size()}, "192.0.2.1");
    }

    /// The request judged on its header and, when let through, answered.
    Answer answer(const HttpRequest& made) {
        auto verdict = head(made);
        // An early reply ends the request: there is no plan, and answer() must not be called.
        if (auto* early = std::get_if<Reply>(&verdict.next)) {
            return *early;
        }
        return m_policy->answer(made, std::get<BodyPlan>(verdict.next), "192.0.2.1");
    }

    /// The reply the answer makes, running its store work here.
    Reply replyOf(Answer answered) {
        if (auto* job = std::get_if<StoreJob>(&answered)) {
            // The work's reply passes through finish(), which adds what the client needs, such as
            // Retry-After or the closing of the connection. Calling work() alone would leave that
            // out.
            return job->finish(job->work());
        }
        return std::get<Reply>(answered);
    }

    // The order matters on teardown: members go in reverse, so the policy is destroyed before the
    // service and store it was given, and the store before its scratch place.
    ServerConfig m_config;
    std::unique_ptr<ScratchStore> m_scratch;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<GameService> m_service;
    std::unique_ptr<RequestPolicy> m_policy;
};

TEST_F(RequestPolicyTest, HeadersThatCannotBeServedAreAnsweredBeforeTheBodyAndClose) {
    struct Case {
        const char* what;
        HttpRequest made;
        unsigned status;
        std::string logPath;
        std::string allow;
    };
    auto gzip = request(http::verb::post, insertData, "x");
    gzip.set(http::field::content_encoding, "gzip");
    // A path that is not served is logged as "-", so "/nothing?fbid=1" leaves no id in the log. A
    // 405 names the method that would do in Allow; the other replies carry no such header.
    const std::vector<Case> cases{
        {"unknown path", request(http::verb::get, "/nothing?fbid=1"), 404, "-", ""},
        {"sessions without keys", request(http::verb::post, "/auth/session"), 404, "-", ""},
        {"GET of a POST endpoint", request(http::verb::get, insertData), 405, insertData, "POST"},
        {"POST of a GET route", request(http::verb::post, "/healthz"), 405, "/healthz", "GET"},
        {"compressed body", gzip, 415, insertData, ""},
        {"body of another type", request(http::verb::post, insertData, "x", "text/plain"), 415, insertData,
         ""},
    };
    for (const auto& c : cases) {
        const auto verdict = head(c.made);
        const auto* reply = std::get_if<Reply>(&verdict.next);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what;
        // The body has not been read at this point, and its bytes would be taken for the next
        // request if the connection stayed open.
        EXPECT_TRUE(reply->close) << c.what;
        EXPECT_EQ(verdict.logPath, c.logPath) << c.what;
        EXPECT_EQ(headerOf(*reply, "Allow"), c.allow) << c.what;
    }
}

TEST_F(RequestPolicyTest, BodiesBeyondTheBudgetWaitUntilAnotherIsAnswered) {
    const auto sixty = request(http::verb::post, insertData, std::string(60, 'x'));
    // Not const, as the test later overwrites the verdict to let its bytes go.
    auto first = head(sixty);
    ASSERT_TRUE(std::holds_alternative<BodyPlan>(first.next));
    EXPECT_EQ(m_policy->bodyBytesHeld(), 60u);

    const auto second = head(sixty);
    const auto* refused = std::get_if<Reply>(&second.next);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503u);
    EXPECT_EQ(headerOf(*refused, "Retry-After"), "1");
    // Still the first body's 60: a refused request reserves nothing.
    EXPECT_EQ(m_policy->bodyBytesHeld(), 60u);

    first.next = Reply{}; // answered: its plan and the bytes it held are gone
    EXPECT_EQ(m_policy->bodyBytesHeld(), 0u);
    // The same body that was refused above now fits.
    EXPECT_TRUE(std::holds_alternative<BodyPlan>(head(sixty).next));
}

TEST_F(RequestPolicyTest, ReadFailuresAreAnsweredOrDropped) {
    namespace net = boost::asio;
    // Status 0 stands for no reply: the peer has gone or was too slow, so there is nobody to
    // answer.
    const std::vector<std::pair<boost::beast::error_code, unsigned>> cases{
        {http::error::header_limit, 431},  {http::error::body_limit, 413},
        {http::error::bad_chunk, 400},     {http::error::end_of_stream, 0},
        {net::error::connection_reset, 0}, {boost::beast::error::timeout, 0},
    };
    for (const auto& [ec, status] : cases) {
        const auto reply = RequestPolicy::readFailure(ec);
        EXPECT_EQ(reply ? reply->status : 0u, status) << ec.message();
        // Reads as "if there is a reply, it closes": after a failed read the rest of the stream
        // cannot be trusted to start a request.
        EXPECT_TRUE(!reply || reply->close) << ec.message();
    }
}

TEST_F(RequestPolicyTest, AWriteGoesToTheWriteLaneKeyedByItsAccount) {
    auto made = request(http::verb::post, insertData, "fbid=1001&name=Ann&userimage=aW1n&referencecode=ANN1");
    // The client's wish to close has to survive until the job's reply is finished, which the close
    // check below looks at.
    made.keep_alive(false);
    auto answered = answer(made);
    auto* job = std::get_if<StoreJob>(&answered);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->access, StoreAccess::write);
    EXPECT_EQ(job->key, "1001");
    EXPECT_TRUE(job->finish(Reply{}).close);
    const auto storeFailed = job->finish(Reply{503, "storage cannot take writes now, try again later\n"});
    EXPECT_EQ(headerOf(storeFailed, "Retry-After"), "1") << "the store's own replies are finished too";
    // A write has no time limit of its own, unlike the readiness probe further down.
    EXPECT_FALSE(job->deadline);
    EXPECT_EQ(job->whenQueueFull.status, 503u);
    EXPECT_EQ(headerOf(job->whenQueueFull, "Retry-After"), "1");
    // Moves the answer away, so the checks through job have to come before this line.
    EXPECT_EQ(replyOf(std::move(answered)).body, "1");
    // Asks the store directly, to show that the work wrote the account and did not just reply "1".
    EXPECT_EQ(*m_store->accountExists("1001"), true);
}

TEST_F(RequestPolicyTest, WritesBeyondTheAddressRateGet429WithRetryAfter) {
    const auto write = request(http::verb::post, "/LoginData/UpdateData.php",
                               "referencecode=ANN1&updatecoins=1&updatelevel=1");
    // These jobs are never run, so the allowance is spent when a request is answered, not when its
    // write is done. Two pass as the burst, and the third is refused.
    EXPECT_TRUE(std::holds_alternative<StoreJob>(answer(write)));
    EXPECT_TRUE(std::holds_alternative<StoreJob>(answer(write)));
    const auto third = replyOf(answer(write));
    EXPECT_EQ(third.status, 429u);
    EXPECT_EQ(headerOf(third, "Retry-After"), "1");
    EXPECT_TRUE(
        std::holds_alternative<StoreJob>(answer(request(http::verb::get, "/LoginData/SelectData.php"))))
        << "reads are not rate limited";
}

TEST_F(RequestPolicyTest, StrictModeRefusesAccountCallsWithoutASessionAndNamesTheScheme) {
    m_config.auth.mode = AuthMode::strict;
    m_config.auth.sessionKey = base::SigningKey{"session-key-for-tests-0123456789abcdef"};
    m_config.auth.standInKey = base::SigningKey{"stand-in-key-for-tests-0123456789abcdef"};
    // The policy from SetUp was made before the mode and keys were set.
    remake();
    const auto refused = replyOf(answer(request(http::verb::post, "/LoginData/checkuser.php", "fbid=1001")));
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(headerOf(refused, "WWW-Authenticate"), "Bearer");

    // A bearer token that is no session gets the same 401 as none at all.
    auto forged = request(http::verb::post, "/LoginData/checkuser.php", "fbid=1001");
    forged.set(http::field::authorization, "Bearer not-a-session");
    EXPECT_EQ(replyOf(answer(forged)).status, 401u);

    const auto catalogue = replyOf(answer(request(http::verb::get, "/LoginData/SelectData.php")));
    EXPECT_EQ(catalogue.status, 200u) << "names no account";
}

TEST_F(RequestPolicyTest, HealthReadinessAndMetricsAnswerOnTheirLanes) {
    auto health = answer(request(http::verb::get, "/healthz"));
    ASSERT_TRUE(std::holds_alternative<StoreJob>(health));
    EXPECT_EQ(std::get<StoreJob>(health).access, StoreAccess::read);
    EXPECT_EQ(replyOf(std::move(health)).body, "ok\n");

    auto ready = answer(request(http::verb::get, "/readyz"));
    auto* probe = std::get_if<StoreJob>(&ready);
    ASSERT_TRUE(probe);
    // Readiness asks for the write lane, where health takes the read lane. It also has a deadline,
    // with a 503 ready for when the lane does not get to it in time.
    EXPECT_EQ(probe->access, StoreAccess::write);
    EXPECT_EQ(probe->deadline, m_config.readyTimeout);
    EXPECT_EQ(probe->whenLate.status, 503u);
    EXPECT_EQ(probe->work().body, "ready\n");

    EXPECT_EQ(replyOf(answer(request(http::verb::get, "/metrics"))).status, 404u) << "not on the game's port";
    // A second policy with the metrics routes over the same service and store: the path that is
    // 404 on the game's routes is served here.
    RequestPolicy operators(m_config, metricsRoutes(), *m_service, *m_store,
                            [] { return std::string("metrics text\n"); });
    const auto scrape = request(http::verb::get, "/metrics");
    auto verdict = operators.onHead(scrape, {}, "192.0.2.1");
    ASSERT_TRUE(std::holds_alternative<BodyPlan>(verdict.next));
    const auto metrics = replyOf(operators.answer(scrape, std::get<BodyPlan>(verdict.next), "192.0.2.1"));
    EXPECT_EQ(metrics.body, "metrics text\n");
    EXPECT_EQ(headerOf(metrics, "Content-Type"), "text/plain; version=0.0.4");
}

TEST_F(RequestPolicyTest, AListenerWithoutTheGameRoutesDoesNotServeThem) {
    // One listed path, and false for the game's routes, so a game path is as unknown as any other
    // and gets 404.
    RequestPolicy healthOnly(m_config, Routes{{{"/healthz", Route::health}}, false}, *m_service, *m_store,
                             [] { return std::string(); });
    const auto game = request(http::verb::get, "/LoginData/SelectData.php");
    const auto verdict = healthOnly.onHead(game, {}, "192.0.2.1");
    ASSERT_TRUE(std::holds_alternative<Reply>(verdict.next));
    EXPECT_EQ(std::get<Reply>(verdict.next).status, 404u);
    EXPECT_TRUE(std::holds_alternative<BodyPlan>(
        healthOnly.onHead(request(http::verb::get, "/healthz"), {}, "192.0.2.1").next));
}

} // namespace
} // namespace server::test
