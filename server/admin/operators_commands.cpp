/*
 * Adds, removes and lists the operators who may log in to the console. For add, the password comes
 * from a file or from two hidden prompts, is checked and hashed, and only the hash goes to the
 * store. The commands run through runOnStore, which opens the store first and prints the result
 * with the print overload for its type. A refusal by the store becomes an error through accepted.
 */
#include "server/admin/operators_commands.h"

#include "server/console/operator_password.h"
#include "server/service/text_rules.h"

#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace server {

namespace {

/// A line typed on the terminal without echo; an error when there is no terminal.
base::Result<std::string> readHidden(std::string_view prompt) {
    // Without this check a piped or redirected input would be taken as the password.
    if (!isatty(STDIN_FILENO)) {
        return usageError("no terminal to read the password from; give --password-file FILE");
    }
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    // Only echo is turned off; line editing such as backspace keeps working. The old settings are
    // kept in a separate copy so they can be put back.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The prompt goes to standard error, which leaves standard output to the command's result.
    std::cerr << prompt << std::flush;
    // TCSAFLUSH also drops input typed before the prompt, so stray keys do not become part of the
    // password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    std::getline(std::cin, line);
    // Must come before the return, or the user's shell would be left without echo.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the line break is written here.
    std::cerr << "\n";
    return line;
}

// A file is read once and only its first line counts, while typed input is asked for twice because
// the user cannot see it. An empty file is an error here; a blank first line yields an empty
// password, which addOperator then refuses as too short.
base::Result<std::string> passwordFrom(const std::optional<std::string>& file) {
    if (file) {
        std::ifstream in(*file);
        std::string line;
        if (!in || !std::getline(in, line)) {
            return base::Error{"cannot read a password from " + *file};
        }
        return line;
    }
    const auto first = TRY(readHidden("Password: "));
    const auto again = TRY(readHidden("Password again: "));
    if (first != again) {
        return usageError("the two passwords differ");
    }
    return first;
}

} // namespace

// The checks on name and length run before the hash, which is slow by design. A password of 11 is
// refused and one of 12 is accepted.
base::Result<OperatorAdded> addOperator(std::string_view name, std::string_view password, Store& store) {
    if (auto bad = checkText("NAME", name, limits::name)) {
        return usageError(*bad);
    }
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string_view::npos) {
        return usageError("NAME must be one word");
    }
    if (password.size() < shortestOperatorPassword) {
        return usageError("the password must have at least " + std::to_string(shortestOperatorPassword) +
                          " characters");
    }
    const auto hash = TRY(hashOperatorPassword(password));
    TRY(accepted(store.addOperator(name, hash, Actor::admin())));
    return OperatorAdded{std::string(name)};
}

base::Result<OperatorRemoved> removeOperator(std::string_view name, Store& store) {
    TRY(accepted(store.removeOperator(name, Actor::admin())));
    return OperatorRemoved{std::string(name)};
}

void print(std::ostream& out, const OperatorAdded& added) {
    out << "operator " << shown(added.name) << " added\n";
}

void print(std::ostream& out, const OperatorRemoved& removed) {
    out << "operator " << shown(removed.name) << " removed\n";
}

// The header is printed even when there are no operators.
void print(std::ostream& out, const OperatorList& list) {
    out << "NAME\tADDED\n";
    for (const auto& op : list.operators) {
        out << shown(op.name) << "\t" << op.createdAt << "\n";
    }
}

void addOperatorsCommands(CLI::App& app, CommandRun& run) {
    auto& operators = addGroup(app, "operators", "Who may log in to the operator console");

    auto& add = *operators.add_subcommand("add", "Add an operator; the password is asked for twice");
    auto name = std::make_shared<std::string>();
    add.add_option("NAME", *name, "the operator's login name")->required();
    // Stays empty when --password-file is not given, which makes passwordFrom ask on the terminal.
    auto file = std::make_shared<std::optional<std::string>>();
    add.add_option("--password-file", *file, "read the password from the first line of FILE")
        ->type_name("FILE");
    runOnStore(add, run, [name, file](Store& store) -> base::Result<OperatorAdded> {
        // Runs after the store has been opened, so a store that cannot be reached fails before the
        // user types a password.
        const auto password = TRY(passwordFrom(*file));
        return addOperator(*name, password, store);
    });

    auto& list = *operators.add_subcommand("list", "List the operators");
    runOnStore(list, run, [](Store& store) -> base::Result<OperatorList> {
        return OperatorList{TRY(store.operators())};
    });

    auto& remove = *operators.add_subcommand("remove", "Remove an operator");
    auto removed = std::make_shared<std::string>();
    remove.add_option("NAME", *removed, "the operator's login name")->required();
    runOnStore(remove, run, [removed](Store& store) { return removeOperator(*removed, store); });
}

} // namespace server
