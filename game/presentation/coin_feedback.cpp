/*
 * Compares the board's coins with the count from the previous frame and shows the difference. A
 * change rewrites the coin text; a gain in the frame that first sees a new ripple also raises a
 * "+N" at the ripple.
 */
#include "game/presentation/coin_feedback.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/board/board.h"
#include "game/board/sound_effects.h"
#include "game/state/coin_sum.h"

namespace game {

void CoinFeedback::onFirstActive() {
    if (const Board* b = board.get()) {
        m_coinsSeen = b->coins;
        if (engine::Text* count = b->coinstext.get()) {
            count->easesNumber = true;
        }
    }
}

void CoinFeedback::onFrame() {
    const Board* b = board.get();
    const SoundManager* s = sound.get();
    const engine::ParticleEffect* ripple = s != nullptr ? s->rippleAffect.get() : nullptr;
    if (b == nullptr) {
        return;
    }
    // A start time unlike the remembered one marks a new ripple, so one ripple counts in a single
    // frame.
    const bool catMade = ripple != nullptr && ripple->playing() && ripple->startTime() != m_rippleSeen;
    if (ripple != nullptr) {
        m_rippleSeen = ripple->startTime();
    }
    // Widened before the minus, so negating the lowest 32-bit value cannot overflow; 100 seen and
    // 130 now gives 30.
    const std::int32_t paid = coinSum(b->coins, -std::int64_t{m_coinsSeen});
    m_coinsSeen = b->coins;
    if (engine::Text* count = b->coinstext.get(); count != nullptr && paid != 0) {
        count->text = std::to_string(b->coins);
    }
    auto* rising = world().findService<engine::RisingTexts>();
    if (paid > 0 && catMade && rising != nullptr) {
        rising->raise({"+" + std::to_string(paid), ripple->object().position().xy()});
    }
}

} // namespace game
