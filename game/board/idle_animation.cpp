/*
 * Thins the per-frame callback to one die roll per second, which plays or stops the cat's
 * animation.
 */
#include "game/board/idle_animation.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"

#include <cmath>

namespace game {
namespace {

constexpr int dieFaces = 5;
constexpr int idleFace = 1;
constexpr double stopAfterSeconds = 6;

} // namespace

void CatAnimController::onFrame() {
    const double now = world().time();
    if (now >= static_cast<double>(nextUpdate)) {
        // At 3.4 s the next roll is due at 4. A long frame ending at 7.2 s rolls once and sets 8,
        // so missed seconds are not made up.
        nextUpdate = static_cast<int>(std::floor(now)) + 1;
        CatsAnim();
    }
}

void CatAnimController::CatsAnim() {
    const int face = world().random().range(0, dieFaces);
    engine::Animator* animator = object().getComponent<engine::Animator>();
    if (animator == nullptr) {
        return;
    }
    if (face == idleFace) {
        animator->play(idleState);
    } else {
        animator->stop();
    }
}

engine::Task CatAnimController::StopAnimation() {
    co_await engine::waitSeconds(stopAfterSeconds);
    // Looked up after the wait, so no pointer is held across it.
    if (engine::Animator* animator = object().getComponent<engine::Animator>()) {
        animator->stop();
    }
}

} // namespace game
