#include "server/embedded/embedded_service.h"

#include "server/admin/demo_catalogue.h"

namespace server {
namespace {

/// One player's game asks little of its service: two threads serve it with room to spare.
ServerConfig embeddedConfig() {
    ServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.threads = 2;
    return config;
}

} // namespace

base::Result<std::unique_ptr<EmbeddedService>>
EmbeddedService::start(const std::filesystem::path& dataDir, std::optional<base::SigningKey> standInKey,
                       std::vector<OidcIssuer> oidcIssuers) {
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
        m_server.reset();
    }
}

} // namespace server
