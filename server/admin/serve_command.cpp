/*
 * Runs the game service as one process, from reading its settings to stopping on a signal.
 * addServeCommand turns the setting table into options whose values land in ServeFlags; its
 * callback calls serve, which merges them with the settings file, settles the session key, opens
 * the store, takes the serving lock and starts the server. It then blocks until SIGINT or SIGTERM
 * and stops the server before returning. A step that fails ends the start there, and the error
 * goes into run.outcome.
 */
#include "server/admin/serve_command.h"

#include "base/files.h"
#include "base/log.h"
#include "server/admin/demo_catalogue.h"
#include "server/admin/serve_settings.h"
#include "server/embedded/embedded_service.h"
#include "server/http/game_server.h"
#include "server/store/backup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace server {

namespace {

// The parser writes straight into the map entries, which works because std::map keeps its elements
// in place as more keys are added. addServeCommand makes an entry for each setting, so a key's
// presence does not mean it was given: an unset optional or an empty list says it was not.
struct ServeFlags {
    std::map<std::string, std::optional<std::string>, std::less<>> given;  ///< by setting key
    std::map<std::string, std::vector<std::string>, std::less<>> repeated; ///< of repeatable settings
    std::optional<std::string> settingsFile;
    bool demo = false;
};

/// The serve settings: the settings file, then the command line over it. A value that does not
/// do, in either, is a usage mistake.
base::Result<ServerConfig> serverConfig(const ServeFlags& flags) {
    ServeSettingValues values;
    if (flags.settingsFile) {
        auto read = readServeSettingsFile(*flags.settingsFile);
        if (!read) {
            return usageError(read.error().message);
        }
        values = std::move(*read);
    }
    for (const auto& [key, value] : flags.given) {
        if (value) {
            values[key] = {*value};
        }
    }
    // An option replaces the file's whole value for its key and does not add to it: two issuers in
    // the file and one --oidc-issuer on the command line leave one.
    for (const auto& [key, list] : flags.repeated) {
        if (!list.empty()) {
            values[key] = list;
        }
    }
    ServerConfig config;
    // Set before the values go in, so strict stands unless an auth setting changes it.
    config.auth.mode = AuthMode::strict;
    if (auto problem = applyServeSettings(values, config)) {
        return usageError(*problem);
    }
    return config;
}

/// Strict mode needs a login provider, and signs sessions with the key given, or else with one kept
/// in the data directory (made at the first start, readable by its owner only), as the embedded
/// service does.
base::Result<void> keepSessionKey(ServerConfig& config, const StoreConfig& where) {
    if (config.auth.mode != AuthMode::strict) {
        return {};
    }
    if (!config.auth.standInKey && config.auth.oidcIssuers.empty()) {
        return usageError("--auth strict, the default, needs a login provider to start sessions with: "
                          "--oidc-issuer and --oidc-audience, or --standin-key-file for tests and demos; "
                          "--auth open serves clients without sessions");
    }
    if (config.auth.sessionKey) {
        return {};
    }
    if (where.dataDir.empty()) {
        return usageError(
            "--auth strict needs --session-key-file, or a --data-dir to keep its session key in");
    }
    const auto file = std::filesystem::path(where.dataDir) / EmbeddedService::sessionKeyFileName;
    // The folder has to exist before a key can be written into it, and the store has not been
    // opened yet, so at a first start it may be missing.
    TRY(base::createPrivateFolders(file.parent_path()));
    config.auth.sessionKey.emplace(TRY(base::keptSigningKey(file)));
    return {};
}

/// One line for each setting that lets a caller act for others.
void warnOfOpenDoors(const ServerConfig& config) {
    if (config.auth.mode == AuthMode::open) {
        base::Log::write("--auth open: any caller can change any account's coins, level and orders by naming "
                         "it; use it only for clients that cannot hold sessions",
                         base::Severity::warning);
    }
    if (config.auth.standInKey) {
        base::Log::write("the social login stand-in is on: anyone holding its key can log in as anyone; it "
                         "is for tests and demos",
                         base::Severity::warning);
    }
    if (config.earnCheck != EarnCheck::hold) {
        base::Log::write(std::string("--earn-check ") + (config.earnCheck == EarnCheck::log ? "log" : "off") +
                             ": orders of accounts whose reports play could not have paid are not held",
                         base::Severity::warning);
    }
}

std::string hostAndPort(const std::string& address, std::uint16_t port) {
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

base::Result<void> serve(const ServeFlags& flags, const StoreFlags& storeFlags, std::ostream& out) {
    auto config = TRY(serverConfig(flags));
    const auto where = TRY(storeConfig(storeFlags));
    // Needs the data directory from the store's flags, and runs before the store opens, so a
    // missing login provider stops the start without opening it.
    TRY(keepSessionKey(config, where));
    warnOfOpenDoors(config);
    auto store = TRY(openFlaggedStore(storeFlags, config.storeBusyTimeout));
    // Kept in a local for its lifetime: declared before the server, it is destroyed after it, so
    // it is held until the server is gone.
    const auto servingLock = TRY(holdServingLock(where));
    // Has to come before the start, which takes the store over.
    if (flags.demo) {
        const auto seeded = TRY(seedDemoCatalogue(*store));
        base::Log::write("demo catalogue: " + std::to_string(seeded) + " items added");
    }
    // Installed before the server starts, so a stop signal during start-up is not lost to the
    // default action.
    boost::asio::io_context signals;
    boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    auto server = TRY(GameServer::start(config, std::move(store)));
    // The port comes from the server and not from the config, because --listen accepts port 0,
    // which asks the system to pick a free one.
    base::Log::write("purrvale-server listening on " + hostAndPort(config.address, server->port()) +
                     " with " + describeStore(where) + ", " + std::to_string(config.threads) + " threads");
    if (!config.webRoot.empty()) {
        base::Log::write("purrvale-server serving the browser build from " + config.webRoot + " at / on " +
                         hostAndPort(config.address, server->port()));
    }
    if (const auto metricsPort = server->metricsPort()) {
        base::Log::write("purrvale-server metrics on " +
                         hostAndPort(config.metricsListen->address, *metricsPort));
    }
    if (const auto consolePort = server->consolePort()) {
        base::Log::write("purrvale-server operator console on " +
                         hostAndPort(config.consoleListen->address, *consolePort));
    }
    int received = 0;
    // A signal that arrived during start-up is queued by the set, so this wait then completes at
    // once. run() returns after the handler has run, since this context has no other work.
    stopSignals.async_wait([&received](const boost::system::error_code&, int number) { received = number; });
    signals.run();
    base::Log::write(std::string("purrvale-server stopping on ") +
                     (received == SIGINT ? "SIGINT" : "SIGTERM") + ", finishing requests in flight");
    server->stop();
    base::Log::write("purrvale-server stopped");
    out.flush();
    return {};
}

} // namespace

void addServeCommand(CLI::App& app, CommandRun& run) {
    auto& command = *app.add_subcommand("serve", "Run the game service until SIGINT or SIGTERM");
    auto flags = std::make_shared<ServeFlags>();
    for (const auto& setting : serveSettings()) {
        const auto name = "--" + std::string(setting.key);
        auto* option = setting.repeatable
                           ? command.add_option(name, flags->repeated[std::string(setting.key)], setting.help)
                           : command.add_option(name, flags->given[std::string(setting.key)], setting.help);
        option->type_name(std::string(setting.typeName));
    }
    command
        .add_option("--settings", flags->settingsFile,
                    "a JSON object of these settings by name without --, e.g. {\"threads\": 8}; "
                    "options given here win")
        ->type_name("FILE");
    command.add_flag("--demo", flags->demo, "add demo items with pictures when the catalogue is empty");
    addStoreOptions(command, run.store);
    // Runs while the command line is parsed. The lambda shares ownership of flags but holds run by
    // reference, so run has to outlive the parse.
    command.callback([&run, flags] { run.outcome = serve(*flags, run.store, run.out); });
}

} // namespace server
