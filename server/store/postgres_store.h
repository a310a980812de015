#pragma once

#include "server/store/store.h"

#include <memory>
#include <string>

namespace server {

/// Opens the PostgreSQL back end at `url` ("postgresql://…") and creates or migrates the
/// schema of server/store/sql.h. Same behaviour as the SQLite back end.
engine::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url);

} // namespace server
