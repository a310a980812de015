#include "server/admin/serve_command.h"

#include "base/log.h"
#include "server/admin/demo_catalogue.h"
#include "server/admin/serve_settings.h"
#include "server/http/game_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <functional>
#include <map>
#include <vector>

namespace server {

namespace {

struct ServeFlags {
    std::map<std::string, std::optional<std::string>, std::less<>> given;  ///< by setting key
    std::map<std::string, std::vector<std::string>, std::less<>> repeated; ///< of repeatable settings
    std::optional<std::string> settingsFile;
    bool demo = false;
};

/// The serve settings: the settings file, then the command line over it.
base::Result<ServerConfig> serverConfig(const ServeFlags& flags) {
    ServeSettingValues values;
    if (flags.settingsFile) {
        values = TRY(readServeSettingsFile(*flags.settingsFile));
    }
    for (const auto& [key, value] : flags.given) {
        if (value) {
            values[key] = {*value};
        }
    }
    for (const auto& [key, list] : flags.repeated) {
        if (!list.empty()) {
            values[key] = list;
        }
    }
    ServerConfig config;
    if (auto problem = applyServeSettings(values, config)) {
        return base::Error{*problem};
    }
    return config;
}

base::Result<void> serve(const ServeFlags& flags, const StoreFlags& storeFlags, std::ostream& out) {
    const auto config = TRY(serverConfig(flags));
    auto store = TRY(openFlaggedStore(storeFlags, config.storeBusyTimeout));
    const auto where = storeConfig(storeFlags).value();
    if (flags.demo) {
        const auto seeded = TRY(seedDemoCatalogue(*store));
        base::Log::write("demo catalogue: " + std::to_string(seeded) + " items added");
    }
    // Installed before the server starts, so a stop signal during start-up is not lost to the
    // default action.
    boost::asio::io_context signals;
    boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    auto server = TRY(GameServer::start(config, std::move(store)));
    const bool ipv6 = config.address.find(':') != std::string::npos;
    const auto host = ipv6 ? "[" + config.address + "]" : config.address;
    base::Log::write("purrvale-server listening on " + host + ":" + std::to_string(server->port()) +
                     " with " + describeStore(where) + ", " + std::to_string(config.threads) + " threads");
    int received = 0;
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
    command.callback([&run, flags] { run.outcome = serve(*flags, run.store, run.out); });
}

} // namespace server
