// Input: a Content-Type value, a line feed, then the body. Both form parsers must give a
// value or an error for anything, without crashing or reading out of bounds.
#include "server/http/multipart.h"
#include "server/http/url_form.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const auto contentType = input.substr(0, newline);
    const auto body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    if (auto boundary = server::multipartBoundary(contentType)) {
        auto form = server::parseMultipart(*boundary, body);
        if (form) {
            for (const auto& field : form->fields()) {
                (void)form->find(field.name);
            }
        }
    }
    (void)server::parseUrlEncoded(body);
    return 0;
}
