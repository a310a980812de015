// The HTTP client's transport on the desktop: curl's multi interface, advanced once per poll.
#include "engine/net/http_transport.h"
#include "engine/net/http_url_rules.h"

#include <curl/curl.h>
#include <mutex>

namespace engine::net {
namespace {

void initialiseCurlOnce() {
    static std::once_flag s_once;
    // Never cleaned up: other libraries in the process may use curl until exit.
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/// What curl needs while a request runs; freed as soon as the request completes or is aborted.
struct CurlTransfer final : HttpRequest::Transfer {
    CURL* easy = curl_easy_init();
    CURLM* multi = nullptr; ///< set once handed to the multi handle (else still waiting its turn)
    curl_mime* form = nullptr;
    curl_slist* headers = nullptr;
    std::size_t maxReplyBytes = 0;
    bool replyTooLarge = false;
    bool reachedHttps = false;
    bool downgradeRefused = false;
    std::string reply;
    char errorDetail[CURL_ERROR_SIZE] = {};

    ~CurlTransfer() override {
        if (multi != nullptr) {
            curl_multi_remove_handle(multi, easy);
        }
        curl_easy_cleanup(easy);
        curl_mime_free(form);
        curl_slist_free_all(headers);
    }

    /// The cap lives here because curl's own file-size limit does not stop replies of unknown length.
    static std::size_t onReplyBytes(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<CurlTransfer*>(user);
        const std::size_t length = size * count;
        if (length > transfer->maxReplyBytes - transfer->reply.size()) {
            transfer->replyTooLarge = true;
            return 0; // curl ends the transfer with a write error
        }
        transfer->reply.append(data, length);
        return length;
    }

    /// Runs before each request of the transfer, redirected ones too. curl has no rule of its own
    /// against a redirect from https to plain http, which would send the request in the clear.
    static int beforeEachRequest(void* user, char*, char*, int, int) {
        auto* transfer = static_cast<CurlTransfer*>(user);
        char* url = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
        const bool https = url != nullptr && startsWithIgnoringCase(url, "https://");
        if (transfer->reachedHttps && !https) {
            transfer->downgradeRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        transfer->reachedHttps = https;
        return CURL_PREREQFUNC_OK;
    }

    std::string failureText(CURLcode code) const {
        if (replyTooLarge) {
            return "Reply larger than " + std::to_string(maxReplyBytes) + " bytes";
        }
        if (downgradeRefused) {
            return "Redirect from https to http refused";
        }
        std::string text = curl_easy_strerror(code);
        if (errorDetail[0] != '\0') {
            text += ": ";
            text += errorDetail;
        }
        return text;
    }
};

CurlTransfer& curlTransfer(HttpRequest::Transfer& transfer) {
    return static_cast<CurlTransfer&>(transfer);
}

class CurlTransport final : public Transport {
public:
    explicit CurlTransport(const HttpClientOptions& options) : m_options(options) {
        initialiseCurlOnce();
        m_multi = curl_multi_init();
    }
    ~CurlTransport() override { curl_multi_cleanup(m_multi); }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::unique_ptr<HttpRequest::Transfer>
    open(const std::string& url, const std::vector<std::string>& headers, std::string& failure) override {
        auto transfer = std::make_unique<CurlTransfer>();
        CURL* easy = transfer->easy;
        if (easy == nullptr) {
            failure = "Cannot start an HTTP request: out of curl handles";
            return nullptr;
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        for (const std::string& header : headers) {
            curl_slist* grown = curl_slist_append(transfer->headers, header.c_str());
            if (grown == nullptr) {
                failure = "Cannot add the header line " + header.substr(0, header.find(':'));
                return nullptr;
            }
            transfer->headers = grown;
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        transfer->maxReplyBytes = m_options.maxReplyBytes;
#if LIBCURL_VERSION_NUM >= 0x075500
        const bool protocolsLimited =
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#else
        constexpr long httpOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
        const bool protocolsLimited = curl_easy_setopt(easy, CURLOPT_PROTOCOLS, httpOnly) == CURLE_OK &&
                                      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, httpOnly) == CURLE_OK;
#endif
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorDetail);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onReplyBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        // curl reads 0 as its own default of 300 s, not as "no limit" (the client makes it at least 1).
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, HttpClient::maxRedirects);
        // Browsers resend a POST answered 301 or 302 as a GET without its body; a service that moved
        // must still get the game's forms.
        curl_easy_setopt(easy, CURLOPT_POSTREDIR, long{CURL_REDIR_POST_301 | CURL_REDIR_POST_302});
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::beforeEachRequest);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
        if (!m_options.certificateAuthoritiesFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.certificateAuthoritiesFile.c_str());
        }
        if (!protocolsLimited) {
            failure = "Cannot start an HTTP request: curl refused its options";
            return nullptr;
        }
        return transfer;
    }

    std::string setMultipartForm(HttpRequest::Transfer& any, const std::vector<FormField>& fields) override {
        CurlTransfer& transfer = curlTransfer(any);
        transfer.form = curl_mime_init(transfer.easy);
        for (const FormField& field : fields) {
            curl_mimepart* part = curl_mime_addpart(transfer.form);
            if (part == nullptr || curl_mime_name(part, field.name.c_str()) != CURLE_OK ||
                curl_mime_data(part, field.value.data(), field.value.size()) != CURLE_OK) {
                return "Cannot build the form section " + field.name;
            }
        }
        // An empty "Expect:" stops curl from waiting for "100 Continue" before sending a large body.
        transfer.headers = curl_slist_append(transfer.headers, "Expect:");
        curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, transfer.headers);
        curl_easy_setopt(transfer.easy, CURLOPT_MIMEPOST, transfer.form);
        return {};
    }

    void setUrlEncodedBody(HttpRequest::Transfer& any, std::string body) override {
        CURL* easy = curlTransfer(any).easy;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }

    std::string begin(HttpRequest::Transfer& any) override {
        CurlTransfer& transfer = curlTransfer(any);
        if (curl_multi_add_handle(m_multi, transfer.easy) != CURLM_OK) {
            return "Cannot start an HTTP request: curl refused the transfer";
        }
        transfer.multi = m_multi;
        return {};
    }

    void advance(const std::function<void(HttpRequest&, TransferOutcome)>& finished) override {
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // The message dies with its handle's removal, so take what is needed first.
            const CURLcode code = message->data.result;
            char* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            auto* transfer = reinterpret_cast<CurlTransfer*>(owner);
            TransferOutcome outcome;
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &outcome.status);
            if (code != CURLE_OK) {
                outcome.failure = transfer->failureText(code);
            } else {
                outcome.reply = std::move(transfer->reply);
            }
            finished(*transfer->owner, std::move(outcome));
        }
    }

private:
    HttpClientOptions m_options;
    CURLM* m_multi = nullptr;
};

} // namespace

std::unique_ptr<Transport> makeTransport(const HttpClientOptions& options) {
    return std::make_unique<CurlTransport>(options);
}

} // namespace engine::net
