#include "tests/server/service_fixture.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace server::test {
namespace {

constexpr const char* checkUser = "/LoginData/checkuser.php";

// Adds a Content-Length taken from `body`, even 0 for an empty one, so cases about chunked or
// contradictory framing have to write their own head. `headers` is pasted in as it stands: each
// field in it needs its own line end, or it would run into the Content-Length line.
std::string rawRequest(const std::string& method, const std::string& path, const std::string& headers,
                       const std::string& body = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string multipartPost(const std::string& body) {
    return rawRequest("POST", checkUser, "Content-Type: " + TestClient::multipartContentType() + "\r\n",
                      body);
}

std::string chunked(std::size_t total, std::size_t chunk) {
    std::string body;
    char size[16];
    std::snprintf(size, sizeof size, "%zx", chunk);
    const std::string data(chunk, 'x');
    for (std::size_t sent = 0; sent < total; sent += chunk) {
        body += std::string(size) + "\r\n" + data + "\r\n";
    }
    return body + "0\r\n\r\n";
}

/// HTTP behaviour does not depend on the back end, so these run on SQLite only.
class HttpLimitsTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.idleTimeout = std::chrono::milliseconds(300);
        config.metricsListen = ListenAddress{"127.0.0.1", 0};
        return config;
    }
};

TEST_P(HttpLimitsTest, BodiesOverTheLimitGet413EvenWhenChunked) {
    const std::string oneMiB(1024 * 1024, 'x');
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    // The first body is 5 + 1048576 = 1048581 bytes, just past the limit. The 10 GB length and the
    // huge chunk (fffffffff is 68719476735) come with a few bytes of data, so the server has to
    // refuse on the announced size instead of waiting for the rest. The extension and trailer
    // cases carry six bytes of form data, which shows that chunk framing has to be bounded as
    // well.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"declared length above the limit",
         rawRequest("POST", checkUser, "Content-Type: application/x-www-form-urlencoded\r\n",
                    "fbid=" + oneMiB)},
        {"length claims 10 GB", head + "Content-Length: 10000000000\r\n\r\nfbid=1"},
        {"chunked body of 4 MiB",
         head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(4 * 1024 * 1024, 64 * 1024)},
        {"one huge chunk", head + "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\nxx"},
        {"4 MiB chunk extension", head + "Transfer-Encoding: chunked\r\n\r\n6;ext=" +
                                      std::string(4 * 1024 * 1024, 'e') + "\r\nfbid=1\r\n0\r\n\r\n"},
        {"4 MiB trailer", head + "Transfer-Encoding: chunked\r\n\r\n6\r\nfbid=1\r\n0\r\nX-Trailer: " +
                              std::string(4 * 1024 * 1024, 't') + "\r\n\r\n"},
    };
    for (const auto& [what, request] : cases) {
        // A new connection for each case keeps the unread rest of a refused request from being
        // taken for the start of the next one.
        TestClient fresh(gameServer().port());
        EXPECT_EQ(fresh.sendRaw(request).status, 413u) << what;
    }
    // A body just under the limit is read and answered (an id that long is malformed).
    const std::string nearLimit(1024 * 1024 - 64, 'x');
    EXPECT_EQ(client().postUrlEncoded(checkUser, "fbid=" + nearLimit).body,
              "fbid is longer than 128 bytes\n");
}

TEST_P(HttpLimitsTest, HeadersOverEightKiBGet431) {
    // The 10,000 short fields come to 118890 bytes, so this case is about their sum, while the
    // other two put 9216 bytes into a single header line and into the request target. All three
    // have to count towards the same limit.
    std::string manyHeaders;
    for (int i = 0; i < 10000; ++i) {
        manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"10,000 header fields", rawRequest("GET", "/healthz", manyHeaders)},
        {"one 9 KiB header line",
         rawRequest("GET", "/healthz", "X-Long: " + std::string(9 * 1024, 'a') + "\r\n")},
        {"9 KiB request target", rawRequest("GET", "/healthz?" + std::string(9 * 1024, 'a'), "")},
    };
    for (const auto& [what, request] : cases) {
        TestClient fresh(gameServer().port());
        EXPECT_EQ(fresh.sendRaw(request).status, 431u) << what;
    }
}

