#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <vector>

namespace game {

/// A flip-book on an image widget: every 0.05 s of game time the next of 30 sprites, then again
/// from the first. Runs by itself while its object is active.
class ImageAnimation : public engine::Component {
public:
    static constexpr float framePeriod = 0.05f;
    static constexpr std::int32_t lastFrame = 29;

    std::string_view typeName() const override { return "ImageAnimation"; }

    /// The frames in order; the cycle uses the first 30.
    std::vector<engine::Sprite> sprite;
    engine::Ref<engine::Image> image;
    /// Time left before the next frame is due.
    float dely = framePeriod;
    /// The next frame to show.
    std::int32_t current = 0;

protected:
    void onFirstActive() override;
    void onFrame() override;
};

} // namespace game
