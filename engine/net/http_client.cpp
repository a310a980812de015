#include "engine/net/http_client.h"

#include "engine/net/http_url_rules.h"

#include <algorithm>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace engine {
using net::isHttpUrl;
using net::schemeOf;
using net::startsWithIgnoringCase;

namespace {

void initialiseCurlOnce() {
    static std::once_flag s_once;
    // Never cleaned up: other libraries in the process may use curl until exit.
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

/// What curl needs while a request runs; freed as soon as the request completes or is aborted.
struct HttpRequest::Transfer {
    CURL* easy = curl_easy_init();
    curl_mime* form = nullptr;
    curl_slist* headers = nullptr;
    std::size_t maxReplyBytes = 0;
    bool replyTooLarge = false;
    bool reachedHttps = false;
    bool downgradeRefused = false;
    bool started = false; ///< handed to the multi handle (else still waiting its turn)
    std::string reply;
    char errorDetail[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_mime_free(form);
        curl_slist_free_all(headers);
    }

    /// The cap lives here because curl's own file-size limit does not stop replies of unknown length.
    static std::size_t onReplyBytes(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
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
        auto* transfer = static_cast<Transfer*>(user);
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

struct HttpClient::Impl {
    HttpClientOptions options;
    CURLM* multi = nullptr;
    std::unordered_set<HttpRequest*> active;
    std::deque<HttpRequest*> waiting;

    /// Hands at most `maxStartsPerPoll` waiting requests to curl, oldest first. Connecting many
    /// transfers at once costs curl far more than a frame can spare.
    void startWaiting() {
        for (std::size_t i = 0; i < options.maxStartsPerPoll && !waiting.empty(); ++i) {
            HttpRequest& request = *waiting.front();
            waiting.pop_front();
            if (curl_multi_add_handle(multi, request.m_transfer->easy) == CURLM_OK) {
                request.m_transfer->started = true;
            } else {
                detach(request);
                request.fail("Cannot start an HTTP request: curl refused the transfer");
            }
        }
    }

    void detach(HttpRequest& request) {
        if (request.m_transfer->started) {
            curl_multi_remove_handle(multi, request.m_transfer->easy);
        } else {
            std::erase(waiting, &request);
        }
        active.erase(&request);
        request.m_client = nullptr;
        request.m_transfer.reset();
        request.m_done = true;
    }

    void complete(HttpRequest& request, CURLcode code) {
        HttpRequest::Transfer& transfer = *request.m_transfer;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &request.m_status);
        if (code != CURLE_OK) {
            request.m_networkError = true;
            request.m_error = transfer.failureText(code);
        } else {
            request.m_text = std::move(transfer.reply);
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
    initialiseCurlOnce();
    m_impl->options = options;
    m_impl->options.maxStartsPerPoll = std::max<std::size_t>(1, options.maxStartsPerPoll);
    // curl reads 0 as its own default of 300 s, not as "no limit".
    m_impl->options.connectTimeoutMs = std::max(1L, options.connectTimeoutMs);
    m_impl->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    const std::vector<HttpRequest*> running(m_impl->active.begin(), m_impl->active.end());
    for (HttpRequest* request : running) {
        m_impl->detach(*request);
        request->fail("Request aborted: the HTTP client shut down");
    }
    curl_multi_cleanup(m_impl->multi);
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
    HttpRequest::Transfer& transfer = *request->m_transfer;
    transfer.form = curl_mime_init(transfer.easy);
    for (const FormField& field : fields) {
        curl_mimepart* part = curl_mime_addpart(transfer.form);
        if (part == nullptr || curl_mime_name(part, field.name.c_str()) != CURLE_OK ||
            curl_mime_data(part, field.value.data(), field.value.size()) != CURLE_OK) {
            request->fail("Cannot build the form section " + field.name);
            return request;
        }
    }
    // An empty "Expect:" stops curl from waiting for "100 Continue" before sending a large body.
    transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(transfer.easy, CURLOPT_MIMEPOST, transfer.form);
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::postUrlEncoded(std::string url, const std::vector<FormField>& fields,
                                                        const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request = prepare(url, headers);
    if (request->done()) {
        return request;
    }
    const std::string body = urlEncodedForm(fields);
    CURL* easy = request->m_transfer->easy;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    return start(std::move(request));
}

std::unique_ptr<HttpRequest> HttpClient::prepare(const std::string& url,
                                                 const std::vector<std::string>& headers) {
    std::unique_ptr<HttpRequest> request(new HttpRequest());
    if (!isHttpUrl(url)) {
        request->fail("Only http and https URLs can be fetched, not " + schemeOf(url));
        return request;
    }
    request->m_transfer = std::make_unique<HttpRequest::Transfer>();
    CURL* easy = request->m_transfer->easy;
    if (easy == nullptr) {
        request->fail("Cannot start an HTTP request: out of curl handles");
        return request;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    for (const std::string& header : headers) {
        if (header.find_first_of("\r\n") != std::string::npos) {
            request->fail("A header line holds a line break");
            return request;
        }
        curl_slist* grown = curl_slist_append(request->m_transfer->headers, header.c_str());
        if (grown == nullptr) {
            request->fail("Cannot add the header line " + header.substr(0, header.find(':')));
            return request;
        }
        request->m_transfer->headers = grown;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->m_transfer->headers);
    return request;
}

std::unique_ptr<HttpRequest> HttpClient::start(std::unique_ptr<HttpRequest> request) {
    if (request->done()) {
        return request;
    }
    HttpRequest::Transfer& transfer = *request->m_transfer;
    CURL* easy = transfer.easy;
    transfer.maxReplyBytes = m_impl->options.maxReplyBytes;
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
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorDetail);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::Transfer::onReplyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_impl->options.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    // Browsers resend a POST answered 301 or 302 as a GET without its body; a service that moved
    // must still get the game's forms.
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, long{CURL_REDIR_POST_301 | CURL_REDIR_POST_302});
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpRequest::Transfer::beforeEachRequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    if (!m_impl->options.certificateAuthoritiesFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_impl->options.certificateAuthoritiesFile.c_str());
    }
    if (!protocolsLimited) {
        request->fail("Cannot start an HTTP request: curl refused its options");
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
    int running = 0;
    curl_multi_perform(m_impl->multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_impl->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // The message dies with its handle's removal, so take what is needed first.
        const CURLcode code = message->data.result;
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        m_impl->complete(*reinterpret_cast<HttpRequest*>(owner), code);
    }
}

std::size_t HttpClient::activeCount() const {
    return m_impl->active.size();
}

} // namespace engine
