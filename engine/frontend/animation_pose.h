#pragma once

#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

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

/// The pose of an animated UI panel or world sprite at `now`.
///   UI: "WoodCancelDialog" and a true "CancelState" shrink and fade the panel out; "NewMLMCancel"
///   and a true "CancelAnim" slide it down and out; "NewMLMStart" and a true "FirstAnim" slide it
///   up into place; any other panel pops in when it becomes visible.
///   World: the "firstAnim" state makes the sprite hop and squash once; a new sprite pops in.
Pose poseAt(const AnimatorMoment& moment, double now, bool ui);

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
    std::unordered_map<const Animator*, Entry> m_entries;
    std::uint64_t m_frame = 0;
    double m_now = 0;
};

} // namespace engine::frontend
