#include "tests/server/test_client.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace server::test {

namespace {

constexpr std::string_view boundary = "purrvale-test-boundary-7MA4YWxkTrZu0gW";

} // namespace

struct TestClient::Connection {
    Connection(std::uint16_t serverPort, std::string fromAddress)
        : port(serverPort), from(std::move(fromAddress)) {}

    net::io_context ioc;
    tcp::socket socket{ioc};
    beast::flat_buffer buffer;
    std::uint16_t port;
    std::string from;

    void ensureOpen() {
        if (socket.is_open()) {
            return;
        }
        buffer.clear();
        if (!from.empty()) {
            socket.open(tcp::v4());
            socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
        }
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }

    HttpReply readReply(bool keepHeaders = false) {
        beast::error_code ec;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::read(socket, buffer, parser, ec);
        if (ec) {
            closeSocket();
            return {};
        }
        auto& response = parser.get();
        HttpReply reply{response.result_int(), response.body(),
                        std::string(response[http::field::content_type]),
                        std::string(response[http::field::retry_after])};
        if (keepHeaders) {
            for (const auto& field : response) {
                std::string name(field.name_string());
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                reply.headers.emplace_back(std::move(name), std::string(field.value()));
            }
        }
        if (!response.keep_alive()) {
            closeSocket();
        }
        return reply;
    }

    HttpReply exchange(http::request<http::string_body>& request, bool keepHeaders = false) {
        ensureOpen();
        request.prepare_payload();
        beast::error_code ec;
        http::write(socket, request, ec);
        if (ec) {
            // A keep-alive connection the server closed meanwhile: retry once, freshly.
            closeSocket();
            ensureOpen();
            http::write(socket, request, ec);
        }
        return readReply(keepHeaders);
    }

    void closeSocket() {
        beast::error_code ignored;
        socket.close(ignored);
    }
};

TestClient::TestClient(std::uint16_t port, std::string from)
    : m_connection(std::make_unique<Connection>(port, std::move(from))) {}

TestClient::~TestClient() = default;

std::string TestClient::multipartContentType() {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string TestClient::multipartBody(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + std::string(boundary) + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value + "\r\n";
    }
    body += "--" + std::string(boundary) + "--\r\n";
    return body;
}

HttpReply TestClient::post(std::string_view path, const Fields& fields) {
    http::request<http::string_body> request{http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, multipartContentType());
    request.body() = multipartBody(fields);
    return m_connection->exchange(request);
}

HttpReply TestClient::postUrlEncoded(std::string_view path, std::string_view body) {
    http::request<http::string_body> request{http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = std::string(body);
    return m_connection->exchange(request);
}

HttpReply TestClient::get(std::string_view path) {
    http::request<http::string_body> request{http::verb::get, path, 11};
    request.set(http::field::host, "127.0.0.1");
    return m_connection->exchange(request);
}

HttpReply TestClient::get(std::string_view path, const Fields& headers) {
    http::request<http::string_body> request{http::verb::get, path, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    return m_connection->exchange(request, true);
}

std::string HttpReply::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (field == name) {
            return value;
        }
    }
    return "";
}

HttpReply TestClient::sendRaw(std::string_view bytes) {
    writeRaw(bytes);
    return readReply();
}

HttpReply TestClient::readReply() {
    return m_connection->readReply();
}

void TestClient::writeRaw(std::string_view bytes) {
    auto& c = *m_connection;
    c.ensureOpen();
    constexpr std::size_t chunk = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        beast::error_code ec;
        net::write(c.socket, net::buffer(bytes.substr(at, chunk)), ec);
        if (ec) {
            break;
        }
    }
}

} // namespace server::test
