/*
 * Runs an HttpClient against small servers on the loopback interface and checks what a finished
 * request reports. A request starts with get, postForm or postUrlEncoded, goes forward only while
 * the test calls poll, and ends with a status and text, an HTTP error that keeps its text, or a
 * network error without any. The server handlers run apart from the test's thread, so whatever
 * they record is kept under a mutex or in an atomic. The later tests put redirecting servers in a
 * chain, some with TLS, and read from each server's record which requests reached it.
 */
#include "engine/net/http_client.h"
#include "tests/engine/net/form_sections.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace engine {
namespace {

using test::formSections;
using test::LoopbackHttpServer;
using test::ReceivedRequest;
using test::RefusingPort;
using test::ServerReply;
using test::TestCertificate;
using test::UnansweredPort;
using Sections = std::vector<std::pair<std::string, std::string>>;

/// Runs the frame loop's part of the client until `done` holds; fails the test after 10 s.
template <typename Done> void pollUntil(HttpClient& client, Done done) {
    // A steady clock, so a change of the system time can neither cut the wait short nor stretch
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // A fatal assertion leaves only this function. The calling test goes on, and its own
        // checks then run on an unfinished request.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "request did not finish";
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void finish(HttpClient& client, const HttpRequest& request) {
    pollUntil(client, [&] { return request.done(); });
}

// The handler holds its own copy of the reply, so the argument may be gone by the time a request
// arrives, and each request gets the same answer.
LoopbackHttpServer::Handler replyWith(ServerReply reply) {
    return [reply](const ReceivedRequest&) { return reply; };
}

TEST(HttpClient, GetDeliversStatusAndReplyTextWithoutQueryOrBody) {
    std::mutex mutex;
    ReceivedRequest seen;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
        std::lock_guard lock(mutex);
        seen = request;
        return ServerReply{200, "live|https://contact|app|unit"};
    });
    HttpClient client;
    auto request = client.get(server.url("/LoginData/SelectNewURLs.php"));
    // Starting a request does not wait for it. It counts as active from here until a poll finishes
    // it.
    EXPECT_FALSE(request->done());
    EXPECT_EQ(client.activeCount(), 1u);
    finish(client, *request);

    EXPECT_FALSE(request->isNetworkError());
    // The two kinds of error are separate questions; a plain success answers no to both and has an
    // empty error text.
    EXPECT_FALSE(request->isHttpError());
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->text(), "live|https://contact|app|unit");
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(client.activeCount(), 0u);
    // The handler wrote the record on the server's side, so reading it takes the same lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/LoginData/SelectNewURLs.php");
    EXPECT_EQ(seen.body, "");
}

TEST(HttpClient, ExtraHeaderLinesGoWithGetAndPostAndOneWithALineBreakFailsTheRequest) {
    std::mutex mutex;
    std::vector<ReceivedRequest> seen;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        return ServerReply{200, "1"};
    });
    HttpClient client;
    const std::vector<std::string> bearer{"Authorization: Bearer abc"};
    auto get = client.get(server.url("/g"), bearer);
    auto post = client.postForm(server.url("/p"), {{"fbid", "1"}}, bearer);
    finish(client, *get);
    finish(client, *post);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 2u);
        // The two run side by side, so either may reach the server first.
        const ReceivedRequest& posted = seen[0].target == "/p" ? seen[0] : seen[1];
        EXPECT_EQ(seen[0].authorization, "Bearer abc");
        EXPECT_EQ(seen[1].authorization, "Bearer abc");
        EXPECT_EQ(posted.target, "/p");
        EXPECT_EQ(formSections(posted), (std::vector<std::pair<std::string, std::string>>{{"fbid", "1"}}));
    }
    // The line break would end this header line and start a second one, X-Admin. The request is
    // refused at once, so it is done without a poll.
    auto forged = client.get(server.url("/g"), {"Authorization: Bearer a\r\nX-Admin: 1"});
    EXPECT_TRUE(forged->done());
    EXPECT_TRUE(forged->isNetworkError());
    std::lock_guard lock(mutex);
    // Still the two requests from before.
    EXPECT_EQ(seen.size(), 2u) << "nothing was sent";
}

