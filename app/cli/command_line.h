#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

/// Exit code of a command line that cannot be run as written.
inline constexpr int usageExitCode = 2;

/// purrvale's argument parser. The root command runs the game; subcommands are tools. Each
/// command adds its options to `root()` (or to a subcommand of it) and tells `setRun` what runs it.
/// `run` runs the most specific command named on the line; options of the commands above it are
/// a usage error, since only that one runs.
class CommandLine {
public:
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    /// The root command: `purrvale` with its `--help` and `--version`.
    CLI::App& root() { return m_root; }

    /// Makes `run` what runs when `command` is the most specific command on the line. A chosen
    /// command without one (a group such as `prefs`) is a usage error that names its subcommands.
    void setRun(const CLI::App& command, std::function<int()> run);

    /// Parses `args` (the words after the program name) and runs the chosen command; returns the
    /// exit code. `--help` and `--version` print to stdout and return 0. A usage error prints
    /// "purrvale: REASON" and a hint to the chosen command's `--help` to stderr and returns 2.
    int run(const std::vector<std::string>& args);

private:
    CLI::App m_root;
    std::map<const CLI::App*, std::function<int()>> m_runs;
};

/// Adds an option with one value that `accept` stores; when it refuses the text (returns false),
/// parsing ends with the usage error "NAME takes WANTED, not 'TEXT'".
CLI::Option* addCheckedOption(CLI::App& command, const std::string& name, const std::string& wanted,
                              std::function<bool(const std::string&)> accept, const std::string& help);

/// Adds `--data-dir DIR`, the folder that replaces the usual data directory.
CLI::Option* addDataDirectoryOption(CLI::App& command, std::optional<std::filesystem::path>& target);

/// `--set KEY=VALUE`, repeatable, in the order given: one game setting each, over settings.json.
CLI::Option* addSettingOverrideOption(CLI::App& command, std::vector<std::string>& target);

/// The integer `text` spells in decimal (an optional '-' for signed types; no spaces or '+'),
/// when it fits in T.
template <std::integral T> std::optional<T> parseWholeNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

/// The number `text` spells in decimal or scientific notation ("0.05", "1e-2").
std::optional<double> parseDecimal(std::string_view text);

} // namespace app