TEST_P(HttpLimitsTest, MalformedMultipartBodiesGet400) {
    // The text after the two leading dashes has to match the boundary that
    // TestClient::multipartContentType() announces. If they differed, each case would fail for
    // want of a boundary and still get its 400, and the test would no longer reach the fault named
    // in the case.
    const std::string b = "--purrvale-test-boundary-7MA4YWxkTrZu0gW";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"no boundary line at all", "fbid=1"},
        {"part never closed", b + "\r\nContent-Disposition: form-data; name=\"fbid\"\r\n\r\n1"},
        {"no Content-Disposition", b + "\r\nContent-Type: text/plain\r\n\r\n1\r\n" + b + "--\r\n"},
        {"disposition without name", b + "\r\nContent-Disposition: form-data\r\n\r\n1\r\n" + b + "--\r\n"},
        {"disposition not form-data",
         b + "\r\nContent-Disposition: attachment; name=\"fbid\"\r\n\r\n1\r\n" + b + "--\r\n"},
        {"unterminated quoted name",
         b + "\r\nContent-Disposition: form-data; name=\"fbid\r\n\r\n1\r\n" + b + "--\r\n"},
        {"headers never end", b + "\r\nContent-Disposition: form-data; name=\"fbid\"\r\n"},
        {"field given twice", b + "\r\nContent-Disposition: form-data; name=\"fbid\"\r\n\r\n1\r\n" + b +
                                  "\r\nContent-Disposition: form-data; name=\"fbid\"\r\n\r\n2\r\n" + b +
                                  "--\r\n"},
        {"garbage after a boundary", b + "xyz\r\n"},
    };
    for (const auto& [what, body] : cases) {
        const auto reply = client().sendRaw(multipartPost(body));
        EXPECT_EQ(reply.status, 400u) << what;
        // The prefix shows that the form parser refused the body; a 400 for broken HTTP would
        // satisfy the status check alone.
        EXPECT_TRUE(reply.body.starts_with("malformed form: ")) << what << ": " << reply.body;
    }
    // The connection stays usable after a 400 for a well-framed request.
    EXPECT_EQ(client().post(checkUser, {{"fbid", "1"}}).body, "0");
}

TEST_P(HttpLimitsTest, AmbiguousOrBrokenHttpGets400) {
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    // In the first case the two framings disagree about where the body ends: a length of 4 stops
    // after "6", the line break and "f", while the chunks run on to the zero chunk. In the second,
    // 6 fits "fbid=1" and 7 would leave the server waiting for one more byte. Such requests must
    // be refused and not settled by picking one reading.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"length and chunked together",
         head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nfbid=1\r\n0\r\n\r\n"},
        {"two different lengths", head + "Content-Length: 6\r\nContent-Length: 7\r\n\r\nfbid=1"},
        {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nfbid=1\r\n0\r\n\r\n"},
        {"no HTTP version", "GET /healthz\r\n\r\n"},
        {"line break inside a header name", "GET /healthz HTTP/1.1\r\nX\nY: 1\r\n\r\n"},
    };
    for (const auto& [what, request] : cases) {
        // Where the framing is broken, nobody can tell where the next request would begin, so the
        // connection is not used again.
        TestClient fresh(gameServer().port());
        EXPECT_EQ(fresh.sendRaw(request).status, 400u) << what;
    }
}

TEST_P(HttpLimitsTest, CompressedOrUnknownBodiesGet415) {
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // The payload is the plain text "fbid=1" throughout, so the refusal has to come from the
    // headers. The transfer coding case writes its own head because rawRequest would add a
    // Content-Length to it. A multipart type without a boundary counts as an unsupported type
    // (415), unlike a multipart body that breaks its announced boundary (400).
    const std::vector<std::pair<std::string, std::string>> cases{
        {"gzip content encoding",
         rawRequest("POST", checkUser, form + "Content-Encoding: gzip\r\n", "fbid=1")},
        {"gzip transfer coding", "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\n" + form +
                                     "Transfer-Encoding: gzip, chunked\r\n\r\n6\r\nfbid=1\r\n0\r\n\r\n"},
        {"plain text", rawRequest("POST", checkUser, "Content-Type: text/plain\r\n", "fbid=1")},
        {"no content type", rawRequest("POST", checkUser, "", "fbid=1")},
        {"multipart without boundary",
         rawRequest("POST", checkUser, "Content-Type: multipart/form-data\r\n", "fbid=1")},
    };
    for (const auto& [what, request] : cases) {
        TestClient fresh(gameServer().port());
        EXPECT_EQ(fresh.sendRaw(request).status, 415u) << what;
    }
}