// A 302 without a Location is not the reply asked for either.
TEST(HttpClient, StatusesFrom400AndRedirectsThatLeadNowhereAreHttpErrorsThatKeepTheReplyText) {
    struct Case {
        unsigned status;
        bool httpError;
    };
    // 404, 500 and 400 are errors by their number and the 302 because it names no target; 204
    // shows that a success needs no text.
    for (const Case c :
         {Case{404, true}, Case{500, true}, Case{400, true}, Case{302, true}, Case{204, false}}) {
        SCOPED_TRACE(c.status);
        // A 204 reply has no body by the HTTP standard, so its expected text is empty.
        LoopbackHttpServer server(replyWith({c.status, c.status == 204 ? "" : "page text"}));
        HttpClient client;
        auto request = client.get(server.url("/x"));
        finish(client, *request);
        // The server did answer, so even a 500 is no network error; that kind is for exchanges
        // that gave no usable reply.
        EXPECT_FALSE(request->isNetworkError());
        EXPECT_EQ(request->isHttpError(), c.httpError);
        EXPECT_EQ(request->status(), static_cast<long>(c.status));
        EXPECT_EQ(request->text(), c.status == 204 ? "" : "page text");
        EXPECT_EQ(request->error().empty(), !c.httpError) << request->error();
        if (c.httpError) {
            // The error text carries the status number, so a log line is of use without the
            // request at hand.
            EXPECT_NE(request->error().find(std::to_string(c.status)), std::string::npos) << request->error();
        }
    }
}

TEST(HttpClient, RefusedConnectionIsANetworkErrorWithAReason) {
    RefusingPort port;
    HttpClient client;
    auto request = client.postForm(port.url("/LoginData/checkuser.php"), {{"fbid", "1"}});
    finish(client, *request);
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_FALSE(request->isHttpError());
    // No reply came in, so the status stays 0 rather than holding some HTTP number.
    EXPECT_EQ(request->status(), 0);
    EXPECT_EQ(request->text(), "");
    // The first letter is left out so the check holds for "Connect" as well as "connect".
    EXPECT_NE(request->error().find("onnect"), std::string::npos) << request->error();
}

TEST(HttpClient, AHostThatNeverAnswersTheConnectionIsANetworkErrorOnceTheConnectTimeoutPasses) {
    UnansweredPort port;
    // Short enough to pass long before the ten seconds after which pollUntil fails the test.
    HttpClient client(HttpClientOptions{.connectTimeoutMs = 300});
    auto request = client.get(port.url("/LoginData/SelectNewURLs.php"));
    finish(client, *request);
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_EQ(request->status(), 0);
    EXPECT_NE(request->error().find("imeout"), std::string::npos) << request->error();
}

TEST(HttpClient, TheConnectTimeoutDoesNotLimitAReplyThatTakesLongerOnceConnected) {
    LoopbackHttpServer server([](const ReceivedRequest&) {
        // Five times the connect timeout below. A limit on the whole request would fail here,
        // while one on connecting alone does not.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return ServerReply{200, "1"};
    });
    HttpClient client(HttpClientOptions{.connectTimeoutMs = 300});
    auto request = client.postForm(server.url("/LoginData/UpdateData.php"), {{"updatelevel", "2"}});
    finish(client, *request);
    EXPECT_FALSE(request->isNetworkError()) << request->error();
    EXPECT_EQ(request->text(), "1");
}

TEST(HttpClient, ServerClosingMidReplyIsANetworkError) {
    LoopbackHttpServer server(replyWith({200, "half of it", ServerReply::Kind::CloseMidReply}));
    HttpClient client;
    auto request = client.get(server.url("/x"));
    finish(client, *request);
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_FALSE(request->isHttpError());
    // The text stays empty although some bytes of the reply may have come in, so a caller cannot
    // take half a reply for a whole one.
    EXPECT_EQ(request->text(), "") << "a partial reply is never handed on";
    EXPECT_FALSE(request->error().empty());
}

