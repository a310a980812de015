/*
 * Compares and cuts HTTP header text through views, copying nothing: mediaType is built on
 * trimmed, and both return pieces of the caller's text that stay valid only as long as that text
 * does.
 */
#include "server/http/header_text.h"

#include <algorithm>
#include <cctype>

namespace server {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // The length counts both ends: for "  a " first and last are both 2, so it is 2 - 2 + 1 = 1.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view mediaType(std::string_view contentType) {
    return trimmed(contentType.substr(0, contentType.find(';')));
}

} // namespace server
