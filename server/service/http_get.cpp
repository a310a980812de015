/*
 * Makes blocking HTTP calls with libcurl, on a fresh handle for each call. Both entry points hand
 * a Reply on their own stack to request, which sets the shared options, and curl then feeds the
 * body to keep piece by piece while the transfer runs. An oversized body ends the transfer and
 * sets a flag; the GET treats that as an error, while the POST carries on, since it needs just the
 * status.
 */
#include "server/service/http_get.h"

#include <curl/curl.h>
#include <memory>

namespace server {

namespace {

struct Reply {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

// curl's own size limit does not stop replies of unknown length, so the cap is kept here.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
    auto& reply = *static_cast<Reply*>(user);
    const auto bytes = size * count;
    // With maxBytes 100 and 90 bytes kept, a piece of 10 still fits and one of 11 does not.
    // Returning fewer bytes than were offered makes curl end the transfer with a write error.
    if (reply.body.size() + bytes > reply.maxBytes) {
        reply.tooLarge = true;
        return 0;
    }
    reply.body.append(data, bytes);
    return bytes;
}

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

/// A handle for `url` with the rules every request of the service follows.
Curl request(const std::string& url, std::chrono::milliseconds timeout, Reply& reply) {
    Curl curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return curl;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    // Without this curl may use signals for its timeouts, which does not suit a process with many
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    return curl;
}

} // namespace

base::Result<unsigned> httpPost(const std::string& url, std::string_view body,
                                const std::vector<std::string>& headers, std::chrono::milliseconds timeout) {
    Reply reply;
    reply.maxBytes = 64 * 1024;
    const auto curl = request(url, timeout, reply);
    if (!curl) {
        return base::Error{"cannot post to " + url + ": curl did not start"};
    }
    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    // Curl copies neither the header list nor the body set below, so both must live until the
    // transfer is done.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    // The size is given because a string_view need not end in a zero byte.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    const auto code = curl_easy_perform(curl.get());
    if (code != CURLE_OK && !reply.tooLarge) {
        return base::Error{"cannot post to " + url + ": " + curl_easy_strerror(code)};
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return static_cast<unsigned>(status);
}

base::Result<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout,
                                  std::size_t maxBytes) {
    Reply reply;
    reply.maxBytes = maxBytes;
    const auto curl = request(url, timeout, reply);
    if (!curl) {
        return base::Error{"cannot fetch " + url + ": curl did not start"};
    }
    const auto code = curl_easy_perform(curl.get());
    // Tested before curl's own code, since the cap also shows up there, as a plain write error.
    if (reply.tooLarge) {
        return base::Error{"cannot fetch " + url + ": the reply is larger than " + std::to_string(maxBytes) +
                           " bytes"};
    }
    if (code != CURLE_OK) {
        return base::Error{"cannot fetch " + url + ": " + curl_easy_strerror(code)};
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        return base::Error{"cannot fetch " + url + ": status " + std::to_string(status)};
    }
    return std::move(reply.body);
}

} // namespace server
