#pragma once

#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::frontend {

/// How a rising text looks `age` seconds after it was raised: how far it has risen (world units),
/// its opacity and its scale. Gone (nullopt) once `RisingTexts::seconds` are up.
struct RisingPose {
    float rise = 0;
    float alpha = 1;
    float scale = 1;
};
std::optional<RisingPose> risingPoseAt(double age);

/// Seconds an eased number takes to count to its new value.
inline constexpr double numberEaseSeconds = 0.4;
/// The number shown `age` seconds into easing from `from` to `to`: quick at first, settling on
/// `to`, which it shows from `numberEaseSeconds` on.
std::int64_t easedNumber(std::int64_t from, std::int64_t to, double age);

/// The front end's own feedback between frames, in its clock: the rising texts in flight and what
/// each number-easing text shows. Game state is never read back from it.
class FeedbackTracker {
public:
    struct Flight {
        RisingText text;
        RisingPose pose;
    };

    /// Starts a drawn frame at clock time `now`: texts raised since the last frame take off now.
    void beginFrame(double now, std::vector<RisingText> raised);
    /// The rising texts still in flight this frame.
    std::vector<Flight> flights() const;
    /// What a text drawn this frame shows: its own text, or for a number-easing one whose whole
    /// number changed, the number on its way there.
    std::string shown(const Text& text);
    /// Forgets texts not drawn this frame, so one shown again starts at its value.
    void endFrame();

private:
    struct Raised {
        RisingText text;
        double since = 0;
    };
    struct Easing {
        ObjectHandle object;
        std::int64_t from = 0;
        std::int64_t to = 0;
        double since = 0;
        std::uint64_t lastFrame = 0;
    };
    std::vector<Raised> m_raised;
    std::unordered_map<const Text*, Easing> m_easings;
    std::uint64_t m_frame = 0;
    double m_now = 0;
};

} // namespace engine::frontend
