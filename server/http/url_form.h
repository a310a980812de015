#pragma once

#include "base/result.h"
#include "server/http/form.h"

#include <string_view>

namespace server {

/// Parses an application/x-www-form-urlencoded body: "&"-separated name=value pairs, "+" for
/// space and %HH escapes. A bad escape, a repeated name or too many fields is an error.
base::Result<Form> parseUrlEncoded(std::string_view body);

} // namespace server
