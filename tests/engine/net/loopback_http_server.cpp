#include "tests/engine/net/loopback_http_server.h"

// clang-format off
// Boost 1.74 Asio uses std::exchange without including <utility> itself.
#include <utility>
// clang-format on

#include <arpa/inet.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// 64 MiB, or 67,108,864 bytes. Set on each parser because Beast's own default limit for a request
// body is much lower; a larger body fails the read, and the handler never sees it.
constexpr std::size_t maxRequestBodyBytes = 64 * 1024 * 1024;

// Takes the library's free function as a template argument, so the deleter has no state and the
// smart pointer stays the size of a raw one.
template <auto Free> struct Freeing {
    template <typename T> void operator()(T* p) const { Free(p); }
};
template <typename T, auto Free> using OpenSslPtr = std::unique_ptr<T, Freeing<Free>>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// Lets `write` print into a memory BIO and copies the result out. `write` must return 1 for
// success, as OpenSSL's PEM writers do; a failure throws.
std::string pemOf(const std::function<int(BIO*)>& write) {
    const OpenSslPtr<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && write(bio.get()) == 1, "cannot write PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero and dies with
    // `bio`, hence the copy by length.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

// Builds a self-signed P-256 certificate in memory. The order matters: the signature covers all
// the other fields, so whatever changes the certificate must come before X509_sign.
TestCertificate TestCertificate::make() {
    const OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    const OpenSslPtr<X509, X509_free> certificate(X509_new());
    check(key != nullptr && certificate != nullptr, "out of memory");
    X509* cert = certificate.get();
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago, so a small clock difference or rounding to whole seconds does not
    // make it "not yet valid", until 86,400 seconds (one day) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // This points at the name inside the certificate, so adding an entry edits the certificate
    // itself; there is nothing to free.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equal to subject marks the certificate as its own authority; CA:TRUE below lets a
    // client accept it in that role.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key.get());
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // The client checks the address against the subject's alternative names, never the CN.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        // X509_add_ext stores a copy, so the extension made here is still ours to free on each
        // turn of the loop.
        const OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        check(extension != nullptr && X509_add_ext(cert, extension.get(), -1) == 1,
              "cannot add an extension");
    }
    // X509_sign returns the signature's size rather than 1, so success is any value above zero.
    check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "cannot sign");
    return {pemOf([&](BIO* out) { return PEM_write_bio_X509(out, cert); }), pemOf([&](BIO* out) {
                return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
            })};
}

// State shared by the accept loop, the sessions and the server threads. Sessions hold a plain
// reference to it, so it must outlive the running of their callbacks.
struct LoopbackHttpServer::Impl {
    Handler handler;
    // Must stay declared before `acceptor`, which is constructed on it and has to be destroyed
    // first.
    asio::io_context context;
    // Holding a value is what makes the server speak https: both accept() and url() test it. It is
    // filled before the first accept and not changed afterwards.
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor{context};
    std::vector<std::thread> threads;
    // Atomic because sessions raise it on server threads while a test reads it from its own.
    std::atomic<int> abandoned{0};

    void accept();
};

namespace {

/// One connection, over a plain socket or a TLS stream on one.
template <typename Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, LoopbackHttpServer::Impl& server)
        : m_stream(std::move(stream)), m_server(server) {}

    // Needs the session to be owned by a shared_ptr already, since shared_from_this() is called
    // from here on. A failed TLS handshake drops the last reference, which destroys the session
    // and closes its socket.
    void start() {
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            readRequest();
        } else {
            m_stream.async_handshake(asio::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code error) {
                                         if (!error) {
                                             self->readRequest();
                                         }
                                     });
        }
    }

