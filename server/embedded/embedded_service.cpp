#include "server/embedded/embedded_service.h"

#include "base/files.h"
#include "base/log.h"
#include "server/admin/demo_catalogue.h"
#include "server/store/sqlite_store.h"

#include <chrono>

namespace server {
namespace {

/// One player's game asks little of its service: two threads serve it with room to spare.
ServerConfig embeddedConfig() {
    ServerConfig config;
    config.address = "127.0.0.1";
    // Port 0 lets the system choose, so the base URL can be built only after the server has
    // started and port() is known.
    config.port = 0;
    config.threads = 2;
    return config;
}

/// Long enough for the writes of a purrvale-server that shares the folder to pass; a lock held
/// longer belongs to a process that keeps the database to itself.
constexpr std::chrono::seconds lockWait{2};

/// Moves a damaged database out of the way as the game does a damaged save, with its log beside
/// it under the new name; the log's index is rebuilt from them, so it goes.
base::Result<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file) {
    auto aside = base::setFileAside(file);
    if (!aside) {
        return aside;
    }
    std::error_code ignored;
    std::filesystem::rename(file.string() + "-wal", aside->string() + "-wal", ignored);
    std::filesystem::remove(file.string() + "-shm", ignored);
    return aside;
}

/// Makes the database in `dataDir` one the store can open: a damaged one is set aside for a new
/// one; one another process holds is a temporary error saying what to do.
base::Result<void> prepareDatabase(const std::filesystem::path& dataDir) {
    const std::filesystem::path file = dataDir / sqliteFileName;
    const SqliteFileCheck found = checkSqliteFile(file, lockWait);
    if (found.verdict == SqliteFileCheck::Verdict::inUse) {
        return base::Error{"the database " + file.string() +
                               " is held by another process; stop that program (a purrvale-server "
                               "serving this folder, say) and start the game again to play online",
                           true};
    }
    if (found.verdict == SqliteFileCheck::Verdict::damaged) {
        auto aside = setDatabaseAside(file);
        if (!aside) {
            return base::Error{"the database " + file.string() + " is damaged (" + found.reason +
                               ") and cannot be set aside: " + aside.error().message};
        }
        base::Log::write("game service: the database " + file.string() + " is damaged (" + found.reason +
                             "); moved it to " + aside->string() + " and started a new one at " +
                             file.string(),
                         base::Severity::warning);
    }
    return {};
}

} // namespace

base::Result<std::unique_ptr<EmbeddedService>>
EmbeddedService::start(const std::filesystem::path& dataDir, std::optional<base::SigningKey> standInKey,
                       std::vector<OidcIssuer> oidcIssuers) {
    TRY(prepareDatabase(dataDir));
    auto store = TRY(openStore(StoreConfig{dataDir.string(), ""}));
    if (auto seeded = seedDemoCatalogue(*store); !seeded) {
        return base::Error{"demo catalogue: " + seeded.error().message};
    }
    ServerConfig config = embeddedConfig();
    auto sessionKey = base::keptSigningKey(dataDir / sessionKeyFileName);
    if (!sessionKey) {
        return base::Error{"session key: " + sessionKey.error().message};
    }
    if (!standInKey) {
        auto kept = base::keptSigningKey(dataDir / standInKeyFileName);
        if (!kept) {
            return base::Error{"stand-in key: " + kept.error().message};
        }
        standInKey.emplace(std::move(*kept));
    }
    config.auth.mode = AuthMode::strict;
    config.auth.sessionKey.emplace(std::move(*sessionKey));
    config.auth.standInKey = standInKey;
    config.auth.oidcIssuers = std::move(oidcIssuers);
    auto server = TRY(GameServer::start(config, std::move(store)));
    std::string baseUrl = "http://" + config.address + ":" + std::to_string(server->port());
    return std::unique_ptr<EmbeddedService>(
        new EmbeddedService(std::move(server), std::move(baseUrl), std::move(*standInKey)));
}

EmbeddedService::EmbeddedService(std::unique_ptr<GameServer> server, std::string baseUrl,
                                 base::SigningKey standInKey)
    : m_server(std::move(server)), m_baseUrl(std::move(baseUrl)), m_standInKey(std::move(standInKey)) {}

EmbeddedService::~EmbeddedService() {
    stop();
}

void EmbeddedService::stop() {
    // The server owns the store: destroying it after the stop closes the database.
    if (m_server) {
        m_server->stop();
        // The empty pointer makes a second call, such as the destructor's after an explicit stop,
        // do nothing.
        m_server.reset();
    }
}

} // namespace server
