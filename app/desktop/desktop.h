#pragma once

#include "app/runtime/runtime.h"

#include <filesystem>
#include <optional>

namespace app {

struct DesktopOptions {
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::uint64_t> seed;
    /// Screenshot mode: frames after the script, frame time, and the harness script driving input.
    long frames = 1;
    double frameSeconds = 1.0 / 60.0;
    std::optional<std::filesystem::path> script;
};

/// Opens the window on the start scene and plays until it is closed (or the game quits), then
/// takes the app-quit path. Logs the measured frame times at the end. Returns the exit code.
int runDesktop(const DesktopOptions& options);

/// Renders offscreen (no display needed): the script's lines first, each frame drawn, then
/// `frames` more frames; writes the last picture as a PNG and prints the frame work times to
/// stderr. Returns the exit code.
int runScreenshot(const DesktopOptions& options, const std::filesystem::path& png);

} // namespace app