TEST_P(HttpLimitsTest, RoutesAnswerOnlyTheirPathAndMethod) {
    // An unknown path gives 404 and a known path with the wrong method 405. The path with spaces
    // gives 400, because unescaped spaces split the request line into more than its three parts. A
    // query string takes no part in the match, so "?x=1" still reaches the catalogue.
    const std::vector<std::tuple<std::string, std::string, unsigned>> cases{
        {"GET", "/LoginData/nothing.php", 404},
        {"GET", "/", 404},
        {"GET", "/Purrvale DataBase Manager/GetFriend.php", 400},
        {"GET", checkUser, 405},
        {"POST", "/LoginData/SelectData.php", 405},
        {"DELETE", "/healthz", 405},
        {"GET", "/healthz", 200},
        {"GET", "/LoginData/SelectData.php?x=1", 200},
    };
    for (const auto& [method, path, status] : cases) {
        TestClient fresh(gameServer().port());
        EXPECT_EQ(fresh.sendRaw(rawRequest(method, path, "")).status, status) << method << " " << path;
    }
    EXPECT_EQ(client().get("/healthz").body, "ok\n");
}

TEST_P(HttpLimitsTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
    const std::string body = TestClient::multipartBody({{"fbid", "42"}});
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\nContent-Type: " +
                             TestClient::multipartContentType() +
                             "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    // sendRaw returns the interim 100 as a reply of its own. The body must then follow on the same
    // connection, and the next call reads the final answer.
    EXPECT_EQ(client().sendRaw(head).status, 100u);
    const auto reply = client().sendRaw(body);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "0");
}

TEST_P(HttpLimitsTest, IdleConnectionIsClosedByTheServer) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    // A plain socket is used here because the test needs the error code of the read. Nothing is
    // sent, so the idle timeout is what ends the connection.
    socket.connect({net::ip::make_address("127.0.0.1"), gameServer().port()});
    char byte = 0;
    boost::system::error_code ec;
    // Blocks until the server gives up on the silent client.
    socket.read_some(net::buffer(&byte, 1), ec);
    // End of file means an orderly close by the server; a reset connection would show up as a
    // different error.
    EXPECT_EQ(ec, net::error::eof);
}

TEST_P(HttpLimitsTest, StopFinishesTheRequestInFlightThenRefusesNewOnes) {
    const std::string body = TestClient::multipartBody({{"fbid", "7"}});
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\nContent-Type: " +
                             TestClient::multipartContentType() +
                             "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    TestClient inFlight(gameServer().port());
    // The 100 reply proves the server holds the request; its body follows once stop() runs.
    ASSERT_EQ(inFlight.sendRaw(head).status, 100u);
    // stop() runs on its own thread because it may wait for the request in flight, whose body this
    // thread has yet to send. Called from here, the two could wait for each other.
    std::thread stopper([this] { gameServer().stop(); });
    inFlight.writeRaw(body);
    const auto reply = inFlight.readReply();
    // Joined before the connection attempt below, so that stop() has returned by the time a
    // refusal is expected.
    stopper.join();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "0");

    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect({net::ip::make_address("127.0.0.1"), gameServer().port()}, ec);
    EXPECT_TRUE(ec) << "connected to a stopped server";
}

TEST_P(HttpLimitsTest, AnsweredRequestsShowInMetricsOnTheirOwnPortOnly) {
    ASSERT_EQ(client().post(checkUser, {{"fbid", "1"}}).body, "0");
    ASSERT_EQ(client().get("/metrics").status, 404u) << "never on the game's port";
    ASSERT_TRUE(gameServer().metricsPort());
    TestClient operators(*gameServer().metricsPort());
    EXPECT_EQ(operators.post(checkUser, {{"fbid", "1"}}).status, 404u) << "nothing of the game there";
    EXPECT_EQ(operators.get("/healthz").body, "ok\n");
    // A reply is counted once its last byte is written, which may be just after the client read it.
    const auto counted = [](const HttpReply& m) {
        // The early 404s closed their connections: the operators' one is left.
        return m.body.find("status=\"404\"} 2\n") != std::string::npos &&
               m.body.find("purrvale_http_open_connections 1\n") != std::string::npos;
    };
    auto metrics = operators.get("/metrics");
    for (int attempt = 0; attempt < 200 && !counted(metrics); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        metrics = operators.get("/metrics");
    }
    ASSERT_EQ(metrics.status, 200u);
    EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4");
    for (const std::string expected : {
             "purrvale_http_requests_total{endpoint=\"/LoginData/checkuser.php\",status=\"200\"} 1\n",
             "purrvale_http_requests_total{endpoint=\"-\",status=\"404\"} 2\n",
             "purrvale_http_request_duration_seconds_bucket{endpoint=\"/LoginData/"
             "checkuser.php\",le=\"+Inf\"} 1\n",
             "purrvale_http_request_duration_seconds_count{endpoint=\"/LoginData/checkuser.php\"} 1\n",
             "# TYPE purrvale_http_request_duration_seconds histogram\n",
             "purrvale_store_queue_waiting{lane=\"write\"} 0\n",
             "purrvale_http_open_connections 1\n",
         }) {
        EXPECT_NE(metrics.body.find(expected), std::string::npos) << expected << metrics.body;
    }
}

