#pragma once

#include "engine/frontend/frontend.h"
#include "engine/storage/settings.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The player's options of the desktop game: the one place each key of options.json is spelled.
namespace app::option {

inline constexpr std::string_view Muted = "Muted";
inline constexpr std::string_view SoundEffects = "SoundEffects";
inline constexpr std::string_view MusicVolume = "MusicVolume";
inline constexpr std::string_view WindowX = "Window.X";
inline constexpr std::string_view WindowY = "Window.Y";
inline constexpr std::string_view WindowWidth = "Window.Width";
inline constexpr std::string_view WindowHeight = "Window.Height";
inline constexpr std::string_view WindowFullscreen = "Window.Fullscreen";

} // namespace app::option

namespace app {

/// Every player option, with its default.
std::vector<engine::SettingDeclaration> playerOptions();

/// Keeps `options.json` in the data directory in step with the front end: what it held at start
/// (the mix, the window's place) and what the player changed since, written at most once a second
/// while playing (a slider drag is not a stream of writes) and once more at the end.
class PlayerOptionsKeeper {
public:
    explicit PlayerOptionsKeeper(const std::filesystem::path& dataDirectory);

    engine::SoundMix soundMix() const;
    /// None until a window was placed once.
    std::optional<engine::frontend::WindowPlacement> placement() const;

    /// Takes the front end's mix and window place; writes them when they changed and the last
    /// write is a second old, or at once when `final`.
    void keep(const engine::frontend::Frontend& frontend, bool final = false);

private:
    engine::PlayerOptions m_options;
    std::chrono::steady_clock::time_point m_lastWrite;
    bool m_failing = false;
};

} // namespace app
