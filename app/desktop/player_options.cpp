/*
 * Declares the player's options with their defaults and carries them between the options file and
 * the front end. At start the keeper opens the file, and `soundMix` and `placement` turn the
 * stored values into what the front end takes. During play `keep` copies the current state back
 * into memory on every call, but flushes it to disk at a limited rate. A last call with `final`
 * set is needed, or changes made within the last second could stay unwritten.
 */
#include "app/desktop/player_options.h"

#include "base/log.h"

namespace app {

std::vector<engine::SettingDeclaration> playerOptions() {
    using engine::booleanSetting;
    using engine::integerSetting;
    return {
        booleanSetting(option::Muted, false, "every sound off (the M key)"),
        booleanSetting(option::SoundEffects, true, "the sound effects on (the music panel's switch)"),
        engine::numberSetting(option::MusicVolume, 1,
                              "the music's volume, 0 to 1 (the music panel's slider)"),
        integerSetting(option::WindowX, 0, "the window's left edge in screen points"),
        integerSetting(option::WindowY, 0, "the window's top edge in screen points"),
        integerSetting(option::WindowWidth, 0, "the window's width; 0 until it was placed once"),
        integerSetting(option::WindowHeight, 0, "the window's height"),
        booleanSetting(option::WindowFullscreen, false, "the window covers its display"),
    };
}

// The write clock starts at construction, so the first flush comes a second later at the earliest
// unless it is final.
PlayerOptionsKeeper::PlayerOptionsKeeper(const std::filesystem::path& dataDirectory)
    : m_options(engine::PlayerOptions::open(playerOptions(),
                                            dataDirectory / std::string(engine::PlayerOptions::fileName))),
      m_lastWrite(std::chrono::steady_clock::now()) {}

engine::SoundMix PlayerOptionsKeeper::soundMix() const {
    const engine::Settings& values = m_options.values();
    return {values.boolean(option::Muted), values.boolean(option::SoundEffects),
            static_cast<float>(values.number(option::MusicVolume))};
}

std::optional<engine::frontend::WindowPlacement> PlayerOptionsKeeper::placement() const {
    const engine::Settings& values = m_options.values();
    // Width doubles as the "was placed" mark: its default of 0 means that the other window values
    // are only defaults and must not be used as a position.
    if (values.integer(option::WindowWidth) <= 0) {
        return std::nullopt;
    }
    const auto point = [&](std::string_view key) { return static_cast<int>(values.integer(key)); };
    return engine::frontend::WindowPlacement{point(option::WindowX), point(option::WindowY),
                                             point(option::WindowWidth), point(option::WindowHeight),
                                             values.boolean(option::WindowFullscreen)};
}

void PlayerOptionsKeeper::keep(const engine::frontend::Frontend& frontend, bool final) {
    const engine::SoundMix& mix = frontend.soundMix();
    m_options.set(option::Muted, mix.muted);
    m_options.set(option::SoundEffects, mix.effects);
    m_options.set(option::MusicVolume, static_cast<double>(mix.musicVolume));
    // Without a placement from the front end the stored one is left as it is.
    if (const auto placed = frontend.placement()) {
        m_options.set(option::WindowX, std::int64_t{placed->x});
        m_options.set(option::WindowY, std::int64_t{placed->y});
        m_options.set(option::WindowWidth, std::int64_t{placed->width});
        m_options.set(option::WindowHeight, std::int64_t{placed->height});
        m_options.set(option::WindowFullscreen, placed->fullscreen);
    }
    const auto now = std::chrono::steady_clock::now();
    // Skipping the flush loses nothing, as the values were already set above and the next call
    // that gets through writes them. A call 0.4 s after the last write returns here; one after 1.0
    // s goes on.
    if (!final && now - m_lastWrite < std::chrono::seconds(1)) {
        return;
    }
    // Set before the outcome is known, so a failing write is also retried no more than once a
    // second, except by a final call.
    m_lastWrite = now;
    auto flushed = m_options.flush();
    // Only the first failure of a row is logged. A success clears the flag, and a failure after
    // that is reported again.
    if (!flushed && !m_failing) {
        base::Log::write("player options: not saved: " + flushed.error().message, base::Severity::error);
    }
    m_failing = !flushed;
}

} // namespace app
