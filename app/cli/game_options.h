#pragma once

#include "app/cli/command_line.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

/// How the game itself runs, as the root command's options say.
struct GameOptions {
    enum class Mode { window, screenshot, headless };
    Mode mode = Mode::window;
    /// The PNG that screenshot mode writes.
    std::filesystem::path screenshot;
    /// Screenshot mode: frames drawn after the script's lines.
    long frames = 1;
    /// Harness commands: the input of screenshot mode, the whole run of headless mode.
    std::optional<std::filesystem::path> script;
    /// Headless mode: the runtime's demo scene instead of the game.
    bool demo = false;
    std::optional<std::filesystem::path> dataDirectory;
    /// `--set KEY=VALUE` overrides of the game's settings, in command-line order.
    std::vector<std::string> settingOverrides;
    std::optional<std::uint64_t> seed;
    /// Game time per frame in screenshot and headless mode; the window runs in real time.
    double frameSeconds = 1.0 / 60.0;
    /// Every log line on stderr, not only warnings and errors.
    bool verbose = false;
};

/// Adds the game's options to the root command: the window by default,
/// `--screenshot FILE [--frames N] [--script FILE]`, `--headless --script FILE [--demo]`, and the
/// common `--data-dir DIR`, `--seed N`, `--frame-time S` and `--verbose`. `play` runs the game
/// when no subcommand is named.
void addGameOptions(CommandLine& commandLine, std::function<int(const GameOptions&)> play);

} // namespace app
