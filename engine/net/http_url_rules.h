#pragma once

#include <string>
#include <string_view>

// What every HTTP client of the engine checks the same way, whichever transport carries it.
namespace engine::net {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
/// Only these are ever fetched.
bool isHttpUrl(std::string_view url);
/// The scheme of `url` for an error text, or "no scheme".
std::string schemeOf(std::string_view url);
/// The error text of a reply with status 300 or above; a 3xx reaches the game only when it
/// named no place to go.
std::string httpErrorText(long status);

} // namespace engine::net
