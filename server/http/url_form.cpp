#include "server/http/url_form.h"

#include <optional>

namespace server {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

base::Result<std::string> decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] != '%') {
            decoded += text[i];
        } else {
            const auto high = i + 2 < text.size() ? hexDigit(text[i + 1]) : std::nullopt;
            const auto low = i + 2 < text.size() ? hexDigit(text[i + 2]) : std::nullopt;
            if (!high || !low) {
                return base::Error{"bad %-escape in url-encoded form"};
            }
            decoded += static_cast<char>(*high * 16 + *low);
            i += 2;
        }
    }
    return decoded;
}

} // namespace

base::Result<Form> parseUrlEncoded(std::string_view body) {
    Form form;
    while (!body.empty()) {
        const auto end = std::min(body.find('&'), body.size());
        const auto pair = body.substr(0, end);
        body.remove_prefix(std::min(end + 1, body.size()));
        if (pair.empty()) {
            continue;
        }
        if (form.fields().size() == maxFormFields) {
            return base::Error{"url-encoded form has too many fields"};
        }
        const auto equals = std::min(pair.find('='), pair.size());
        auto name = TRY(decode(pair.substr(0, equals)));
        auto value = TRY(decode(pair.substr(std::min(equals + 1, pair.size()))));
        if (name.empty()) {
            return base::Error{"url-encoded form field without a name"};
        }
        if (!form.add(std::move(name), std::move(value))) {
            return base::Error{"url-encoded form repeats a field name"};
        }
    }
    return form;
}

} // namespace server
