#include "engine/frontend/animation_pose.h"

#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace engine::frontend {
namespace {

constexpr float pi = 3.14159265f;

float progress(double age, double seconds) {
    return static_cast<float>(std::clamp(age / seconds, 0.0, 1.0));
}

float easeOutCubic(float t) {
    const float u = 1 - t;
    return 1 - u * u * u;
}

// A small overshoot so a panel lands with a bit of spring.
float easeOutBack(float t) {
    const float c = 1.7f;
    const float u = t - 1;
    return 1 + (c + 1) * u * u * u + c * u * u;
}

// Cues found already set when an object becomes visible carry its visible time. An opening cue
// then still plays; a closing cue counts only when it came later, so a panel closed by a bool that
// nothing clears opens again when it is shown again.
enum class Cue { Opening, Closing };

bool counts(double since, const AnimatorMoment& m, Cue cue) {
    return cue == Cue::Opening ? since >= m.visibleSince : since > m.visibleSince;
}

std::optional<double> trueSinceVisible(const AnimatorMoment& m, const std::string& flag, Cue cue) {
    auto it = m.trueSince.find(flag);
    if (flag.empty() || it == m.trueSince.end() || !counts(it->second, m, cue)) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<double> stateSinceVisible(const AnimatorMoment& m, const std::string& state, Cue cue) {
    if (state.empty() || m.state != state || !counts(m.stateSince, m, cue)) {
        return std::nullopt;
    }
    return m.stateSince;
}

/// Since when `motion` holds: the later of its state's and its flag's times.
std::optional<double> cueSince(const AnimatorMoment& m, const MotionCue& motion, Cue cue) {
    const std::optional<double> state = stateSinceVisible(m, motion.state, cue);
    const std::optional<double> flag = trueSinceVisible(m, motion.flag, cue);
    if (!state) {
        return flag;
    }
    if (!flag) {
        return state;
    }
    return std::max(*state, *flag);
}

Pose closing(double age) {
    const float t = progress(age, closeSeconds);
    Pose p;
    p.scaleX = p.scaleY = 1 - 0.25f * easeOutCubic(t);
    p.alpha = 1 - t;
    return p;
}

Pose slidingOut(double age) {
    const float t = progress(age, slideSeconds);
    Pose p;
    p.shiftY = -1.2f * t * t;
    p.alpha = 1 - t * t;
    return p;
}

Pose slidingIn(double age) {
    const float t = progress(age, slideSeconds);
    Pose p;
    p.shiftY = -1.2f * (1 - easeOutCubic(t));
    p.alpha = std::min(1.0f, 0.3f + t);
    return p;
}

Pose poppingIn(double age, float from) {
    const float t = progress(age, popSeconds);
    Pose p;
    p.scaleX = p.scaleY = from + (1 - from) * easeOutBack(t);
    p.alpha = std::min(1.0f, t * 2);
    return p;
}

Pose hopping(double age) {
    if (age >= hopSeconds) {
        return {};
    }
    const float t = static_cast<float>(age / hopSeconds);
    Pose p;
    p.shiftY = 0.18f * std::sin(pi * t);
    // Squash at take-off and landing, stretch in the air.
    const float squash = 0.08f * std::cos(2 * pi * t);
    p.scaleY = 1 - squash;
    p.scaleX = 1 + squash;
    return p;
}

Pose uiPose(const AnimationCues& cues, const AnimatorMoment& m, double now) {
    if (const auto shrink = cueSince(m, cues.shrinkOut, Cue::Closing)) {
        return closing(now - *shrink);
    }
    if (const auto slideOut = cueSince(m, cues.slideOut, Cue::Closing)) {
        return slidingOut(now - *slideOut);
    }
    if (const auto slideIn = cueSince(m, cues.slideIn, Cue::Opening)) {
        return slidingIn(now - *slideIn);
    }
    return poppingIn(now - m.visibleSince, 0.8f);
}

Pose worldPose(const AnimationCues& cues, const AnimatorMoment& m, double now) {
    if (const auto hop = cueSince(m, cues.hop, Cue::Closing)) {
        return hopping(now - *hop);
    }
    return poppingIn(now - m.visibleSince, 0.5f);
}

} // namespace

Pose poseAt(const AnimationCues& cues, const AnimatorMoment& moment, double now, bool ui) {
    return ui ? uiPose(cues, moment, now) : worldPose(cues, moment, now);
}

void AnimationTracker::beginFrame(double now) {
    m_now = now;
    ++m_frame;
}

Pose AnimationTracker::pose(const Animator& animator, bool ui) {
    Entry& e = m_entries[&animator];
    const bool fresh = !(e.object == animator.object().handle()) || e.lastFrame + 1 < m_frame;
    if (fresh) {
        e = Entry{};
        e.object = animator.object().handle();
        e.moment.visibleSince = m_now;
    }
    if (e.lastFrame != m_frame) {
        e.lastFrame = m_frame;
        // A state counts from the frame it is first seen; a restart of the same state is seen
        // through its new start time.
        if (animator.state() != e.moment.state || animator.stateStartTime() != e.stateStartSeen) {
            e.moment.state = animator.state();
            e.moment.stateSince = m_now;
            e.stateStartSeen = animator.stateStartTime();
        }
        for (const auto& [name, value] : animator.bools()) {
            const bool was = e.moment.trueSince.contains(name);
            if (value && !was) {
                e.moment.trueSince[name] = m_now;
            } else if (!value && was) {
                e.moment.trueSince.erase(name);
            }
        }
    }
    return poseAt(m_cues, e.moment, m_now, ui);
}

Pose AnimationTracker::peek(const Animator& animator, bool ui) const {
    auto it = m_entries.find(&animator);
    if (it == m_entries.end() || !(it->second.object == animator.object().handle())) {
        return {};
    }
    return poseAt(m_cues, it->second.moment, m_now, ui);
}

void AnimationTracker::endFrame() {
    std::erase_if(m_entries, [&](const auto& item) { return item.second.lastFrame != m_frame; });
}

} // namespace engine::frontend
