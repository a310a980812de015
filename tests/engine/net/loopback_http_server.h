#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::test {

/// A request as the server read it.
struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string contentType;
    std::string body;
    std::string authorization;  ///< the Authorization header; empty when none came
    std::string idempotencyKey; ///< the Idempotency-Key header; empty when none came
    std::string signature;      ///< the X-Purrvale-Signature header; empty when none came
};

/// What the server does with a request.
struct ServerReply {
    enum class Kind {
        Reply,         ///< a whole response
        CloseMidReply, ///< a status line and half the announced body, then the connection closes
        Hang,          ///< no answer; the server waits until the client goes away
        Reset,         ///< no answer; the connection is reset (RST) at once
    };
    unsigned status = 200;
    std::string body;
    Kind kind = Kind::Reply;
    bool chunked = false; ///< send the body without a Content-Length
    /// Header fields sent besides the framing ones, such as a redirect's Location.
    std::vector<std::pair<std::string, std::string>> headers = {};
};

/// A key and a certificate for 127.0.0.1 signed with that key, made anew; a client that trusts
/// `certificatePem` as its one authority reaches a server that shows it.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;

    static TestCertificate make();
};

/// An HTTP/1.1 server on 127.0.0.1 and an ephemeral port, serving on its own threads from the
/// moment it is constructed until it is destroyed (which stops and joins them). The handler runs
/// on those threads, concurrently for different connections. Given a certificate, it serves
/// https with it.
class LoopbackHttpServer {
public:
    using Handler = std::function<ServerReply(const ReceivedRequest&)>;

    explicit LoopbackHttpServer(Handler handler, int threads = 2,
                                const std::optional<TestCertificate>& tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short port() const;
    std::string url(std::string_view target) const;

    /// Connections answered with Kind::Hang that the client has since closed.
    int abandonedConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// A loopback port that refuses connections: bound but not listening, and held for the test's
/// lifetime so no other test can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string url(std::string_view target) const;

private:
    int m_socket = -1;
    unsigned short m_port = 0;
};

/// A loopback port whose connections never complete: it listens with a backlog of none that
/// connections of its own fill, so the system drops every further connection attempt unanswered,
/// as a dead host does. Held for the test's lifetime.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    std::string url(std::string_view target) const;

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    unsigned short m_port = 0;
};

} // namespace engine::test
