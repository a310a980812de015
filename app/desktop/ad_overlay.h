#pragma once

#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "platform/ad_stage.h"

namespace app {

/// The stand-in ads as a person sees them: while an ad plays on the stage, a full-screen canvas
/// over the game shows its title and countdown, a skip button where the ad allows one, and a
/// close button once the countdown is over. Marks the stage as watched, so played ads wait for
/// the close press. Keep it shorter-lived than the world.
class AdOverlay {
public:
    AdOverlay(engine::World& world, platform::AdStage& stage);
    AdOverlay(const AdOverlay&) = delete;
    AdOverlay& operator=(const AdOverlay&) = delete;

private:
    void update();
    void build();

    engine::World& m_world;
    platform::AdStage& m_stage;
    engine::ObjectHandle m_root;
    engine::ObjectHandle m_countdown;
    engine::ObjectHandle m_caption;
    engine::ObjectHandle m_title;
    engine::ObjectHandle m_close;
    engine::ObjectHandle m_skip;
    engine::Subscription m_hook;
};

} // namespace app
