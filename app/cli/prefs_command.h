#pragma once

#include "app/cli/command_line.h"

namespace app {

/// Adds `purrvale prefs list|get KEY|set KEY int|text VALUE|delete KEY [--data-dir DIR]`, which
/// work on "prefs.json" in the data directory. A running game keeps its own copy in memory and
/// overwrites changes made meanwhile, so use them while the game is off.
/// `list` prints one line per key: KEY, its kind ("int" or "text") and its value (texts as JSON
/// strings); `get` prints the bare value. Both only read: a missing folder or file holds no
/// preferences, and a damaged file is reported (exit 1) and left where it is. `set` and `delete`
/// create the folder if missing and set a damaged file aside before writing. Exit codes: 0; 1
/// when the key is absent or the file cannot be read or written, with a one-line reason on stderr.
void addPrefsCommand(CommandLine& commandLine);

} // namespace app