TEST(HttpClient, ReplyOverTheCapFailsCleanlyWithOrWithoutALength) {
    const std::size_t cap = 1000;
    struct Case {
        std::size_t size;
        bool chunked;
        bool fits;
    };
    // The cap itself still fits and one byte more does not. A chunked reply announces no length,
    // so its size shows only as the bytes arrive; the 3 MiB case goes far past the cap that way.
    for (const Case c : {Case{cap, false, true}, Case{cap, true, true}, Case{cap + 1, false, false},
                         Case{cap + 1, true, false}, Case{3 * 1024 * 1024, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.size << (c.chunked ? " chunked" : " with length"));
        ServerReply reply{200, std::string(c.size, 'x')};
        reply.chunked = c.chunked;
        LoopbackHttpServer server(replyWith(reply));
        HttpClient client({.maxReplyBytes = cap});
        auto request = client.get(server.url("/big"));
        finish(client, *request);
        EXPECT_EQ(request->isNetworkError(), !c.fits);
        // Over the cap nothing is kept, not even the first 1000 bytes.
        EXPECT_EQ(request->text().size(), c.fits ? c.size : 0u);
        if (!c.fits) {
            EXPECT_EQ(request->error(), "Reply larger than 1000 bytes");
        }
    }
}

TEST(HttpClient, OnlyHttpAndHttpsUrlsAreAccepted) {
    HttpClient client;
    // Besides other schemes, the list has near misses: no scheme at all, an empty string, a scheme
    // that merely begins with "http", and a single slash.
    for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/",
                            "127.0.0.1/x", "", "httpx://127.0.0.1/", "http:/127.0.0.1/"}) {
        SCOPED_TRACE(url);
        // Both ways of starting a request must check the URL, so each is tried with every entry.
        std::unique_ptr<HttpRequest> requests[] = {client.get(url), client.postForm(url, {{"a", "b"}})};
        for (const auto& request : requests) {
            EXPECT_TRUE(request->done()) << "refused at once, without a poll";
            EXPECT_TRUE(request->isNetworkError());
            EXPECT_NE(request->error().find("Only http and https"), std::string::npos) << request->error();
        }
        // The refused requests are still held here, so the count shows that they never joined the
        // running ones.
        EXPECT_EQ(client.activeCount(), 0u);
    }
}

TEST(HttpClient, DestroyingARunningRequestAbortsItAndClosesItsConnection) {
    std::atomic<int> arrived{0};
    LoopbackHttpServer server([&](const ReceivedRequest&) {
        ++arrived;
        return ServerReply{200, "", ServerReply::Kind::Hang};
    });
    HttpClient client;
    auto request = client.get(server.url("/never"));
    // Waits until the server has the request; dropped any earlier, it might never have opened a
    // connection to close.
    pollUntil(client, [&] { return arrived.load() == 1; });
    // Destroying the handle is the way to cancel, and the client forgets the request at once,
    // without another poll.
    request.reset();
    EXPECT_EQ(client.activeCount(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The server notices the closed connection a little later. The loop just stops at the deadline
    // and leaves the verdict to the check after it.
    while (server.abandonedConnections() == 0 && std::chrono::steady_clock::now() < deadline) {
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.abandonedConnections(), 1);
}

TEST(HttpClient, ClientShutDownCompletesRunningRequestsAsNetworkErrors) {
    LoopbackHttpServer server(replyWith({200, "", ServerReply::Kind::Hang}));
    // Declared outside the block so that the request outlives its client.
    std::unique_ptr<HttpRequest> request;
    {
        HttpClient client;
        request = client.get(server.url("/never"));
        // Gives the request a chance to start, so the client goes away with work under way.
        client.poll();
    }
    // The client finishes its requests as it is destroyed. Otherwise a caller still holding one
    // would wait for a reply that no poll can bring.
    EXPECT_TRUE(request->done());
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_FALSE(request->error().empty());
}

TEST(HttpClient, ConcurrentRequestsEachGetTheirOwnReplyAndWaitingOnesCanBeDropped) {
    LoopbackHttpServer server([](const ReceivedRequest& request) {
        // Echoes the path, so a reply handed to the wrong request shows up as a wrong item number.
        return ServerReply{200, request.target};
    });
    // One poll starts at most four requests, so after the single poll below number 2 has been
    // started and number 30 has not.
    HttpClient client({.maxStartsPerPoll = 4});
    std::vector<std::unique_ptr<HttpRequest>> requests;
    for (int i = 0; i < 40; ++i) {
        requests.push_back(client.get(server.url("/item/" + std::to_string(i))));
    }
    client.poll();
    requests[2].reset();  // already handed to curl
    requests[30].reset(); // still waiting its turn
    // The 40 requests less the two dropped; the ones still waiting count as active too.
    EXPECT_EQ(client.activeCount(), 38u);
    pollUntil(client, [&] { return client.activeCount() == 0; });
    for (int i = 0; i < 40; ++i) {
        // The two dropped entries are null.
        if (requests[i]) {
            EXPECT_TRUE(requests[i]->done());
            EXPECT_EQ(requests[i]->text(), "/item/" + std::to_string(i));
        }
    }
}

TEST(HttpClient, UrlEncodedPostEscapesEverythingButTheUnreservedBytes) {
    std::mutex mutex;
    ReceivedRequest seen;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
        std::lock_guard lock(mutex);
        seen = request;
        return ServerReply{200, "{}"};
    });
    HttpClient client;
    auto request =
        client.postUrlEncoded(server.url("/token"), {{"grant_type", "authorization_code"},
                                                     {"redirect_uri", "http://127.0.0.1:9/cb?a=1&b"},
                                                     {"code", "a+b/c= ~-._ é"}});
    finish(client, *request);
    EXPECT_EQ(request->status(), 200);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    // A space becomes %20 rather than a plus sign, and a real plus becomes %2B, so the two stay
    // apart. The marks ~ - . _ go as they are, and "é" is escaped byte by byte as %C3%A9.
    EXPECT_EQ(seen.body,
              "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb%3Fa%3D1%26b&"
              "code=a%2Bb%2Fc%3D%20~-._%20%C3%A9");
}

