#pragma once

#include "base/result.h"
#include "server/store/sql_driver.h"
#include "server/store/store.h"

#include <memory>

namespace server {

/// The store over `driver`: creates or migrates the schema of sql.h, then answers every Store
/// call with its statements. Reads lease a connection from a pool of readers; writes lease one
/// from a pool of writers (one connection for SQLite) and run in a write transaction each.
base::Result<std::unique_ptr<Store>> openSqlStore(sql::Driver driver);

} // namespace server
