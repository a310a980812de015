#pragma once

#include <string_view>

/// Small helpers for HTTP header values, shared by the form parsers and the server.
namespace server {

/// ASCII case-insensitive equality, as header names, media types and codings compare.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// `text` without leading and trailing spaces and tabs.
std::string_view trimmed(std::string_view text);

/// The media type of a Content-Type value: what comes before any ";", trimmed.
std::string_view mediaType(std::string_view contentType);

} // namespace server
