#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace server {

/// The purrvale-server command line: `serve` and the operator's admin commands. `args` are
/// the arguments after the program name. Output goes to `out`, problems (one line each) to
/// `err`. Returns the process exit code: 0 done, 1 failed, 2 bad usage.
int runCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

} // namespace server
