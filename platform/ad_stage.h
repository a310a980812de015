#pragma once

#include "platform/sdk_thread.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {

/// The screen the stand-in ads play on: the ad showing now, if any, for a front end to draw over
/// the game, and the person's presses on it. Main thread only.
class AdStage {
public:
    struct Showing {
        std::string title;
        /// When the countdown ends, by the SDK thread's clock; the close button shows after it.
        double endsAt = 0;
        /// A skip button shows during the countdown (videos).
        bool skippable = false;
        std::function<void()> close;
        std::function<void()> skip;
    };

    explicit AdStage(const SdkThread& clock) : m_clock(clock) {}

    void begin(Showing showing) { m_showing = std::move(showing); }
    void end() { m_showing.reset(); }
    const std::optional<Showing>& showing() const { return m_showing; }
    /// Whole seconds left of the countdown (rounded up), 0 once the close button shows.
    int secondsLeft() const;

    /// A front end that draws the ads sets this: an ad that has played then waits for the
    /// person's close press. Without one (headless) it closes by itself when it has played.
    bool watched = false;

private:
    const SdkThread& m_clock;
    std::optional<Showing> m_showing;
};

} // namespace platform
