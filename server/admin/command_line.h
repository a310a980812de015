#pragma once

#include "base/result.h"
#include "server/store/store.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// What the admin commands share: the store options, the run of one command, and the small
// rules several command groups apply alike.
namespace server {

inline constexpr std::string_view program = "purrvale-server";

/// `--data-dir DIR` or `--database URL` as given; neither means the default data directory.
struct StoreFlags {
    std::optional<std::string> dataDir;
    std::optional<std::string> databaseUrl;
};

/// One run of the command line: where output goes, the store flags (each command declares them;
/// only the chosen one fills them) and how the command that ran ended. Its error is reported
/// once, by runCli.
struct CommandRun {
    std::ostream& out;
    StoreFlags store;
    base::Result<void> outcome;
};

/// The store the flags name; the default data directory's SQLite when they name none.
base::Result<StoreConfig> storeConfig(const StoreFlags& flags);
/// "SQLite in DIR" or "PostgreSQL at URL" (without its password), for output and log lines.
std::string describeStore(const StoreConfig& config);
/// Opens the store the flags name, creating or migrating its tables.
base::Result<std::unique_ptr<Store>>
openFlaggedStore(const StoreFlags& flags, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

/// `--data-dir` and `--database` (which exclude each other) on `command`.
void addStoreOptions(CLI::App& command, StoreFlags& flags);

/// Gives `command` the store options and makes it run `operation` (Store& to a Result) on the
/// store they name; the value it returns is shown by the `print(out, value)` of its type, so
/// the operation itself can serve another front end as well.
template <typename Operation> void runOnStore(CLI::App& command, CommandRun& run, Operation operation) {
    addStoreOptions(command, run.store);
    command.callback([&run, operation = std::move(operation)] {
        run.outcome = [&]() -> base::Result<void> {
            const auto store = TRY(openFlaggedStore(run.store));
            print(run.out, TRY(operation(*store)));
            return {};
        }();
    });
}

/// Gives `command` the store options and makes it run `operation` (the store's configuration
/// to a Result) for the store they name, printing its value as runOnStore does.
template <typename Operation> void runOnStoreConfig(CLI::App& command, CommandRun& run, Operation operation) {
    addStoreOptions(command, run.store);
    command.callback([&run, operation = std::move(operation)] {
        run.outcome = [&]() -> base::Result<void> {
            const auto config = TRY(storeConfig(run.store));
            print(run.out, TRY(operation(config)));
            return {};
        }();
    });
}

/// The ID argument of `command`, kept as text: the command says why a text is no ID.
std::shared_ptr<std::string> addId(CLI::App& command, const std::string& description);
/// A word that only groups commands, such as `orders`. Exactly one of its commands: that also
/// keeps CLI11 from reading a value that names a command (`--title list`) as that command.
CLI::App& addGroup(CLI::App& app, const std::string& name, const std::string& description);
/// `--dry-run` on a command that changes data: the change is checked as it would be, and said,
/// but not made.
std::shared_ptr<bool> addDryRun(CLI::App& command);
/// `--format` of a list command.
void addFormat(CLI::App& command, std::string& format);

/// "dry run: would have " before what a dry run reports.
std::string_view wouldPrefix(bool dryRun);

/// A command line that cannot run as written: `runCli` exits with 2 for it, as for the parser's
/// own usage errors.
base::Error usageError(std::string reason);

/// The row number `text` names; `problem` when it names none.
base::Result<std::int64_t> parseId(std::string_view text, std::string_view problem);

/// An error saying why a change was refused; nothing when it took place.
base::Result<void> accepted(const base::Result<Refusal>& outcome);

/// Whether a row the dry run of a change names is there: Refusal::none or `whenMissing`.
template <typename T, typename Matches>
base::Result<Refusal> present(base::Result<std::vector<T>> found, Matches matches, Refusal whenMissing) {
    const auto rows = TRY(std::move(found));
    return std::any_of(rows.begin(), rows.end(), matches) ? Refusal::none : whenMissing;
}

/// Every text a client or the operator stored goes through it: see escapeForTerminal.
std::string shown(std::string_view text);
/// The number, or "-" when there is none.
std::string optionalNumber(const std::optional<std::int32_t>& number);

/// YYYY-MM-DD, optionally followed by THH:MM:SSZ or a part of it: a prefix of the stored times.
bool readsAsUtcTime(std::string_view text);
inline constexpr std::string_view sinceProblem =
    "--since wants a UTC date, e.g. 2026-12-24 or 2026-12-24T18:00:00Z";

} // namespace server