/// A server with small caps, so a test can reach them with a handful of connections.
class CappedServerTest : public ServiceTest {
protected:
    static constexpr std::size_t maxConnections = 3;
    static constexpr std::size_t bodyLimit = 4096;

    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.maxConnections = maxConnections;
        config.bodyLimit = bodyLimit;
        config.bodyMemoryLimit = bodyLimit + bodyLimit / 2; // room for one body of the limit, not two
        return config;
    }

    /// Waits (without a time limit of its own; ctest's applies) until `count` connections are open.
    void waitForConnections(std::size_t count) {
        // A client's connect can succeed before the server has accepted the socket, so the tests
        // wait for the server's own count. The comparison is exact: a connection too many keeps
        // this waiting until it closes.
        while (gameServer().openConnections() != count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_P(CappedServerTest, ConnectionsPastTheCapAreAnswered503UntilOneCloses) {
    namespace net = boost::asio;
    net::io_context ioc;
    std::vector<net::ip::tcp::socket> held;
    for (std::size_t i = 0; i < maxConnections; ++i) {
        held.emplace_back(ioc).connect({net::ip::make_address("127.0.0.1"), gameServer().port()});
    }
    // The three places must be taken in the server's count before the extra client comes. client()
    // stays unused in this test, since its connection would count too.
    waitForConnections(maxConnections);
    TestClient extra(gameServer().port());
    const auto refused = extra.get("/healthz");
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.body, "too many connections\n");
    EXPECT_EQ(refused.retryAfter, "1");

    held.pop_back();
    // Without this wait the second request could arrive before the server has noticed the close,
    // and be refused again.
    waitForConnections(maxConnections - 1);
    EXPECT_EQ(extra.get("/healthz").status, 200u);
}

TEST_P(CappedServerTest, UnfinishedBodiesBeyondTheMemoryCapGet503BeforeTheyAreRead) {
    // The 5 is the length of "fbid=", so the body has exactly 4096 bytes: the limit itself is
    // still accepted.
    const std::string body = "fbid=" + std::string(bodyLimit - 5, '1');
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    TestClient first(gameServer().port());
    // The 100 reply says the server has taken the body's bytes from its budget.
    ASSERT_EQ(first.sendRaw(head).status, 100u);
    TestClient second(gameServer().port());
    // The budget is 4096 + 2048 = 6144 bytes. The first body has taken 4096, so the 2048 left
    // cannot hold this one, and the head alone is enough to refuse it.
    const auto refused = second.sendRaw(head);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.retryAfter, "1");

    // Read whole and answered: an id this long is refused as malformed, not over the cap.
    EXPECT_EQ(first.sendRaw(body).status, 400u);
    // The third connection is the last that maxConnections allows while the other two are open.
    // One more would get a 503 for the connection cap and hide what is tested here.
    TestClient third(gameServer().port());
    EXPECT_EQ(third.sendRaw(head).status, 100u) << "the finished body gave its bytes back";
    EXPECT_EQ(third.sendRaw(body).status, 400u);
}

