/*
 * Splits a url-encoded body on ampersands, decodes each name and value and gathers them in a Form.
 * The first pair that breaks a rule ends the parse with an error, so a caller gets the whole form
 * or none of it.
 */
#include "server/http/url_form.h"

#include "base/percent_encoding.h"

namespace server {
namespace {

base::Result<std::string> inForm(base::Result<std::string> decoded) {
    if (!decoded) {
        return base::Error{decoded.error().message + " in url-encoded form"};
    }
    return decoded;
}

} // namespace

base::Result<Form> parseUrlEncoded(std::string_view body) {
    Form form;
    while (!body.empty()) {
        const auto end = std::min(body.find('&'), body.size());
        const auto pair = body.substr(0, end);
        // Clamped, since the last pair has no separator after it and removing more than is left
        // would be undefined.
        body.remove_prefix(std::min(end + 1, body.size()));
        if (pair.empty()) {
            continue;
        }
        if (form.fields().size() == maxFormFields) {
            return base::Error{"url-encoded form has too many fields"};
        }
        // A pair without an equals sign is a name with an empty value: "a=1&&b" gives a as "1" and
        // b as "".
        const auto equals = std::min(pair.find('='), pair.size());
        auto name = TRY(inForm(base::percentDecoded(pair.substr(0, equals))));
        auto value = TRY(inForm(base::percentDecoded(pair.substr(std::min(equals + 1, pair.size())))));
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
