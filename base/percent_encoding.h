#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

// Percent-encoding (RFC 3986) as forms and URL queries use it, for the game's requests, its
// login's loopback redirect and the service's url-encoded forms alike.
namespace base {

/// `text` with every byte but the unreserved ones (letters, digits, "-._~") written as %XX: a
/// safe query or form value.
std::string percentEncoded(std::string_view text);

/// A form or query value read back: "+" is a space and %XX its byte; a "%" without two hex
/// digits after it is an error.
Result<std::string> percentDecoded(std::string_view text);

} // namespace base
