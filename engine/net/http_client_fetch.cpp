// The HTTP client's transport in the browser: the browser's own fetch carries each request
// (same-origin calls to the service that served the page), and each poll completes the ones it
// finished, so a request completes on the main thread between frames as it does with curl.
#include "engine/net/http_transport.h"

#include <algorithm>
#include <cstring>
#include <emscripten/fetch.h>

namespace engine::net {
namespace {

/// What the browser's fetch needs while a request runs: the method, headers and body it reads,
/// and the fetch handle, closed (aborting it if it still runs) when the request goes.
struct FetchTransfer final : HttpRequest::Transfer {
    std::string url;
    std::string method = "GET";
    std::vector<std::string> headerTexts; ///< name, value, name, value…
    std::vector<const char*> headerPointers;
    std::string body;
    emscripten_fetch_t* fetch = nullptr;
    bool finished = false;
    std::vector<FetchTransfer*>* begun = nullptr; ///< the transport's list, once begun

    ~FetchTransfer() override {
        if (fetch != nullptr) {
            emscripten_fetch_close(fetch);
        }
        if (begun != nullptr) {
            std::erase(*begun, this);
        }
    }

    static void onFinished(emscripten_fetch_t* fetch) {
        static_cast<FetchTransfer*>(fetch->userData)->finished = true;
    }
};

FetchTransfer& fetchTransfer(HttpRequest::Transfer& transfer) {
    return static_cast<FetchTransfer&>(transfer);
}

class FetchTransport final : public Transport {
public:
    explicit FetchTransport(const HttpClientOptions& options) : m_maxReplyBytes(options.maxReplyBytes) {}
    ~FetchTransport() override {
        for (FetchTransfer* transfer : m_begun) {
            transfer->begun = nullptr;
        }
    }
    FetchTransport(const FetchTransport&) = delete;
    FetchTransport& operator=(const FetchTransport&) = delete;

    std::unique_ptr<HttpRequest::Transfer>
    open(const std::string& url, const std::vector<std::string>& headers, std::string& failure) override {
        auto transfer = std::make_unique<FetchTransfer>();
        transfer->url = url;
        for (const std::string& header : headers) {
            const auto colon = header.find(':');
            if (colon == std::string::npos) {
                failure = "A header line has no name";
                return nullptr;
            }
            const auto value = header.find_first_not_of(' ', colon + 1);
            transfer->headerTexts.push_back(header.substr(0, colon));
            transfer->headerTexts.push_back(value == std::string::npos ? "" : header.substr(value));
        }
        return transfer;
    }

    std::string setMultipartForm(HttpRequest::Transfer& any, const std::vector<FormField>& fields) override {
        // A boundary that no section holds, so no section can end the body early.
        std::string boundary = "purrvale-form-boundary";
        const auto occurs = [&boundary](const FormField& field) {
            return field.value.find(boundary) != std::string::npos ||
                   field.name.find(boundary) != std::string::npos;
        };
        while (std::any_of(fields.begin(), fields.end(), occurs)) {
            boundary += "-x";
        }
        FetchTransfer& transfer = fetchTransfer(any);
        for (const FormField& field : fields) {
            if (field.name.find_first_of("\"\r\n") != std::string::npos) {
                return "Cannot build the form section " + field.name;
            }
            transfer.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name +
                             "\"\r\n\r\n" + field.value + "\r\n";
        }
        transfer.body += "--" + boundary + "--\r\n";
        transfer.method = "POST";
        transfer.headerTexts.push_back("Content-Type");
        transfer.headerTexts.push_back("multipart/form-data; boundary=" + boundary);
        return {};
    }

    void setUrlEncodedBody(HttpRequest::Transfer& any, std::string body) override {
        FetchTransfer& transfer = fetchTransfer(any);
        transfer.method = "POST";
        transfer.body = std::move(body);
        transfer.headerTexts.push_back("Content-Type");
        transfer.headerTexts.push_back("application/x-www-form-urlencoded");
    }

    std::string begin(HttpRequest::Transfer& any) override {
        FetchTransfer& transfer = fetchTransfer(any);
        emscripten_fetch_attr_t attributes;
        emscripten_fetch_attr_init(&attributes);
        std::strncpy(attributes.requestMethod, transfer.method.c_str(), sizeof attributes.requestMethod - 1);
        attributes.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attributes.userData = &transfer;
        attributes.onsuccess = &FetchTransfer::onFinished;
        attributes.onerror = &FetchTransfer::onFinished;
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
            return "Cannot start an HTTP request: the browser refused the fetch";
        }
        m_begun.push_back(&transfer);
        transfer.begun = &m_begun;
        return {};
    }

    void advance(const std::function<void(HttpRequest&, TransferOutcome)>& finished) override {
        // `finished` destroys the transfer, which leaves the list.
        const std::vector<FetchTransfer*> begun = m_begun;
        for (FetchTransfer* transfer : begun) {
            if (!transfer->finished) {
                continue;
            }
            const emscripten_fetch_t& fetch = *transfer->fetch;
            TransferOutcome outcome;
            outcome.status = fetch.status;
            if (fetch.status == 0) {
                // The browser tells a page nothing more of a failed fetch (no connection, refused, CORS).
                outcome.failure = "Network error: the browser's fetch of the URL failed";
            } else if (fetch.numBytes > m_maxReplyBytes) {
                outcome.failure = "Reply larger than " + std::to_string(m_maxReplyBytes) + " bytes";
            } else {
                outcome.reply.assign(fetch.data, static_cast<std::size_t>(fetch.numBytes));
            }
            finished(*transfer->owner, std::move(outcome));
        }
    }

private:
    std::size_t m_maxReplyBytes;
    std::vector<FetchTransfer*> m_begun;
};

} // namespace

std::unique_ptr<Transport> makeTransport(const HttpClientOptions& options) {
    return std::make_unique<FetchTransport>(options);
}

} // namespace engine::net
