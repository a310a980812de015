#pragma once

#include "server/admin/command_line.h"

namespace server {

/// `backup FILE` and `restore FILE`: the whole store copied out, or replaced by a copy.
void addBackupCommands(CLI::App& app, CommandRun& run);

} // namespace server
