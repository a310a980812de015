// The HTTP client in the browser: the browser's own fetch carries each request (same-origin calls
// to the service that served the page), and `poll` completes the ones it finished, so a request
// completes on the main thread between frames as it does with curl.
#include "engine/net/http_client.h"
#include "engine/net/http_url_rules.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <emscripten/fetch.h>
#include <unordered_set>

namespace engine {

/// What the browser's fetch needs while a request runs: the method, headers and body it reads,
/// and the fetch handle, closed (aborting it if it still runs) when the request goes.
struct HttpRequest::Transfer {
    std::string url;
    std::string method = "GET";
    std::vector<std::string> headerTexts; ///< name, value, name, value…
    std::vector<const char*> headerPointers;
    std::string body;
    emscripten_fetch_t* fetch = nullptr;
    bool finished = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (fetch != nullptr) {
            emscripten_fetch_close(fetch);
        }
    }

    static void onFinished(emscripten_fetch_t* fetch) {
        static_cast<Transfer*>(fetch->userData)->finished = true;
    }
};

struct HttpClient::Impl {
    HttpClientOptions options;
    std::unordered_set<HttpRequest*> active;
    std::deque<HttpRequest*> waiting;

    void startWaiting() {
        for (std::size_t i = 0; i < options.maxStartsPerPoll && !waiting.empty(); ++i) {
            HttpRequest& request = *waiting.front();
            waiting.pop_front();
            HttpRequest::Transfer& transfer = *request.m_transfer;
            emscripten_fetch_attr_t attributes;
            emscripten_fetch_attr_init(&attributes);
            std::strncpy(attributes.requestMethod, transfer.method.c_str(),
                         sizeof attributes.requestMethod - 1);
            attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
            attributes.userData = &transfer;
            attributes.onsuccess = &HttpRequest::Transfer::onFinished;
            attributes.onerror = &HttpRequest::Transfer::onFinished;
            transfer.headerPointers.clear();
            for (const std::string& text : transfer.headerTexts) {
                transfer.headerPointers.push_back(text.c_str());
            }
            transfer.headerPointers.push_back(nullptr);
            attributes.requestHeaders = transfer.headerPointers.data();
            if (!transfer.body.empty()) {
                attributes.requestData = transfer.body.data();
                attributes.requestDataSize = transfer.body.size();
            }
            transfer.fetch = emscripten_fetch(&attributes, transfer.url.c_str());
            if (transfer.fetch == nullptr) {
                detach(request);
                request.fail("Cannot start an HTTP request: the browser refused the fetch");
            }
        }
    }

    void detach(HttpRequest& request) {
        std::erase(waiting, &request);
        active.erase(&request);
        request.m_client = nullptr;
        request.m_transfer.reset();
        request.m_done = true;
    }

    void complete(HttpRequest& request) {
        const emscripten_fetch_t& fetch = *request.m_transfer->fetch;
        request.m_status = fetch.status;
        if (fetch.status == 0) {
            // The browser tells a page nothing more of a failed fetch (no connection, refused, CORS).
            request.m_networkError = true;
            request.m_error = "Network error: the browser's fetch of the URL failed";
        } else if (fetch.numBytes > options.maxReplyBytes) {
            request.m_networkError = true;
            request.m_error = "Reply larger than " + std::to_string(options.maxReplyBytes) + " bytes";
        } else {
            request.m_text.assign(fetch.data, static_cast<std::size_t>(fetch.numBytes));
            if (request.isHttpError()) {
                request.m_error = net::httpErrorText(request.m_status);
            }
        }
        detach(request);
    }
};

HttpRequest::HttpRequest() = default;

void HttpRequest::fail(std::string reason) {
    m_transfer.reset();
    m_networkError = true;
    m_error = std::move(reason);
    m_done = true;
}

HttpRequest::~HttpRequest() {
    if (m_client != nullptr) {
        m_client->detach(*this);
    }
}

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
    m_impl->options.maxStartsPerPoll = std::max<std::size_t>(1, options.maxStartsPerPoll);
}

HttpClient::~HttpClient() {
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
    if (request->done()) {
        return request;
    }
    // A boundary that no section holds, so no section can end the body early.
    std::string boundary = "purrvale-form-boundary";
    const auto occurs = [&boundary](const FormField& field) {
        return field.value.find(boundary) != std::string::npos ||
               field.name.find(boundary) != std::string::npos;
    };
    while (std::any_of(fields.begin(), fields.end(), occurs)) {
        boundary += "-x";
    }
    HttpRequest::Transfer& transfer = *request->m_transfer;
    for (const FormField& field : fields) {
        if (field.name.find_first_of("\"\r\n") != std::string::npos) {
            request->fail("Cannot build the form section " + field.name);
            return request;
        }
        transfer.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name +
                         "\"\r\n\r\n" + field.value + "\r\n";
    }
    transfer.body += "--" + boundary + "--\r\n";
    transfer.method = "POST";
    transfer.headerTexts.push_back("Content-Type");
    transfer.headerTexts.push_back("multipart/form-data; boundary=" + boundary);
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::postUrlEncoded(std::string url, const std::vector<FormField>& fields,
                                                        const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request = prepare(url, headers);
    if (request->done()) {
        return request;
    }
    HttpRequest::Transfer& transfer = *request->m_transfer;
    transfer.method = "POST";
    transfer.body = urlEncodedForm(fields);
    transfer.headerTexts.push_back("Content-Type");
    transfer.headerTexts.push_back("application/x-www-form-urlencoded");
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::prepare(const std::string& url,
                                                 const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request(new HttpRequest());
    if (!net::isHttpUrl(url)) {
        request->fail("Only http and https URLs can be fetched, not " + net::schemeOf(url));
        return request;
    }
    request->m_transfer = std::make_unique<HttpRequest::Transfer>();
    request->m_transfer->url = url;
    for (const std::string& header : headers) {
        const auto colon = header.find(':');
        if (header.find_first_of("\r\n") != std::string::npos || colon == std::string::npos) {
            request->fail(colon == std::string::npos ? "A header line has no name"
                                                     : "A header line holds a line break");
            return request;
        }
        const auto value = header.find_first_not_of(' ', colon + 1);
        request->m_transfer->headerTexts.push_back(header.substr(0, colon));
        request->m_transfer->headerTexts.push_back(value == std::string::npos ? "" : header.substr(value));
    }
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
    if (m_impl->active.empty()) {
        return;
    }
    m_impl->startWaiting();
    const std::vector<HttpRequest*> running(m_impl->active.begin(), m_impl->active.end());
    for (HttpRequest* request : running) {
        if (request->m_transfer && request->m_transfer->finished) {
            m_impl->complete(*request);
        }
    }
}

std::size_t HttpClient::activeCount() const {
    return m_impl->active.size();
}

} // namespace engine
