#pragma once

#include "engine/net/http_client.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The seam between the HTTP client's own part (http_client.cpp: who owns a request, the queue of
// waiting ones, the rules every request is checked by, how an outcome reads) and the transport
// that carries the requests: curl (http_client_curl.cpp) or the browser's fetch
// (http_client_fetch.cpp). Exactly one transport is linked.
namespace engine::net {

/// How a transfer ended, as its transport saw it.
struct TransferOutcome {
    /// The reply's status; 0 when no status line arrived.
    long status = 0;
    /// Why the request could not be carried out; empty when a reply arrived (whatever its status).
    std::string failure;
    std::string reply;
};

/// The transport of one client. Main thread only; its transfers die before it does.
class Transport {
public:
    virtual ~Transport() = default;

    /// A transfer of `url` carrying the extra header lines ("Name: value", none holding a line
    /// break), not yet begun; null, with `failure` said, when the transport cannot make it.
    virtual std::unique_ptr<HttpRequest::Transfer>
    open(const std::string& url, const std::vector<std::string>& headers, std::string& failure) = 0;
    /// Makes the transfer a POST of a multipart/form-data body, one text section per field in
    /// order; the failure, or empty.
    virtual std::string setMultipartForm(HttpRequest::Transfer& transfer,
                                         const std::vector<FormField>& fields) = 0;
    /// Makes the transfer a POST of the application/x-www-form-urlencoded `body`.
    virtual void setUrlEncodedBody(HttpRequest::Transfer& transfer, std::string body) = 0;
    /// Sets the transfer going; the failure, or empty.
    virtual std::string begin(HttpRequest::Transfer& transfer) = 0;
    /// Advances every transfer begun and calls `finished` for each one that ended, with its owner
    /// (which may destroy the transfer there and then). Never waits for the network.
    virtual void
    advance(const std::function<void(HttpRequest& owner, TransferOutcome outcome)>& finished) = 0;
};

/// The transport this build links.
std::unique_ptr<Transport> makeTransport(const HttpClientOptions& options);

} // namespace engine::net

namespace engine {

/// What a transport keeps for one request while it runs: each transport's own kind derives from
/// it. Destroying it aborts the transfer.
struct HttpRequest::Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    virtual ~Transfer() = default;

    HttpRequest* owner = nullptr;
};

} // namespace engine
