/*
 * Passes every time in by hand instead of reading a clock, so each result depends only on the
 * numbers in the test. A rising text's pose is asked for at single ages, while a FeedbackTracker
 * is taken through frames: beginFrame sets the time and the newly raised texts, shown gives what a
 * Text displays, and endFrame closes the frame.
 */
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/frontend/feedback.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

TEST(Feedback, ARisingTextRisesFadesAndIsGoneWithinHalfASecond) {
    const auto start = risingPoseAt(0);
    const auto middle = risingPoseAt(0.2);
    const auto late = risingPoseAt(0.4);
    // No pose comes back once the time is up, so all three are checked before they are
    // dereferenced.
    ASSERT_TRUE(start && middle && late);
    EXPECT_LT(start->rise, middle->rise);
    EXPECT_LT(middle->rise, late->rise);
    EXPECT_FLOAT_EQ(middle->alpha, 1);
    EXPECT_LT(late->alpha, 0.5f);
    EXPECT_LT(RisingTexts::seconds, 0.5);
    EXPECT_FALSE(risingPoseAt(RisingTexts::seconds));
}

TEST(Feedback, AnEasingNumberCountsToItsNewValueAndAPlainTextShowsAsItIs) {
    World world;
    Text& coins = world.createObject("Coins").addComponent<Text>();
    coins.text = "10";
    coins.easesNumber = true;
    Text& plain = world.createObject("Plain").addComponent<Text>();
    plain.text = "10";
    FeedbackTracker tracker;
    const auto frame = [&](double now) {
        tracker.beginFrame(now, {});
        std::pair shown{tracker.shown(coins), tracker.shown(plain)};
        tracker.endFrame();
        return shown;
    };
    EXPECT_EQ(frame(0).first, "10") << "first seen: its value at once";
    coins.text = "20";
    plain.text = "20";
    const auto [seen, plainSeen] = frame(0.1);
    EXPECT_EQ(seen, "10") << "the count starts from where it stood";
    EXPECT_EQ(plainSeen, "20");
    const int early = std::stoi(frame(0.2).first);
    EXPECT_GT(early, 10);
    EXPECT_LT(early, 20);
    // The count runs from 0.1, the frame that first saw 20, and not from frame 0.
    EXPECT_EQ(frame(0.1 + numberEaseSeconds).first, "20");
    coins.text = "many";
    EXPECT_EQ(frame(1).first, "many");
}

TEST(Feedback, RaisedTextsFlyFromTheFrameTheyAreSeenUntilTheirTimeIsUp) {
    FeedbackTracker tracker;
    tracker.beginFrame(5, {{"+3", {1, 2}}});
    ASSERT_EQ(tracker.flights().size(), 1u);
    EXPECT_EQ(tracker.flights()[0].text.text, "+3");
    // An age of exactly RisingTexts::seconds already counts as over.
    tracker.beginFrame(5 + RisingTexts::seconds, {});
    EXPECT_TRUE(tracker.flights().empty());
}

} // namespace
} // namespace engine::frontend
