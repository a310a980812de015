#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace server {

/// The body of a 200 reply to a GET of `url` (http or https only, no redirects followed, at
/// most `maxBytes`), within `timeout` in all; an error naming the URL otherwise. Blocks the
/// calling thread; any thread.
base::Result<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout,
                                  std::size_t maxBytes = 1024 * 1024);

} // namespace server