TEST(HttpClient, FormPostSendsEveryFieldInOrderWithExactValues) {
    // Each value strains the form encoding in its own way: line breaks of several kinds, text that
    // looks like a boundary, an empty value, a name used twice and 300 KiB of data. The last one
    // gives its length of 8 because the string would otherwise end at the NUL byte.
    const std::vector<FormField> fields = {
        {"buyerfbid", "10001"},
        {"UserName", "Zoë Ñandú 猫"},
        {"UserAddress", "line one\r\nline two\nline three\r"},
        {"trap", "--not-the-boundary\r\n--\r\n\r\n"},
        {"empty", ""},
        {"имя", "non-ASCII name"},
        {"UserName", "same name again"},
        {"userimage", std::string(300 * 1024, 'A')},
        {"binary", std::string("nul\0byte", 8)},
    };
    std::mutex mutex;
    ReceivedRequest seen;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
        std::lock_guard lock(mutex);
        seen = request;
        return ServerReply{200, "1"};
    });
    HttpClient client;
    auto request = client.postForm(server.url("/LoginData/InsertBuyerOrderOnlineDelivery.php"), fields);
    finish(client, *request);
    EXPECT_EQ(request->text(), "1");

    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/LoginData/InsertBuyerOrderOnlineDelivery.php");
    const auto sections = formSections(seen);
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(sections.size(), fields.size());
    // Compares by position rather than by name, since UserName occurs twice and the order of the
    // fields counts.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(sections[i].first, fields[i].name);
        EXPECT_EQ(sections[i].second, fields[i].value);
    }
}

// The reply has a body of its own, "moved", so a test would notice if a redirect's text were
// handed on as the answer.
ServerReply redirectTo(unsigned status, std::string location) {
    return ServerReply{status, "moved", ServerReply::Kind::Reply, false, {{"Location", std::move(location)}}};
}

/// A server that keeps what it read: /hops/N redirects to /hops/N-1 until /hops/0, which answers
/// "arrived"; any other path answers `other`.
class RedirectingServer {
public:
    explicit RedirectingServer(std::function<ServerReply(const ReceivedRequest&)> other = {},
                               const std::optional<TestCertificate>& tls = std::nullopt)
        : m_other(std::move(other)), m_server(
                                         [this](const ReceivedRequest& request) {
                                             // Held while the answer is made, so `other` runs
                                             // under this lock. It may ask another server for its
                                             // URL, but calling seen() on this one would lock the
                                             // mutex twice.
                                             std::lock_guard lock(m_mutex);
                                             m_seen.push_back(request);
                                             return answer(request);
                                         },
                                         2, tls) {}

