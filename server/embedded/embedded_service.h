#pragma once

#include "base/result.h"
#include "server/http/game_server.h"

#include <filesystem>
#include <memory>
#include <string>

namespace server {

/// The game service run inside another process (the game, when no ServiceBaseUrl is set): SQLite
/// in one folder, the demo catalogue, HTTP on 127.0.0.1 at a port the system picks. The same
/// folder served by `purrvale-server serve --data-dir DIR` is the same data.
class EmbeddedService {
public:
    /// Opens (or creates) the database in `dataDir`, seeds the demo catalogue when it is empty
    /// and starts listening.
    static base::Result<std::unique_ptr<EmbeddedService>> start(const std::filesystem::path& dataDir);

    EmbeddedService(const EmbeddedService&) = delete;
    EmbeddedService& operator=(const EmbeddedService&) = delete;
    /// Stops as `stop` does.
    ~EmbeddedService();

    /// "http://127.0.0.1:PORT", the service's base URL.
    const std::string& baseUrl() const { return m_baseUrl; }

    /// Stops accepting, lets requests in flight finish, joins the threads and closes the
    /// database. Idempotent.
    void stop();

private:
    EmbeddedService(std::unique_ptr<GameServer> server, std::string baseUrl);

    std::unique_ptr<GameServer> m_server;
    std::string m_baseUrl;
};

} // namespace server
