/*
 * Checks how poseAt turns an animator's state, its bools and their start times into an alpha, a
 * scale and a shift, and how AnimationTracker collects those times from a live Animator. The
 * poseAt tests fill an AnimatorMoment by hand and need no World. The tracker test draws through
 * beginFrame, pose and endFrame, in that order for each frame. Pose{} stands for being at rest.
 */
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/frontend/animation_pose.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

constexpr double settled = 1.0; // longer than every animation

// Each cue pairs a state name with a bool name, and either can set it off. The hop has no bool, so
// its second name is empty.
const AnimationCues cues{.shrinkOut = {"Closing", "close"},
                         .slideOut = {"Leaving", "leave"},
                         .slideIn = {"Arriving", "arrive"},
                         .hop = {"Hop", ""}};

Pose poseAt(const AnimatorMoment& m, double now, bool ui) {
    return frontend::poseAt(cues, m, now, ui);
}

TEST(AnimationPose, PanelPopsInWhenShownAndRests) {
    AnimatorMoment m;
    m.visibleSince = 10;
    EXPECT_LT(poseAt(m, 10, true).alpha, 0.1f);
    EXPECT_LT(poseAt(m, 10, true).scaleX, 1.0f);
    EXPECT_EQ(poseAt(m, 10 + settled, true), Pose{});
}

TEST(AnimationPose, WithoutCuesNothingButThePopInMoves) {
    AnimatorMoment m; // the default state "" must not match an unnamed cue
    m.stateSince = 5;
    m.trueSince["close"] = 5;
    for (const bool ui : {true, false}) {
        EXPECT_EQ(frontend::poseAt(AnimationCues{}, m, 5 + settled, ui), Pose{}) << ui;
    }
}

TEST(AnimationPose, ClosingCuesShrinkOrSlideThePanelAway) {
    struct Case {
        const char* what;
        std::string state;
        const char* trueBool;
        bool slides;
    } cases[] = {
        {"closing state", "Closing", nullptr, false},
        {"closing bool", "", "close", false},
        {"leaving bool", "", "leave", true},
        {"leaving state", "Leaving", nullptr, true},
    };
    for (const Case& c : cases) {
        AnimatorMoment m;
        // Shown at 0 and cued at 5, so the pop-in is long over and any change in the pose comes
        // from the cue.
        m.visibleSince = 0;
        m.state = c.state;
        m.stateSince = 5;
        if (c.trueBool != nullptr) {
            m.trueSince[c.trueBool] = 5;
        }
        const Pose done = poseAt(m, 5 + settled, true);
        EXPECT_FLOAT_EQ(done.alpha, 0) << c.what;
        if (c.slides) {
            EXPECT_LT(done.shiftY, -1) << c.what << ": slid below its place";
        } else {
            EXPECT_LT(done.scaleX, 1) << c.what;
        }
        // Only 0.05 s into the cue the panel is still more than half opaque, which rules out a
        // jump straight to the end.
        EXPECT_GT(poseAt(m, 5.05, true).alpha, 0.5f) << c.what << ": fades over time";
    }
}

TEST(AnimationPose, AClosingCueLeftFromLastTimeDoesNotKeepAShownPanelClosed) {
    // Nothing clears the bool: shown again later, the panel must open.
    AnimatorMoment m;
    m.visibleSince = 20;
    // The bool dates from the very moment the panel is shown, so it is no fresh cue. In the test
    // above it turned true at 5, well after the panel appeared at 0.
    m.trueSince["close"] = 20;
    EXPECT_EQ(poseAt(m, 20 + settled, true), Pose{});
}

TEST(AnimationPose, OpeningCuesSlideThePanelUpIntoPlace) {
    for (const char* state : {"Arriving", ""}) {
        AnimatorMoment m;
        m.visibleSince = 3;
        m.state = state;
        m.stateSince = 3;
        // The empty state stands for the second case, in which the bool alone sets off the slide.
        if (std::string(state).empty()) {
            m.trueSince["arrive"] = 3;
        }
        EXPECT_LT(poseAt(m, 3, true).shiftY, -1) << state;
        EXPECT_NEAR(poseAt(m, 3 + settled, true).shiftY, 0, 1e-6) << state;
    }
}

TEST(AnimationPose, SpriteHopsOnItsCueAndLandsWhereItStood) {
    AnimatorMoment m;
    m.visibleSince = 0;
    m.state = "Hop";
    m.stateSince = 2;
    // Halfway through the hop the sprite is above its place; a positive shiftY is up, as the
    // negative one of a sliding panel is down.
    EXPECT_GT(poseAt(m, 2 + hopSeconds / 2, false).shiftY, 0.1f);
    EXPECT_EQ(poseAt(m, 2 + hopSeconds, false), Pose{});
}

TEST(AnimationTracker, SeesStateRestartsAndForgetsWhatIsNotDrawn) {
    World world;
    GameObject& cat = world.createObject("cat");
    Animator& animator = cat.addComponent<Animator>();
    AnimationTracker tracker(cues);
    double now = 0;
    auto drawAt = [&](double t) {
        now = t;
        tracker.beginFrame(now);
        const Pose p = tracker.pose(animator, false);
        tracker.endFrame();
        return p;
    };
    drawAt(0);
    EXPECT_EQ(drawAt(settled), Pose{});
    world.frame(0.1);
    animator.play("Hop");
    drawAt(2); // the hop starts when the state is first seen
    EXPECT_GT(drawAt(2 + hopSeconds / 2).shiftY, 0);
    EXPECT_EQ(drawAt(3), Pose{});
    // The state keeps the name "Hop", so a restart shows only in its start time. Game time has to
    // move on between the two plays to make those times differ.
    world.frame(0.1);
    animator.play("Hop"); // played again: a new start time
    EXPECT_NE(drawAt(3.1), Pose{});

    // A frame that begins and ends without asking for the pose makes the tracker forget the
    // animator.
    tracker.beginFrame(4); // not drawn this frame
    tracker.endFrame();
    EXPECT_LT(drawAt(4.01).alpha, 1) << "drawn again, it pops in as newly shown";
}

} // namespace
} // namespace engine::frontend
