/*
 * Text helpers for HTTP requests: they check and name a URL's scheme, word the error for an
 * unsuccessful reply, and encode form fields into one request body.
 */
#include "engine/net/http_url_rules.h"

#include "base/percent_encoding.h"
#include "engine/net/http_client.h"

#include <algorithm>
#include <cctype>

namespace engine::net {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The size test comes first because std::equal reads prefix.size() characters of `text`.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool isHttpUrl(std::string_view url) {
    return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

std::string schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    return colon == std::string_view::npos ? std::string("no scheme") : std::string(url.substr(0, colon));
}

std::string httpErrorText(long status) {
    return "HTTP error " + std::to_string(status) + (status < 400 ? ": a redirect with no place to go" : "");
}

} // namespace engine::net

namespace engine {

std::string urlEncodedForm(const std::vector<FormField>& fields) {
    std::string body;
    for (const FormField& field : fields) {
        // Keeps the separator off the first field: a=1 then b=2 gives "a=1&b=2". The "=" makes the
        // body non-empty even when the first name is empty.
        body += (body.empty() ? "" : "&") + base::percentEncoded(field.name) + "=" +
                base::percentEncoded(field.value);
    }
    return body;
}

} // namespace engine
