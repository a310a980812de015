#include "server/admin/cli.h"

#include "server/admin/accounts_commands.h"
#include "server/admin/audit_commands.h"
#include "server/admin/backup_commands.h"
#include "server/admin/catalogue_commands.h"
#include "server/admin/command_line.h"
#include "server/admin/links_commands.h"
#include "server/admin/operators_commands.h"
#include "server/admin/orders_commands.h"
#include "server/admin/serve_command.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

namespace server {

namespace {

constexpr int badUsage = 2;

/// CLI11's help with the usage line first, where readers and scripts look for it.
class UsageFirstFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        // The expanded form of a command nested in another's help has no usage line to move, so
        // CLI11's own layout is kept for it.
        if (mode == CLI::AppFormatMode::Sub) {
            return make_expanded(app);
        }
        return make_usage(app, name) + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

/// Why a command line does not parse; `chain` holds the commands it chose, outermost first.
/// Left-over words are named here because CLI11 lists them last first and, where a command
/// is missing, would only say that a subcommand is required.
std::string usageReason(const std::vector<const CLI::App*>& chain, const CLI::Error& problem) {
    // True for a group such as `orders` that was named without one of its commands; a command such
    // as `orders list` requires none.
    const auto wantsCommand = [](const CLI::App& command) {
        return command.get_require_subcommand_min() > 0 && command.get_subcommands().empty();
    };
    // Goes from the outermost command inwards and stops at the first left-over word. `orders lst`
    // gives "unknown command lst", `orders list foo` gives "unexpected argument foo", and a word
    // that begins with a dash is named as an unknown option.
    for (const auto* command : chain) {
        if (const auto extra = command->remaining(); !extra.empty()) {
            if (extra.front().starts_with("-")) {
                return "unknown option " + extra.front();
            }
            return (wantsCommand(*command) ? "unknown command " : "unexpected argument ") + extra.front();
        }
    }
    // With no word left over, either the innermost command still needs a subcommand, as in plain
    // `orders`, or the problem is of another kind and CLI11's own message is used.
    return wantsCommand(*chain.back()) ? "a command is missing" : problem.what();
}

/// The one-line reason of a usage mistake and where the usage of its command is.
std::string usageProblem(const CLI::App* app, const CLI::Error& problem) {
    std::vector<const CLI::App*> chain{app};
    std::string path = app->get_name();
    // Follows the commands that were actually chosen, one per level, which require_subcommand(1)
    // guarantees. For a mistake in `orders list` the path becomes "purrvale-server orders list",
    // so the hint names the help of that very command.
    for (auto chosen = app->get_subcommands(); !chosen.empty(); chosen = chosen.front()->get_subcommands()) {
        chain.push_back(chosen.front());
        path += " " + chosen.front()->get_name();
    }
    return std::string(program) + ": " + usageReason(chain, problem) + "\nRun '" + path +
           " --help' for usage.\n";
}

} // namespace

int runCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    CommandRun run{out, {}, {}};
    CLI::App app("The Purrvale game service and its admin commands.", std::string(program));
    app.formatter(std::make_shared<UsageFirstFormatter>());
    app.get_formatter()->label("Usage", "usage");
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.group("Commands"); // inherited: the heading commands are listed under in their group's help
    app.set_version_flag("--version", std::string(program) + " " + PURRVALE_VERSION);
    app.failure_message(usageProblem);
    app.require_subcommand(1); // see addGroup

    addServeCommand(app, run);
    addCatalogueCommands(app, run);
    addOrdersCommands(app, run);
    addLinksCommands(app, run);
    addAccountsCommands(app, run);
    addAuditCommands(app, run);
    addOperatorsCommands(app, run);
    addBackupCommands(app, run);

    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    try {
        app.parse(words);
    } catch (const CLI::ParseError& problem) {
        return app.exit(problem, out, err) == 0 ? 0 : badUsage;
    }
    if (!run.outcome) {
        err << program << ": " << run.outcome.error().message << "\n";
        return run.outcome.error().usage ? badUsage : 1;
    }
    return 0;
}

} // namespace server
