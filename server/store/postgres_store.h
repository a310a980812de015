#pragma once

#include "server/store/sql_driver.h"
#include "server/store/store.h"

#include <memory>
#include <string>

namespace server {

/// Opens the PostgreSQL back end at `url` (a libpq URL "postgresql://…" or keyword string) and
/// creates or migrates the schema of server/store/sql.h. Same behaviour as the SQLite back end.
/// The store keeps at most 8 reading and 8 writing connections, opened as concurrent calls need
/// them and replaced when the server closed them. The database must use the UTF8 encoding.
base::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url);

/// The connections of openPostgresStore to `url`, for openSqlStore.
sql::Driver postgresDriver(const std::string& url);

} // namespace server
