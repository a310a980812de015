#pragma once

#include "base/result.h"
#include "server/store/store.h"

#include <filesystem>
#include <memory>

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
/// schema up to date. Refused while a server holds a ServingLock on the store: it would keep
/// answering from the data it cached, and go on numbering orders after the backup's.
base::Result<void> restoreStore(const StoreConfig& config, const std::filesystem::path& file);

/// Held by a server as long as it serves a store, so that a restore is refused meanwhile (and a
/// server cannot start during a restore). SQLite: a shared flock of serving.lock in the data
/// directory; PostgreSQL: a shared advisory lock on a connection of its own. Several servers may
/// hold it at once; a crash lets it go.
class ServingLock {
public:
    virtual ~ServingLock() = default;
};

/// Takes the store's ServingLock; an error while a restore runs.
base::Result<std::unique_ptr<ServingLock>> holdServingLock(const StoreConfig& config);

} // namespace server
