// The HTTP client's own part, whichever transport carries the requests: who owns a request, the
// queue that bounds how many start per poll, the checks every request passes before it starts,
// and how a transport's outcome reads to the game.
#include "engine/net/http_client.h"

#include "engine/net/http_transport.h"
#include "engine/net/http_url_rules.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace engine {

// Turns each call into a heap-allocated request that the caller owns and the client tracks by raw
// pointer. The get and post calls run a request through prepare, an optional body step and start,
// which only queues it. Later polls hand queued requests to the transport and record the outcomes
// it reports. Both ends of the link may die first: a destroyed request detaches itself from the
// client, and a destroyed client detaches its requests.
struct HttpClient::Impl {
    HttpClientOptions options;
    std::unique_ptr<net::Transport> transport;
    // Holds every started request until it is detached, those in `waiting` included.
    std::unordered_set<HttpRequest*> active;
    std::deque<HttpRequest*> waiting;

    /// Hands at most `maxStartsPerPoll` waiting requests to the transport, oldest first. Starting
    /// many transfers at once costs a transport far more than a frame can spare.
    void startWaiting() {
        // A refused start also uses up a turn. With a limit of 8, 20 queued requests leave in
        // polls of 8, 8 and 4.
        for (std::size_t i = 0; i < options.maxStartsPerPoll && !waiting.empty(); ++i) {
            HttpRequest& request = *waiting.front();
            waiting.pop_front();
            if (std::string failure = transport->begin(*request.m_transfer); !failure.empty()) {
                detach(request);
                request.fail(std::move(failure));
            }
        }
    }

    // Drops every link between client and request, whether it is still queued or already running.
    // Resetting the transfer frees the transport's handle, so a transport must not touch a
    // transfer after reporting it finished.
    void detach(HttpRequest& request) {
        std::erase(waiting, &request);
        active.erase(&request);
        request.m_client = nullptr;
        request.m_transfer.reset();
        request.m_done = true;
    }

    void complete(HttpRequest& request, net::TransferOutcome outcome) {
        // Set before the failure check, so a reply cut off for its size can be a network error and
        // still carry status 200.
        request.m_status = outcome.status;
        if (!outcome.failure.empty()) {
            request.m_networkError = true;
            request.m_error = std::move(outcome.failure);
        } else {
            request.m_text = std::move(outcome.reply);
            // Reads the status stored above. A 404 keeps its body in m_text and gets an error text
            // too.
            if (request.isHttpError()) {
                request.m_error = net::httpErrorText(request.m_status);
            }
        }
        detach(request);
    }
};

HttpRequest::HttpRequest() = default;

// Leaves m_client alone, so a request that was started must be detached first.
void HttpRequest::fail(std::string reason) {
    m_transfer.reset();
    m_networkError = true;
    m_error = std::move(reason);
    m_done = true;
}

HttpRequest::~HttpRequest() {
    // Non-null only from start to detach, so a finished request never reaches into a client that
    // may be gone.
    if (m_client != nullptr) {
        m_client->detach(*this);
    }
}

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
    // With 0, startWaiting would never start anything. Both limits are raised before makeTransport
    // receives them.
    m_impl->options.maxStartsPerPoll = std::max<std::size_t>(1, options.maxStartsPerPoll);
    m_impl->options.connectTimeoutMs = std::max(1L, options.connectTimeoutMs);
    m_impl->transport = net::makeTransport(m_impl->options);
}

HttpClient::~HttpClient() {
    // A copy, because detach erases from `active` during the loop. The transport is still alive
    // here, as the transfers need when they release their handles.
    const std::vector<HttpRequest*> running(m_impl->active.begin(), m_impl->active.end());
    for (HttpRequest* request : running) {
        m_impl->detach(*request);
        request->fail("Request aborted: the HTTP client shut down");
    }
}

std::unique_ptr<HttpRequest> HttpClient::get(std::string url, const std::vector<std::string>& headers) {
    return start(prepare(url, headers));
}

std::unique_ptr<HttpRequest> HttpClient::postForm(std::string url, std::vector<FormField> fields,
                                                  const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request = prepare(url, headers);
    // A failed prepare leaves no transfer to attach a body to; the caller gets the finished
    // request with its error.
    if (request->done()) {
        return request;
    }
    if (std::string failure = m_impl->transport->setMultipartForm(*request->m_transfer, fields);
        !failure.empty()) {
        // Not yet queued, so there is nothing to detach.
        request->fail(std::move(failure));
        return request;
    }
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::postUrlEncoded(std::string url, const std::vector<FormField>& fields,
                                                        const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request = prepare(url, headers);
    if (request->done()) {
        return request;
    }
    m_impl->transport->setUrlEncodedBody(*request->m_transfer, urlEncodedForm(fields));
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::prepare(const std::string& url,
                                                 const std::vector<std::string>& headers) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<HttpRequest> request(new HttpRequest());
    if (!net::isHttpUrl(url)) {
        request->fail("Only http and https URLs can be fetched, not " + net::schemeOf(url));
        return request;
    }
    for (const std::string& header : headers) {
        if (header.find_first_of("\r\n") != std::string::npos) {
            request->fail("A header line holds a line break");
            return request;
        }
    }
    std::string failure;
    request->m_transfer = m_impl->transport->open(url, headers, failure);
    if (!request->m_transfer) {
        request->fail(std::move(failure));
        return request;
    }
    // Stays valid while the unique_ptr is moved around, since the request itself never changes
    // address.
    request->m_transfer->owner = request.get();
    return request;
}

std::unique_ptr<HttpRequest> HttpClient::start(std::unique_ptr<HttpRequest> request) {
    if (request->done()) {
        return request;
    }
    m_impl->waiting.push_back(request.get());
    m_impl->active.insert(request.get());
    request->m_client = m_impl.get();
    return request;
}

void HttpClient::poll() {
    // No active request means none waiting and none in the transport.
    if (m_impl->active.empty()) {
        return;
    }
    m_impl->startWaiting();
    m_impl->transport->advance([this](HttpRequest& request, net::TransferOutcome outcome) {
        m_impl->complete(request, std::move(outcome));
    });
}

std::size_t HttpClient::activeCount() const {
    return m_impl->active.size();
}

} // namespace engine
