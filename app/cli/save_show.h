#pragma once

#include <string>
#include <vector>

namespace app {

/// `purrvale save show FILE`: `args` are the words after "save show" (just FILE). Prints the
/// decoded record as one JSON line on stdout: "class" first, then the members in file order.
/// Returns 0; 1 with a one-line reason on stderr when the file cannot be read or decoded; 2 on
/// a usage error.
int runSaveShow(const std::vector<std::string>& args);

} // namespace app
