#pragma once

#include "server/store/store.h"

#include <memory>
#include <string>

namespace server {

/// File name of the SQLite database inside the data directory.
inline constexpr const char* sqliteFileName = "purrvale-server.sqlite3";

/// Opens (creating directory and file if needed) the SQLite back end in `dataDir`: WAL journal
/// so reads run beside the one writer connection, synchronous=FULL so an accepted order
/// survives power loss, a busy timeout, and BEGIN IMMEDIATE for every write so writers of
/// several processes queue instead of failing.
base::Result<std::unique_ptr<Store>>
openSqliteStore(const std::string& dataDir, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

} // namespace server
