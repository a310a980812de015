#pragma once

#include "server/admin/command_line.h"

namespace server {

/// `serve`: the process's lifecycle. Opens the store, starts the server, and stops it (draining
/// requests in flight) on SIGINT or SIGTERM.
void addServeCommand(CLI::App& app, CommandRun& run);

} // namespace server