    std::string url(std::string_view target) const { return m_server.url(target); }
    // Returns a copy taken under the lock, which the caller can go through while the server goes
    // on recording.
    std::vector<ReceivedRequest> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    ServerReply answer(const ReceivedRequest& request) const {
        if (request.target == "/hops/0") {
            return ServerReply{200, "arrived"};
        }
        if (request.target.starts_with("/hops/")) {
            // "/hops/" is six characters long, so the number starts at index 6: "/hops/5" leads to
            // "/hops/4". The location is a bare path and stays on this server.
            return redirectTo(302, "/hops/" + std::to_string(std::stoi(request.target.substr(6)) - 1));
        }
        // Without `other`, an unknown path gets a 404, so a redirect to a wrong place does not
        // pass for a success.
        return m_other ? m_other(request) : ServerReply{404, ""};
    }

    std::function<ServerReply(const ReceivedRequest&)> m_other;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_seen;
    // Declared last, so it is built after the members its handler uses and destroyed before them.
    // Moved further up, a request could reach a mutex or list that does not exist.
    LoopbackHttpServer m_server;
};

TEST(HttpClient, RedirectsAreFollowedUpToFiveAndTheSixthFailsTheRequest) {
    RedirectingServer server;
    HttpClient client;
    auto five = client.get(server.url("/hops/5"));
    finish(client, *five);
    EXPECT_EQ(five->status(), 200);
    EXPECT_EQ(five->text(), "arrived") << "a redirect's own body is never the reply";
    // The first request and five redirects followed: /hops/5 down to /hops/0.
    EXPECT_EQ(server.seen().size(), 6u);

    auto six = client.get(server.url("/hops/6"));
    finish(client, *six);
    EXPECT_TRUE(six->isNetworkError());
    EXPECT_EQ(six->text(), "");
    EXPECT_NE(six->error().find("edirect"), std::string::npos) << six->error();
    // Six more requests, /hops/6 down to /hops/1. The redirect that /hops/1 answers would be the
    // sixth, so /hops/0 is not asked again.
    EXPECT_EQ(server.seen().size(), 12u) << "the sixth redirect is not followed";
}

TEST(HttpClient, APostKeepsItsFormThroughARedirectExceptASeeOther) {
    struct Case {
        unsigned status;
        const char* method;
        bool formKept;
    };
    const Sections form{{"buyerfbid", "10001"}, {"buyitemtitle", "Cat Mug"}};
    // Clients commonly turn a POST into a GET on 301 and 302, which would lose the form. Here only
    // 303, which asks for a GET, may do so.
    for (const Case c : {Case{301, "POST", true}, Case{302, "POST", true}, Case{307, "POST", true},
                         Case{308, "POST", true}, Case{303, "GET", false}}) {
        SCOPED_TRACE(c.status);
        RedirectingServer server([status = c.status](const ReceivedRequest& request) {
            return request.target == "/old" ? redirectTo(status, "/new") : ServerReply{200, "1"};
        });
        HttpClient client;
        auto request =
            client.postForm(server.url("/old"), {{"buyerfbid", "10001"}, {"buyitemtitle", "Cat Mug"}});
        finish(client, *request);
        EXPECT_EQ(request->text(), "1");
        const auto seen = server.seen();
        // The old address and the new one, once each; it is fatal because the checks below read
        // the second entry.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].target, "/new");
        EXPECT_EQ(seen[1].method, c.method);
        if (c.formKept) {
            EXPECT_EQ(formSections(seen[1]), form);
        } else {
            // A GET after 303 must not carry the form along as a body.
            EXPECT_EQ(seen[1].body, "");
        }
    }
}

TEST(HttpClient, ARedirectToAnotherSchemeThanHttpOrHttpsFailsTheRequest) {
    // The same kinds of scheme that are refused in a first URL, here named by a server's reply
    // instead of by the caller.
    for (const char* location : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(location);
        RedirectingServer server([location](const ReceivedRequest&) { return redirectTo(302, location); });
        HttpClient client;
        auto request = client.get(server.url("/x"));
        finish(client, *request);
        EXPECT_TRUE(request->isNetworkError());
        EXPECT_EQ(request->text(), "");
    }
}

