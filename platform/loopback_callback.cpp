/*
 * Receives a browser redirect on a small HTTP listener bound to the loopback address. The
 * constructor opens the port and starts a thread, which takes connections one after another,
 * answers each, and passes the query of the first callback request to the owner's function on that
 * same thread. Waits are cut into short polls so the thread notices the stop flag, which the
 * destructor sets before joining it.
 */
#include "platform/loopback_callback.h"

#include "base/percent_encoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Checked before each read of up to 2048 bytes, so a head can end slightly above it, at most 16383
// + 2048 = 18431 bytes.
constexpr std::size_t requestHeadLimit = 16 * 1024;
// Each wait for a connection or for data lasts at most this long before m_stop is looked at again.
constexpr int pollMilliseconds = 50;

void sendAll(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a browser
        // that has hung up into an error return instead of a SIGPIPE that would end the process.
        const auto n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void reply(int connection, const char* status, const std::string& body) {
    sendAll(connection, std::string("HTTP/1.1 ") + status +
                            "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

} // namespace

// Splits at each '&', then at the first '=': "code=a%20b&state" gives code "a b" and state with an
// empty value, and "a=b=c" gives a the value "b=c". Empty pairs are skipped, and a repeated name
// keeps its last value.
CallbackQuery parseQuery(std::string_view query) {
    CallbackQuery parameters;
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto pair = query.substr(0, end);
        const auto equals = pair.find('=');
        if (!pair.empty()) {
            // A parameter with a bad escape is left out: a login it spoils ends on the state check.
            auto name = base::percentDecoded(pair.substr(0, equals));
            auto value =
                base::percentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
            if (name && value) {
                parameters[std::move(*name)] = std::move(*value);
            }
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return parameters;
}

LoopbackCallback::LoopbackCallback(OnCallback onCallback) : m_onCallback(std::move(onCallback)) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return;
    }
    // Both members are set before the thread starts, since serve reads m_listener straight away.
    // After a failed setup there is no thread.
    m_listener = listener;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

// The listener is closed after the join, so the thread never polls a closed or reused descriptor.
// The join also waits for a running callback, so the object must not be destroyed from inside that
// callback.
LoopbackCallback::~LoopbackCallback() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

std::string LoopbackCallback::redirectUri() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/callback";
}

void LoopbackCallback::serve() {
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, pollMilliseconds) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        answer(connection);
        ::close(connection);
    }
}

// Reads the request head only: the redirect is a GET whose whole message is its head.
void LoopbackCallback::answer(int connection) {
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < requestHeadLimit && !m_stop) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, pollMilliseconds) <= 0) {
            continue;
        }
        const auto n = ::recv(connection, buffer, sizeof buffer, 0);
        // The browser closed or the read failed before the head was complete: nothing is answered,
        // and a later request can still be the first callback.
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto lineEnd = head.find("\r\n");
    const std::string_view line = std::string_view(head).substr(0, lineEnd);
    constexpr std::string_view get = "GET /callback";
    // The character after the path must be '?' or a space, so "/callbacks" gets a 404, as does a
    // browser's icon request, without using up the one callback.
    if (!line.starts_with(get) ||
        (line.size() > get.size() && line[get.size()] != '?' && line[get.size()] != ' ')) {
        reply(connection, "404 Not Found", "<!doctype html><title>Not found</title>");
        return;
    }
    // Cuts out what lies between "GET " and the last space: in "GET /callback?code=1 HTTP/1.1"
    // that space is at 20, giving 16 characters. Without a second space, 3 − 4 wraps to npos and
    // the rest of the line is taken.
    const auto target = line.substr(4, line.rfind(' ') - 4);
    const auto question = target.find('?');
    // A browser may ask again (a reload); only the first callback counts.
    const bool first = !std::exchange(m_answered, true);
    // The page goes out before the callback runs, so the browser does not wait for the owner's
    // work.
    reply(connection, "200 OK", closingPage);
    if (first) {
        m_onCallback(parseQuery(question == std::string_view::npos ? std::string_view()
                                                                   : target.substr(question + 1)));
    }
}

} // namespace platform