/// A server where one client address may take only part of the connections and of the body
/// budget; loopback addresses 127.0.0.2 … stand for clients on other hosts.
class PerAddressShareTest : public ServiceTest {
protected:
    static constexpr std::size_t bodyLimit = 4096;
    static constexpr std::size_t connectionsPerAddress = 3;
    static constexpr const char* slowAddress = "127.0.0.2";
    static constexpr const char* otherAddress = "127.0.0.3";

    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.maxConnections = 8;
        config.connectionsPerAddress = connectionsPerAddress;
        config.bodyLimit = bodyLimit;
        config.bodyMemoryLimit = 3 * bodyLimit;
        config.bodyMemoryPerAddress = 2 * bodyLimit;
        return config;
    }

    /// A connection from `from` to the test's server (or the one on `port`) that has sent
    /// `bytes` and goes on no further.
    boost::asio::ip::tcp::socket slowClient(const char* from, std::string_view bytes,
                                            std::uint16_t port = 0) {
        namespace net = boost::asio;
        net::ip::tcp::socket socket(m_ioc);
        socket.open(net::ip::tcp::v4());
        socket.bind({net::ip::make_address(from), 0});
        socket.connect({net::ip::make_address("127.0.0.1"), port ? port : gameServer().port()});
        net::write(socket, net::buffer(bytes));
        return socket;
    }

    boost::asio::io_context m_ioc;
};

TEST_P(PerAddressShareTest, SlowBodiesOfOneAddressLeaveTheBodyBudgetToOthers) {
    const std::string body = "fbid=" + std::string(bodyLimit - 5, '1');
    const std::string head = "POST /LoginData/checkuser.php HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // Each 100 reply says the body's bytes are taken from the budget; none of the bodies follows.
    TestClient firstSlow(gameServer().port(), slowAddress);
    TestClient secondSlow(gameServer().port(), slowAddress);
    ASSERT_EQ(firstSlow.sendRaw(head).status, 100u);
    ASSERT_EQ(secondSlow.sendRaw(head).status, 100u);
    TestClient thirdSlow(gameServer().port(), slowAddress);
    const auto refused = thirdSlow.sendRaw(head);
    EXPECT_EQ(refused.status, 503u) << "past its address's share";
    EXPECT_EQ(refused.retryAfter, "1");

    TestClient other(gameServer().port(), otherAddress);
    EXPECT_EQ(other.post(checkUser, {{"fbid", "1"}}).body, "0") << "answered while the slow bodies are held";
    // Still there when it ends: an id this long is refused as malformed.
    EXPECT_EQ(firstSlow.sendRaw(body).status, 400u);
}

TEST_P(PerAddressShareTest, SlowHeadersOfOneAddressLeaveTheConnectionsToOthers) {
    std::vector<boost::asio::ip::tcp::socket> slow;
    for (std::size_t i = 0; i < 8; ++i) {
        slow.push_back(slowClient(slowAddress, "GET /healthz HTTP/1.1\r\nHo"));
    }
    TestClient other(gameServer().port(), otherAddress);
    EXPECT_EQ(other.get("/healthz").body, "ok\n") << "answered while the slow headers are being sent";

    std::size_t refused = 0;
    for (auto& socket : slow) {
        if (socket.available() > 0) {
            std::string reply(socket.available(), '\0');
            boost::asio::read(socket, boost::asio::buffer(reply));
            refused += reply.starts_with("HTTP/1.1 503") ? 1 : 0;
        }
    }
    EXPECT_EQ(refused, slow.size() - connectionsPerAddress);
}

// The header's deadline counts from its first byte; a client that sends one byte at a time
// does not move it, however long it goes on.
TEST_P(PerAddressShareTest, AHeaderSentAByteAtATimeEndsAtItsDeadline) {
    auto config = serverConfig();
    config.headerTimeout = std::chrono::milliseconds(200);
    auto store = openStore(scratch().config());
    ASSERT_TRUE(store.ok()) << store.error().message;
    auto server = GameServer::start(config, std::move(*store));
    ASSERT_TRUE(server.ok()) << server.error().message;
    auto socket = slowClient(slowAddress, "G", (*server)->port());
    boost::system::error_code ec;
    for (int sent = 0; !ec && sent < 1000; ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        boost::asio::write(socket, boost::asio::buffer(std::string_view(sent == 0 ? "E" : "x")), ec);
    }
    EXPECT_TRUE(ec) << "the server still read the header after 10 s";
}

INSTANTIATE_TEST_SUITE_P(Http, HttpLimitsTest, ::testing::Values(Backend::sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Http, CappedServerTest, ::testing::Values(Backend::sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(Http, PerAddressShareTest, ::testing::Values(Backend::sqlite), backendName);

} // namespace
} // namespace server::test