// The session the game sends goes to the server it was meant for, not to one a redirect names.
TEST(HttpClient, ExtraHeaderLinesFollowARedirectOnlyOnTheSameServer) {
    RedirectingServer other([](const ReceivedRequest&) { return ServerReply{200, "elsewhere"}; });
    RedirectingServer server([&](const ReceivedRequest& request) {
        if (request.target == "/away") {
            // An absolute URL on the second server, while "/here" below leads to a path on the
            // same one.
            return redirectTo(302, other.url("/landed"));
        }
        return request.target == "/here" ? redirectTo(302, "/landed") : ServerReply{200, "home"};
    });
    HttpClient client;
    const std::vector<std::string> bearer{"Authorization: Bearer abc"};
    auto here = client.get(server.url("/here"), bearer);
    auto away = client.get(server.url("/away"), bearer);
    finish(client, *here);
    finish(client, *away);
    EXPECT_EQ(here->text(), "home");
    EXPECT_EQ(away->text(), "elsewhere");
    // Covers all that the first server received, including "/landed" after its own redirect, so
    // the header must survive a redirect within one server.
    for (const ReceivedRequest& request : server.seen()) {
        EXPECT_EQ(request.authorization, "Bearer abc") << request.target;
    }
    ASSERT_EQ(other.seen().size(), 1u);
    // The redirect itself was followed, as the text above shows; only the header stayed behind.
    EXPECT_EQ(other.seen()[0].authorization, "");
}

/// A client that trusts the test certificate, and servers that show it.
class HttpsRedirects : public ::testing::Test {
protected:
    HttpsRedirects() {
        const std::filesystem::path file = folder.path() / "authority.pem";
        // The stream is a temporary and closes at the end of this statement, so the whole
        // certificate is in the file before the client is given its path.
        std::ofstream(file) << certificate.certificatePem;
        client = std::make_unique<HttpClient>(HttpClientOptions{.certificateAuthoritiesFile = file.string()});
    }

    // The folder and the certificate come before the client, since the constructor body needs
    // both, and the folder is removed only after the client is gone.
    testsupport::TempFolder folder;
    TestCertificate certificate = TestCertificate::make();
    std::unique_ptr<HttpClient> client;
};

TEST_F(HttpsRedirects, AreFollowedFromHttpsToHttpsAndFromHttpToHttps) {
    RedirectingServer secure({}, certificate);
    // The post starts on http, moves to https with a 301 and is redirected once more there, from
    // /hops/1 to /hops/0.
    RedirectingServer plain([&](const ReceivedRequest&) { return redirectTo(301, secure.url("/hops/1")); });
    auto withinHttps = client->get(secure.url("/hops/3"));
    auto upgraded = client->postForm(plain.url("/LoginData/InsertBuyerOrder.php"), {{"buyerfbid", "1"}});
    finish(*client, *withinHttps);
    finish(*client, *upgraded);
    // "arrived" also shows that the client accepted the test certificate on each https step.
    EXPECT_EQ(withinHttps->text(), "arrived") << withinHttps->error();
    EXPECT_EQ(upgraded->text(), "arrived") << upgraded->error();
}

TEST_F(HttpsRedirects, NeverLeadFromHttpsBackToHttp) {
    RedirectingServer plain([](const ReceivedRequest&) { return ServerReply{200, "in the clear"}; });
    // Sends each request on to the same path on the plain server, a step from https down to http.
    RedirectingServer secure(
        [&](const ReceivedRequest& request) { return redirectTo(302, plain.url(request.target)); },
        certificate);
    // Starts on http and goes up to https first, so the second case shows that the rule looks at
    // each step, not just at the scheme of the first URL.
    RedirectingServer start([&](const ReceivedRequest&) { return redirectTo(302, secure.url("/back")); });
    for (const std::string& url : {secure.url("/back"), start.url("/there")}) {
        SCOPED_TRACE(url);
        auto request = client->postForm(url, {{"token", "secret"}});
        finish(*client, *request);
        EXPECT_TRUE(request->isNetworkError());
        EXPECT_EQ(request->text(), "");
        // The reason must name the step down, so a failed certificate or connection cannot pass
        // for the refusal meant here.
        EXPECT_NE(request->error().find("https to http"), std::string::npos) << request->error();
    }
    // The form holds a token, so a failed request is not enough: the plain server must not have
    // been asked at all.
    EXPECT_TRUE(plain.seen().empty()) << "nothing reached the plain server";
}

} // namespace
} // namespace engine
