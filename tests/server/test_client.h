#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    unsigned status = 0; ///< 0 when the connection ended without a reply
    std::string body;
    std::string contentType;
    std::string retryAfter;
    Fields headers = {}; ///< every field, names in lower case; only from get() with headers

    /// The value of the field `name` (lower case); "" when absent.
    std::string header(std::string_view name) const;
};

/// A small blocking HTTP/1.1 client on one keep-alive connection to 127.0.0.1:`port`,
/// reconnecting when the server closed it. Not thread-safe: one per thread.
class TestClient {
public:
    /// `from`: the loopback address the client connects from (127.0.0.2 …), so that tests can
    /// stand for several client addresses; empty: the system's choice.
    explicit TestClient(std::uint16_t port, std::string from = {});
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    /// POST of a multipart/form-data body, one part per field, in order.
    HttpReply post(std::string_view path, const Fields& fields);
    /// POST of an application/x-www-form-urlencoded body given as is.
    HttpReply postUrlEncoded(std::string_view path, std::string_view body);
    HttpReply get(std::string_view path);
    /// A GET with these header fields; the reply keeps all of its own.
    HttpReply get(std::string_view path, const Fields& headers);
    /// Writes `bytes` as they are (ignoring a server that stops reading) and reads one reply.
    HttpReply sendRaw(std::string_view bytes);
    /// The two halves of sendRaw, for requests sent in pieces.
    void writeRaw(std::string_view bytes);
    HttpReply readReply();

    /// The multipart body `post` sends, with the boundary of `multipartContentType`.
    static std::string multipartBody(const Fields& fields);
    static std::string multipartContentType();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace server::test
