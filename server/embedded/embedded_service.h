#pragma once

#include "base/result.h"
#include "server/http/game_server.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

/// The game service run inside another process (the game, when no ServiceBaseUrl is set): SQLite
/// in one folder, the demo catalogue, HTTP on 127.0.0.1 at a port the system picks, strict about
/// sessions. Its session key and, unless given one, its stand-in key are kept in that folder
/// (owner-only files made at the first start). The same folder served by `purrvale-server serve
/// --data-dir DIR` is the same data.
class EmbeddedService {
public:
    static constexpr const char* sessionKeyFileName = "session.key";
    static constexpr const char* standInKeyFileName = "standin.key";

    /// Opens (or creates) the database in `dataDir`, seeds the demo catalogue when it is empty
    /// and starts listening. `standInKey`: the key the social login stand-in signs with; none
    /// uses the one kept in `dataDir`. `oidcIssuers`: the OpenID providers whose ID tokens it
    /// also takes.
    static base::Result<std::unique_ptr<EmbeddedService>>
    start(const std::filesystem::path& dataDir, std::optional<base::SigningKey> standInKey = {},
          std::vector<OidcIssuer> oidcIssuers = {});

    EmbeddedService(const EmbeddedService&) = delete;
    EmbeddedService& operator=(const EmbeddedService&) = delete;
    /// Stops as `stop` does.
    ~EmbeddedService();

    /// "http://127.0.0.1:PORT", the service's base URL.
    const std::string& baseUrl() const { return m_baseUrl; }

    /// The key the service checks the social login stand-in's tokens with.
    const base::SigningKey& standInKey() const { return m_standInKey; }

    /// Stops accepting, lets requests in flight finish, joins the threads and closes the
    /// database. Idempotent.
    void stop();

private:
    EmbeddedService(std::unique_ptr<GameServer> server, std::string baseUrl, base::SigningKey standInKey);

    std::unique_ptr<GameServer> m_server;
    std::string m_baseUrl;
    base::SigningKey m_standInKey;
};

} // namespace server
