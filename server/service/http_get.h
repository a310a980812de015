#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace server {

/// The body of a 200 reply to a GET of `url` (http or https only, no redirects followed, at
/// most `maxBytes`), within `timeout` in all; an error naming the URL otherwise. Blocks the
/// calling thread; any thread.
base::Result<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout,
                                  std::size_t maxBytes = 1024 * 1024);

/// POSTs `body` to `url` (http or https only, no redirects followed) with the header lines
/// `headers` ("Name: value"), within `timeout` in all; the reply's status (its body is read and
/// dropped), or an error naming the URL when none came. Blocks the calling thread; any thread.
base::Result<unsigned> httpPost(const std::string& url, std::string_view body,
                                const std::vector<std::string>& headers, std::chrono::milliseconds timeout);

} // namespace server
