#pragma once

#include "app/runtime/runtime.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine::frontend {
class Frontend;
}

namespace app {

struct DesktopOptions {
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    /// `--set KEY=VALUE` overrides of the game's settings.
    std::vector<std::string> settingOverrides;
    /// Screenshot mode: frames after the script.
    long frames = 1;
    /// The frame time of the script's frames (and of the screenshot's).
    double frameSeconds = 1.0 / 60.0;
    /// A harness script played first, each of its frames drawn.
    std::optional<std::filesystem::path> script;
};

/// Opens the window on the start scene, plays the script if one is given, then plays until the
/// window is closed (or the game quits), then takes the app-quit path. Logs the measured frame
/// times at the end. Returns the exit code: 2 when the script stops on a line it cannot run.
int runDesktop(const DesktopOptions& options);

/// Renders offscreen (no display needed): the script's lines first, each frame drawn, then
/// `frames` more frames; writes the last picture as a PNG and prints the frame work times to
/// stderr. Returns the exit code: 2 when the script stops on a line it cannot run.
int runScreenshot(const DesktopOptions& options, const std::filesystem::path& png);

#ifdef __EMSCRIPTEN__
/// Given the page's game once its frames run. Only the page's test build (tests/web) defines it,
/// so its browser test can read where the game draws what a player touches; the player's page
/// has none.
[[gnu::weak]] void pageGameStarted(Runtime& runtime, engine::frontend::Frontend& frontend);
#endif

} // namespace app
