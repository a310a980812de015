#include "server/store/postgres_store.h"

namespace server {

// Placeholder until the libpq back end lands; the declaration in the header is the contract.
engine::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url)
{
    return engine::Error{"PostgreSQL back end is not built into this binary (" +
                         redactedUrl(url) + ")"};
}

} // namespace server
