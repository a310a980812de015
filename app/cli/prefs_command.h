#pragma once

#include <string>
#include <vector>

namespace app {

/// `purrvale prefs list|get KEY|set KEY int|text VALUE|delete KEY [--data-dir DIR]`: `args` are
/// the words after "prefs". Works on "prefs.json" in the data directory; a running game keeps
/// its own copy in memory and overwrites changes made meanwhile, so use it while the game is off.
/// `list` prints one line per key: KEY, its kind ("int" or "text") and its value (texts as JSON
/// strings); `get` prints the bare value. Returns 0; 1 when the key is absent or the file cannot
/// be written; 2 on a usage error, with a one-line reason on stderr.
int runPrefsCommand(const std::vector<std::string>& args);

} // namespace app
