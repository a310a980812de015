/*
 * Checks the timing of ImageAnimation by stepping a bare world and noting the image's sprite after
 * each frame. shownSprites sets up the image, the list and the link between them; the tests vary
 * only frame length, frame count and time scale.
 */
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/presentation/image_animation.h"

#include <gtest/gtest.h>

namespace game {
namespace {

/// The image's sprite after each of `frames` runtime frames of `seconds`, for a list of 40 frames.
std::vector<std::string> shownSprites(double seconds, int frames, float timeScale = 1) {
    engine::World world;
    world.setTimeScale(timeScale);
    engine::GameObject& holder = world.createObject("Spinner");
    auto& image = holder.addComponent<engine::Image>();
    // A name outside the list, so the results show whether the animation has touched the image
    // yet.
    image.sprite = engine::Sprite::named("before");
    auto& animation = holder.addComponent<ImageAnimation>();
    for (int i = 0; i < 40; ++i) {
        animation.sprite.push_back(engine::Sprite::named("f" + std::to_string(i)));
    }
    animation.image = engine::Ref<engine::Image>(holder.handle(), &image);
    std::vector<std::string> shown;
    for (int i = 0; i < frames; ++i) {
        world.frame(seconds);
        shown.push_back(image.sprite.id);
    }
    return shown;
}

TEST(ImageAnimation, AtTenthSecondFramesEachFrameShowsOnceAndTheRestartTakesAFrame) {
    const auto shown = shownSprites(0.1, 33);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(shown[static_cast<std::size_t>(i)], "f" + std::to_string(i)) << "runtime frame " << i + 1;
    }
    // f0 to f29 take 30 frames; the next one changes no sprite, and f0 returns on the 32nd.
    EXPECT_EQ(shown[30], "f29")
        << "the 31st frame only restarts the cycle; the list's frames 30..39 never show";
    EXPECT_EQ(shown[31], "f0");
    EXPECT_EQ(shown[32], "f1");
}

TEST(ImageAnimation, AtFiftiethSecondFramesEachFrameStaysForThreeFrames) {
    const auto shown = shownSprites(0.02, 12);
    // The third frame reaches 0.06 s and shows f0. Counting then starts from zero: carrying the
    // extra 0.01 s over would bring f1 about one frame sooner than the sixth.
    const std::vector<std::string> expected{"before", "before", "f0", "f0", "f0", "f1",
                                            "f1",     "f1",     "f2", "f2", "f2", "f3"};
    EXPECT_EQ(shown, expected) << "the image keeps its sprite until 0.05 s have passed";
}

TEST(ImageAnimation, StandsStillWhileGameTimeIsFrozen) {
    // The frames add up to 0.5 s, ten times the 0.05 s needed, but scaled by 0.
    const auto shown = shownSprites(0.1, 5, 0);
    EXPECT_EQ(shown, std::vector<std::string>(5, "before"));
}

} // namespace
} // namespace game
