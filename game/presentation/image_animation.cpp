#include "game/presentation/image_animation.h"

#include "engine/core/world.h"

namespace game {

void ImageAnimation::onFirstActive() {
    current = 0;
}

void ImageAnimation::onFrame() {
    dely -= world().deltaTime();
    if (dely >= 0) {
        return;
    }
    if (current > lastFrame) {
        // The restart takes a frame of its own; dely stays below 0, so the next frame shows frame 0.
        current = 0;
        return;
    }
    engine::Image* target = image.get();
    if (target != nullptr && !sprite.empty()) {
        // A list shorter than the cycle wraps instead of reading past its end.
        target->sprite = sprite[static_cast<std::size_t>(current) % sprite.size()];
    }
    dely = framePeriod;
    ++current;
}

} // namespace game
