#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One text section of a multipart/form-data body.
struct FormField {
    std::string name;
    std::string value;
};

/// Limits of every request a client starts. A request that is connected has no time limit: the
/// game waits for its reply as long as the server takes.
struct HttpClientOptions {
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
    /// How long resolving the host and connecting (with the TLS handshake) may take before the
    /// request fails as a network error. At least 1.
    long connectTimeoutMs = 10000;
    /// Requests handed to curl per poll; later ones wait their turn in order. Bounds the work one
    /// frame can be charged with when many requests start together. At least 1.
    std::size_t maxStartsPerPoll = 8;
    /// A PEM file of the authorities whose certificates https servers may show, in place of the
    /// system's; empty: the system's.
    std::string certificateAuthoritiesFile = {};
};

class HttpRequest;

/// NAME=VALUE pairs joined by "&", both percent-encoded.
std::string urlEncodedForm(const std::vector<FormField>& fields);

/// The process's one HTTP client: every request shares its connection pool. Main thread only.
/// Requests run in the background of `poll`; nothing here ever blocks the frame.
/// Only http and https URLs are fetched. Redirects are followed, at most `maxRedirects` of them,
/// only to http and https and never from https back to http; a POST stays a POST with its body
/// through a 301, 302, 307 or 308 (a 303 asks for a GET).
class HttpClient {
public:
    static constexpr long maxRedirects = 5;

    explicit HttpClient(HttpClientOptions options = {});
    /// Requests still running complete as network errors; they stay valid for their owners.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Starts a GET of `url` as given: no query added, no body. The caller owns the request.
    /// `headers` are extra header lines ("Name: value"); one holding a line break fails the request.
    std::unique_ptr<HttpRequest> get(std::string url, const std::vector<std::string>& headers = {});
    /// Starts a POST of a multipart/form-data body with one text section per field, in order.
    std::unique_ptr<HttpRequest> postForm(std::string url, std::vector<FormField> fields,
                                          const std::vector<std::string>& headers = {});

    /// Starts a POST of an application/x-www-form-urlencoded body of `fields`, in order (OAuth's
    /// token endpoints take only this form).
    std::unique_ptr<HttpRequest> postUrlEncoded(std::string url, const std::vector<FormField>& fields,
                                                const std::vector<std::string>& headers = {});

    /// Advances every transfer and completes the finished ones. Called once per frame from the
    /// main loop; never waits for the network.
    void poll();

    /// Requests started and neither completed nor destroyed.
    std::size_t activeCount() const;

    struct Impl;

private:
    std::unique_ptr<HttpRequest> prepare(const std::string& url, const std::vector<std::string>& headers);
    std::unique_ptr<HttpRequest> start(std::unique_ptr<HttpRequest> request);

    std::unique_ptr<Impl> m_impl;
};

/// A request and, once `done`, its outcome. Owned by whoever started it (usually a task);
/// destroying it before it is done aborts the transfer and frees its handle.
class HttpRequest {
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    bool done() const { return m_done; }
    /// The request could not be carried out (bad URL, no connection, cut short, reply too large…).
    bool isNetworkError() const { return m_networkError; }
    /// The server answered with a status of 400 or above, or with a redirect that leads nowhere
    /// (its reply is not the one asked for).
    bool isHttpError() const { return !m_networkError && m_status >= 300; }
    /// The reply's status; 0 when no status line arrived.
    long status() const { return m_status; }
    /// Why the request failed, for the log; empty on success.
    const std::string& error() const { return m_error; }
    /// The reply body (also for an HTTP error status); empty after a network error.
    const std::string& text() const { return m_text; }

    struct Transfer;

private:
    friend class HttpClient;
    friend struct HttpClient::Impl;
    HttpRequest();

    void fail(std::string reason);

    std::unique_ptr<Transfer> m_transfer;
    HttpClient::Impl* m_client = nullptr;
    bool m_done = false;
    bool m_networkError = false;
    long m_status = 0;
    std::string m_error;
    std::string m_text;
};

} // namespace engine
