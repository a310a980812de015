#pragma once

#include "app/cli/command_line.h"

namespace app {

/// Adds `purrvale settings [--data-dir DIR] [--set KEY=VALUE]...`, which prints every setting of
/// the game as the game would start with it: one line "KEY = VALUE  (ORIGIN)" each, ORIGIN being
/// "default", "settings.json" or "--set", texts JSON-quoted. It only reads: a missing folder or
/// file changes nothing. Exit codes: 0; 1 with the reason on stderr, naming the key, when the
/// game would refuse to start with those settings.
void addSettingsCommand(CommandLine& commandLine);

} // namespace app
