#pragma once

#include "app/cli/command_line.h"

namespace app {

/// Adds `purrvale save show FILE`: prints the decoded record as one JSON line on stdout, "class"
/// first, then the members in file order. Exits with 0; 1 with a one-line reason on stderr when
/// the file cannot be read or decoded.
void addSaveShowCommand(CommandLine& commandLine);

} // namespace app
