#pragma once

#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace engine::frontend {

/// How an animator's visible state moves what it sits on: a scale about the element's centre (UI)
/// or its foot (world), a shift in element heights (y up), and an opacity for the whole subtree.
struct Pose {
    float scaleX = 1;
    float scaleY = 1;
    float shiftY = 0;
    float alpha = 1;
    friend bool operator==(const Pose&, const Pose&) = default;
};

/// What the tracker remembers of one animator, in the front end's own clock (seconds). A state or
/// bool already set when the object becomes visible carries the visible time: an opening cue then
/// plays, a closing one does not (a panel closed by a bool nothing clears opens again when shown).
struct AnimatorMoment {
    std::string state;
    double stateSince = 0;
    double visibleSince = 0;
    /// Bools that are true now, with the time they turned true.
    std::map<std::string, double> trueSince;
};

/// What starts a motion: the animator entering `state`, or its bool `flag` turning true. An empty
/// name starts nothing.
struct MotionCue {
    std::string state;
    std::string flag;
};

/// Which animator states and bools move what; the app names them for its scenes. Without cues a
/// panel or sprite only pops in when it becomes visible.
struct AnimationCues {
    MotionCue shrinkOut; ///< UI: the panel shrinks and fades out
    MotionCue slideOut;  ///< UI: the panel slides down and out
    MotionCue slideIn;   ///< UI: the panel slides up into place
    MotionCue hop;       ///< world: the sprite hops and squashes once
};

/// The pose of an animated UI panel or world sprite at `now`. UI: the first of shrink-out,
/// slide-out and slide-in whose cue holds moves the panel, else it pops in when it becomes
/// visible. World: the hop cue makes the sprite hop once, else a new sprite pops in.
Pose poseAt(const AnimationCues& cues, const AnimatorMoment& moment, double now, bool ui);

/// Seconds the opening and closing animations take.
inline constexpr double popSeconds = 0.25;
inline constexpr double slideSeconds = 0.35;
inline constexpr double closeSeconds = 0.3;
inline constexpr double hopSeconds = 0.6;

/// Follows every drawn animator from frame to frame so poses know when a state or bool changed
/// and when the object became visible. Uses the front end's clock, so a frozen time scale does not
/// leave a newly shown panel invisible.
class AnimationTracker {
public:
    explicit AnimationTracker(AnimationCues cues = {}) : m_cues(std::move(cues)) {}

    /// Starts a drawn frame at clock time `now`.
    void beginFrame(double now);
    /// The pose of an animator drawn in this frame (UI panel or world sprite).
    Pose pose(const Animator& animator, bool ui);
    /// The pose last given for an animator, without recording anything (for hit tests between
    /// frames); the identity for one not drawn.
    Pose peek(const Animator& animator, bool ui) const;
    /// Forgets animators that were not drawn in this frame, so they open again when shown.
    void endFrame();
    double now() const { return m_now; }

private:
    struct Entry {
        ObjectHandle object;
        AnimatorMoment moment;
        double stateStartSeen = -1;
        std::uint64_t lastFrame = 0;
    };
    AnimationCues m_cues;
    std::unordered_map<const Animator*, Entry> m_entries;
    std::uint64_t m_frame = 0;
    double m_now = 0;
};

} // namespace engine::frontend
