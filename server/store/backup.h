#pragma once

#include "base/result.h"
#include "server/store/store.h"

#include <filesystem>

namespace server {

/// Writes an online, consistent copy of the store's whole database to `file`, which must not
/// exist yet; servers may go on serving meanwhile. SQLite: `VACUUM INTO` (the copy is itself an
/// SQLite database); PostgreSQL: `pg_dump` in its custom format.
base::Result<void> backupStore(const StoreConfig& config, const std::filesystem::path& file);

/// Checks that `file` is a copy backupStore made for this kind of store, without changing
/// anything.
base::Result<void> checkBackup(const StoreConfig& config, const std::filesystem::path& file);

/// Replaces every row of the store by the rows of the copy in `file`, in one transaction (SQLite:
/// the online backup API; PostgreSQL: `pg_restore --clean --single-transaction`), then brings the
/// schema up to date. Servers on the store should be stopped first: they would keep answering
/// from the data they cached.
base::Result<void> restoreStore(const StoreConfig& config, const std::filesystem::path& file);

} // namespace server
