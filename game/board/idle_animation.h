#pragma once

#include "engine/core/component.h"
#include "engine/core/task.h"
#include "game/state/animator_states.h"

namespace game {

/// Brings a cat to life: once per whole second of game time it rolls a die and on one face in five
/// plays its idle animation "firstAnim"; otherwise it stops the animator.
class CatAnimController : public engine::Component {
public:
    static constexpr const char* idleState = anim::catIdleState;

    std::string_view typeName() const override { return "CatAnimController"; }

    /// The next whole second of game time at which to roll.
    int nextUpdate = 1;

    /// One roll.
    void CatsAnim();
    /// Waits 6 s, then stops the animator.
    engine::Task StopAnimation();

protected:
    void onFrame() override;
};

} // namespace game