private:
    void readRequest() {
        // A Beast parser handles a single message, so each request on a kept connection gets a
        // fresh one. `m_buffer` is kept instead, as it may already hold the first bytes of the
        // next request.
        m_parser.emplace();
        m_parser->body_limit(maxRequestBodyBytes);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             if (!error) {
                                 self->answer();
                             }
                         });
    }

    // Copies the request into plain strings, where an absent header becomes an empty one, then
    // calls the handler right here on the server thread. A handler that blocks therefore occupies
    // one of the threads until it returns.
    void answer() {
        const auto& request = m_parser->get();
        const ReceivedRequest received{std::string(request.method_string()),
                                       std::string(request.target()),
                                       std::string(request[http::field::content_type]),
                                       request.body(),
                                       std::string(request[http::field::authorization]),
                                       std::string(request["Idempotency-Key"]),
                                       std::string(request["X-Purrvale-Signature"])};
        const ServerReply reply = m_server.handler(received);
        switch (reply.kind) {
        case ServerReply::Kind::Reply:
            sendWhole(reply, request.keep_alive());
            break;
        case ServerReply::Kind::CloseMidReply:
            sendHalfThenClose(reply);
            break;
        case ServerReply::Kind::Hang:
            waitForClientToLeave();
            break;
        case ServerReply::Kind::Reset:
            reset();
            break;
        }
    }

    void sendWhole(const ServerReply& reply, bool keepAlive) {
        // The response lives in the session because the asynchronous write still reads it after
        // this function, and the caller's `reply`, are gone.
        m_response.emplace();
        m_response->result(reply.status);
        m_response->version(11);
        m_response->body() = reply.body;
        m_response->keep_alive(keepAlive);
        for (const auto& [name, value] : reply.headers) {
            m_response->set(name, value);
        }
        if (reply.chunked) {
            m_response->chunked(true);
        } else {
            // Derives Content-Length from the body, so it must follow the body's assignment. The
            // chunked branch sends Transfer-Encoding in its place.
            m_response->prepare_payload();
        }
        http::async_write(m_stream, *m_response,
                          [self = this->shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                              // Reading again replaces the parser, which is fine by now: the reply
                              // is out and nothing refers to the old request.
                              if (!error && keepAlive) {
                                  self->readRequest();
                              } else {
                                  self->close();
                              }
                          });
    }

    void sendHalfThenClose(const ServerReply& reply) {
        // Announces twice what it sends: a 10-byte body goes out under Content-Length 20, so the
        // client is still waiting for 10 bytes when the connection closes. The body must not be
        // empty, since twice zero is zero and the reply would be whole.
        m_raw = "HTTP/1.1 " + std::to_string(reply.status) +
                " OK\r\nContent-Length: " + std::to_string(reply.body.size() * 2) + "\r\n\r\n" + reply.body;
        asio::async_write(
            m_stream, asio::buffer(m_raw),
            [self = this->shared_from_this()](beast::error_code, std::size_t) { self->close(); });
    }

    // Keeps a read pending, as that is how the client's departure shows: end of stream or a reset
    // arrives as an error and is counted once. Bytes that do arrive are thrown away and the wait
    // goes on.
    void waitForClientToLeave() {
        m_stream.async_read_some(asio::buffer(m_discard),
                                 [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) {
                                         ++self->m_server.abandoned;
                                     } else {
                                         self->waitForClientToLeave();
                                     }
                                 });
    }

    // A zero linger time makes close() send RST rather than FIN.
    void reset() {
        beast::error_code ignored;
        // Set on the TCP socket beneath the stream, so plain and TLS connections are reset alike;
        // it must precede close() to have effect.
        m_stream.lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
        m_stream.lowest_layer().close(ignored);
    }

    void close() {
        beast::error_code ignored;
        m_stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.lowest_layer().close(ignored);
    }

    Stream m_stream;
    LoopbackHttpServer::Impl& m_server;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    std::string m_raw;
    std::array<char, 256> m_discard{};
};

} // namespace

// Keeps one accept pending and renews it after each connection; an error ends the loop. The strand
// becomes the new socket's executor, so one session's callbacks do not overlap even with several
// threads running.
void LoopbackHttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(context), [this](beast::error_code error, tcp::socket socket) {
        if (error) {
            return;
        }
        if (tls) {
            using TlsStream = asio::ssl::stream<tcp::socket>;
            std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *tls), *this)->start();
        } else {
            std::make_shared<Session<tcp::socket>>(std::move(socket), *this)->start();
        }
        accept();
    });
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int threads,
                                       const std::optional<TestCertificate>& tls)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = std::move(handler);
    if (tls) {
        asio::ssl::context& context = m_impl->tls.emplace(asio::ssl::context::tls_server);
        context.use_certificate_chain(asio::buffer(tls->certificatePem));
        context.use_private_key(asio::buffer(tls->keyPem), asio::ssl::context::pem);
    }
    // Port 0 lets the system pick a free port, which port() later reads back from the bound
    // acceptor.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections);
    // Queued before the threads start, because run() returns at once when a context has no work.
    m_impl->accept();
    for (int i = 0; i < threads; ++i) {
        m_impl->threads.emplace_back([this] { m_impl->context.run(); });
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Stopping makes each run() return without waiting for open connections, hung ones included;
    // joining then ensures no callback still uses the state when it is freed.
    m_impl->context.stop();
    for (std::thread& thread : m_impl->threads) {
        thread.join();
    }
}

unsigned short LoopbackHttpServer::port() const {
    return m_impl->acceptor.local_endpoint().port();
}

std::string LoopbackHttpServer::url(std::string_view target) const {
    return (m_impl->tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port()) +
           std::string(target);
}

int LoopbackHttpServer::abandonedConnections() const {
    return m_impl->abandoned.load();
}

RefusingPort::RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    // The address was bound with port 0; getsockname has overwritten it with the port the system
    // chose, in network byte order.
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(m_socket);
}

std::string RefusingPort::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

UnansweredPort::UnansweredPort() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // `address` now carries the real port, which the connections below need in order to reach this
    // listener.
    m_port = ntohs(address.sin_port);
    // The accept queue holds one connection past its backlog; two make sure it is full.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so that connect() returns at once even when the queue is full and the
        // attempt goes unanswered; a blocking one could stall the constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept open until the destructor and never accepted, so the queue does not drain while the
        // port is in use.
        m_fillers.push_back(filler);
    }
}

UnansweredPort::~UnansweredPort() {
    for (const int filler : m_fillers) {
        ::close(filler);
    }
    ::close(m_listener);
}

std::string UnansweredPort::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

} // namespace engine::test
