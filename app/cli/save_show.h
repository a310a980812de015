#pragma once

#include "app/cli/command_line.h"

namespace app {

/// Adds `purrvale save show FILE`: prints the decoded record as one JSON line on stdout, "class"
/// first, then the members in file order. Exits with 0; 1 with a one-line reason on stderr when
/// the file cannot be read or decoded.
///
/// Adds `purrvale save restore [N] [--data-dir DIR]` too: puts the board save backup
/// "player01.dat.N" (default 1) back as "player01.dat", keeping the file it replaces as the
/// newest backup. Exits 1 with a one-line reason when the backup is missing or is no board save.
void addSaveShowCommand(CommandLine& commandLine);

} // namespace app
