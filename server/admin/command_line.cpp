#include "server/admin/command_line.h"

#include "base/data_directory.h"
#include "server/admin/terminal_text.h"

#include <charconv>

namespace server {

base::Result<StoreConfig> storeConfig(const StoreFlags& flags) {
    if (flags.databaseUrl) {
        return StoreConfig{"", *flags.databaseUrl};
    }
    return StoreConfig{TRY(base::resolveDataDirectory(flags.dataDir, program)).string(), ""};
}

std::string describeStore(const StoreConfig& config) {
    return config.databaseUrl.empty() ? "SQLite in " + config.dataDir
                                      : "PostgreSQL at " + redactedUrl(config.databaseUrl);
}

base::Result<std::unique_ptr<Store>> openFlaggedStore(const StoreFlags& flags,
                                                      std::chrono::milliseconds busyTimeout) {
    auto config = TRY(storeConfig(flags));
    config.busyTimeout = busyTimeout;
    return openStore(config);
}

void addStoreOptions(CLI::App& command, StoreFlags& flags) {
    auto* dataDir = command.add_option(
        "--data-dir", flags.dataDir,
        "SQLite in DIR (default $XDG_DATA_HOME/purrvale-server, else ~/.local/share/purrvale-server)");
    auto* database = command.add_option("--database", flags.databaseUrl,
                                        "PostgreSQL at URL, e.g. postgresql://purrvale@db.example/purrvale");
    dataDir->type_name("DIR")->group("Store");
    database->type_name("URL")->group("Store")->excludes(dataDir);
}

std::shared_ptr<std::string> addId(CLI::App& command, const std::string& description) {
    auto id = std::make_shared<std::string>();
    command.add_option("ID", *id, description)->required()->type_name("");
    return id;
}

CLI::App& addGroup(CLI::App& app, const std::string& name, const std::string& description) {
    auto& group = *app.add_subcommand(name, description);
    group.require_subcommand(1);
    return group;
}

std::shared_ptr<bool> addDryRun(CLI::App& command) {
    auto dryRun = std::make_shared<bool>(false);
    command.add_flag("--dry-run", *dryRun, "check and show the change without making it");
    return dryRun;
}

void addFormat(CLI::App& command, std::string& format) {
    command.add_option("--format", format, "text (default), csv or json")->type_name("FORMAT");
}

std::string_view wouldPrefix(bool dryRun) {
    return dryRun ? "dry run: would have " : "";
}

base::Error usageError(std::string reason) {
    return base::Error{std::move(reason), false, true};
}

base::Result<std::int64_t> parseId(std::string_view text, std::string_view problem) {
    std::int64_t id = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (failure != std::errc() || end != text.data() + text.size() || id < 1) {
        return usageError(std::string(problem));
    }
    return id;
}

base::Result<void> accepted(const base::Result<Refusal>& outcome) {
    if (TRY(outcome) != Refusal::none) {
        return base::Error{std::string(describe(*outcome))};
    }
    return {};
}

std::string shown(std::string_view text) {
    return escapeForTerminal(text);
}

std::string optionalNumber(const std::optional<std::int32_t>& number) {
    return number ? std::to_string(*number) : "-";
}

bool readsAsUtcTime(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() < 10 || text.size() > shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

} // namespace server
