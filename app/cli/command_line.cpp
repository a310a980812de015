/*
 * Turns the words of a command line into one call of a registered function, or into a message and
 * an exit code. `run` lets CLI11 parse, follows the subcommands that were named to the most
 * specific one, checks for misplaced options and left-over words, and only then calls what
 * `setRun` stored for that command. The option helpers at the end report bad values by throwing
 * during the parse, which `run` turns into the same kind of usage error.
 */
#include "app/cli/command_line.h"

#include "base/number_text.h"

#include <iostream>

namespace app {
namespace {

using Chain = std::vector<const CLI::App*>;

/// The commands named on the line, the root first; after a failed parse, those read so far.
Chain chosenChain(const CLI::App& root) {
    // Starts with the root, so the chain is never empty and `back()` is valid for every caller.
    Chain chain{&root};
    for (auto named = root.get_subcommands(); !named.empty(); named = chain.back()->get_subcommands()) {
        chain.push_back(named.front());
    }
    return chain;
}

std::string spelled(const Chain& chain) {
    std::string words;
    for (const CLI::App* command : chain) {
        words += (words.empty() ? "" : " ") + command->get_name();
    }
    return words;
}

int usageError(const Chain& chain, const std::string& reason) {
    std::cerr << "purrvale: " << reason << "\nRun '" << spelled(chain) << " --help' for usage.\n";
    return usageExitCode;
}

/// The first option given to a command above the chosen one, which would be ignored.
const CLI::Option* misplacedOption(const Chain& chain) {
    // Stops before the last entry, whose options are the ones that count. For `purrvale prefs`
    // only the root's options are looked at.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        for (const CLI::Option* option : chain[i]->get_options()) {
            if (option->count() > 0) {
                return option;
            }
        }
    }
    return nullptr;
}

std::string subcommandNames(const CLI::App& command) {
    std::string names;
    // With a filter CLI11 goes through all registered subcommands; without one it would return
    // only those named on the line.
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return names;
}

/// The words no command took, in the order given (CLI11's own message lists them reversed).
std::string leftOver(const CLI::App& root) {
    std::string words;
    if (root.remaining_size(true) == 0) {
        return words; // at most the "--" that CLI11 keeps as a mark
    }
    for (const std::string& word : root.remaining(true)) {
        if (word != "--") {
            words += (words.empty() ? "" : " ") + word;
        }
    }
    return words;
}

} // namespace

// The name is set here because `run` gets the words without the program name, and `spelled` builds
// its messages from it. Extras are allowed before a subcommand exists, since CLI11 copies that
// setting when one is added.
CommandLine::CommandLine() : m_root("", "purrvale") {
    m_root.set_version_flag("--version", std::string("purrvale ") + PURRVALE_VERSION);
    // Subcommands inherit this; `run` reports the words left over itself.
    m_root.allow_extras();
}

void CommandLine::setRun(const CLI::App& command, std::function<int()> run) {
    // Keyed by address, so `command` has to be the very object in the root's tree; a second call
    // for it replaces the first.
    m_runs[&command] = std::move(run);
}

int CommandLine::run(const std::vector<std::string>& args) {
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Option callbacks run in here, so their targets may already be changed when a later check
        // refuses the line.
        m_root.parse(reversed);
    } catch (const CLI::Success& done) {
        // Help and version requests arrive as exceptions too. `Success` derives from `ParseError`,
        // so it must be caught first, or `--help` would be reported as a usage error.
        return m_root.exit(done, std::cout, std::cerr);
    } catch (const CLI::ParseError& error) {
        return usageError(chosenChain(m_root), error.what());
    }
    const Chain chain = chosenChain(m_root);
    if (const CLI::Option* option = misplacedOption(chain)) {
        return usageError(chain, option->get_name() + " does not go with '" + spelled(chain) + "'");
    }
    const std::string extras = leftOver(m_root);
    const auto found = m_runs.find(chain.back());
    // Tested before the extras, so a mistyped subcommand gets the list of valid names along with
    // the wrong word.
    if (found == m_runs.end()) {
        return usageError(chain, "'" + spelled(chain) + "' needs a subcommand (" +
                                     subcommandNames(*chain.back()) + ")" +
                                     (extras.empty() ? "" : ", not '" + extras + "'"));
    }
    if (!extras.empty()) {
        return usageError(chain, "unexpected '" + extras + "'");
    }
    return found->second();
}

CLI::Option* addCheckedOption(CLI::App& command, const std::string& name, const std::string& wanted,
                              std::function<bool(const std::string&)> accept, const std::string& help) {
    return command.add_option_function<std::string>(
        name,
        [name, wanted, accept = std::move(accept)](const std::string& text) {
            if (!accept(text)) {
                // Thrown inside `parse`, so the text reaches the user through the `ParseError`
                // branch of `run`.
                throw CLI::ValidationError(name + " takes " + wanted + ", not '" + text + "'");
            }
        },
        help);
}

// `target` is captured by reference and written during the parse, so it must live until then; it
// keeps its value when the option is absent.
CLI::Option* addDataDirectoryOption(CLI::App& command, std::optional<std::filesystem::path>& target) {
    return command
        .add_option_function<std::string>(
            "--data-dir", [&target](const std::string& folder) { target = folder; },
            "the folder of the game's files, instead of $XDG_DATA_HOME/purrvale or "
            "~/.local/share/purrvale")
        ->type_name("DIR");
}

// Each `--set` takes exactly one value. A vector option would otherwise go on to take the words
// after it, such as a subcommand's name.
CLI::Option* addSettingOverrideOption(CLI::App& command, std::vector<std::string>& target) {
    return command
        .add_option("--set", target, "a game setting for this run, over settings.json (repeatable)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
}

std::optional<double> parseDecimal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = base::fromChars(text.data(), end, value);
    // The whole text has to be used up: "0.05s" stops at the "s", not at `end`, and gives nullopt.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace app
