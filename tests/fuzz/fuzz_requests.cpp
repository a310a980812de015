// Input: the bytes a client sends on one connection (one request or several pipelined), to a real
// GameServer on loopback over a real SQLite store with the demo catalogue. Whatever arrives, the
// server must neither crash nor fail: no reply 500 and no exception caught by a worker.
//
// The session is bound to a TCP socket, so the input goes through one; the client half-closes
// after the last byte, so every input ends as soon as the server has answered what it got. The
// store lives on /dev/shm and starts afresh every `inputsPerStore` inputs so it does not grow
// without bound; an input alone always meets a fresh store.
#include "base/log.h"
#include "server/admin/demo_catalogue.h"
#include "server/http/game_server.h"
#include "server/store/sqlite_store.h"
#include "tests/support/temp_folder.h"

#include <arpa/inet.h>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

constexpr int inputsPerStore = 4096;

class Service {
public:
    Service() : m_folder(std::filesystem::path("/dev/shm")) {
        auto store = server::openSqliteStore(m_folder.path().string());
        if (!store || !server::seedDemoCatalogue(**store)) {
            fail("cannot open the store in " + m_folder.path().string());
        }
        server::ServerConfig config;
        config.port = 0;
        config.threads = 2;
        auto started = server::GameServer::start(config, std::move(*store));
        if (!started) {
            fail(started.error().message);
        }
        m_server = std::move(*started);
    }

    std::uint16_t port() const { return m_server->port(); }

    static void fail(const std::string& why) {
        std::cerr << "fuzz_requests: " << why << "\n";
        std::abort();
    }

private:
    // First, so the server is stopped before its folder goes.
    testsupport::TempFolder m_folder;
    std::unique_ptr<server::GameServer> m_server;
};

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                   errno != EINPROGRESS)) {
        Service::fail("cannot connect to the server");
    }
    return fd;
}

/// Sends `input`, half-closes, and returns everything the server wrote until it closed. Reads
/// while writing, so a server answering a long pipeline never waits on a client that writes.
std::string exchange(std::uint16_t port, std::string_view input) {
    const int fd = connectTo(port);
    std::string received;
    std::size_t sent = 0;
    bool writing = true;
    for (;;) {
        if (writing && sent == input.size()) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd waitFor{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        ::poll(&waitFor, 1, -1);
        if (writing && (waitFor.revents & POLLOUT)) {
            const auto n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN) {
                writing = false; // the server closed early (413, 431, 400): read what it said
            }
        }
        if (waitFor.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16 * 1024];
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                break;
            }
        }
    }
    ::close(fd);
    return received;
}

/// The status of every reply in `replies`; a reply cut short at the end (a reset) is left out.
std::vector<unsigned> statuses(std::string_view replies) {
    std::vector<unsigned> found;
    while (!replies.empty()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(boost::none);
        beast::error_code ec;
        while (!parser.is_done() && !ec) {
            replies.remove_prefix(parser.put(net::buffer(replies.data(), replies.size()), ec));
        }
        if (ec == http::error::need_more) {
            break;
        }
        if (ec) {
            Service::fail("the server wrote a malformed reply: " + ec.message());
        }
        found.push_back(parser.get().result_int());
    }
    return found;
}

void checkLog() {
    for (const auto& line : base::Log::takeNew()) {
        if (line.find("caught an exception") != std::string::npos ||
            line.find(" failed: ") != std::string::npos) {
            Service::fail("the server logged: " + line);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    base::Log::setStderrEcho(std::nullopt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::optional<Service> service;
    static int inputs = 0;
    if (inputs++ % inputsPerStore == 0) {
        service.reset();
        service.emplace();
    }
    const std::string replies = exchange(service->port(), {reinterpret_cast<const char*>(data), size});
    checkLog();
    for (const unsigned status : statuses(replies)) {
        if (status == 500) {
            Service::fail("the server answered 500:\n" + replies.substr(0, 2000));
        }
    }
    return 0;
}
