/*
 * Turns the stage's end time into the whole seconds a countdown shows, never below 0.
 */
#include "platform/ad_stage.h"

#include <cmath>

namespace platform {

int AdStage::secondsLeft() const {
    if (!m_showing) {
        return 0;
    }
    const double left = m_showing->endsAt - m_clock.now();
    return left > 0 ? static_cast<int>(std::ceil(left)) : 0;
}

} // namespace platform
