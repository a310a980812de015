#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

#include <cstdint>

namespace game {

class Board;
class SoundManager;

/// The board's reward feedback, drawn by the front end alone: when the coins rise in a frame in
/// which a cat was made (its ripple started there), a "+N" rises from the new cat; the coin count
/// eases to its new value, and follows the board's coins at once even while a panel has put the board
/// to sleep (a purchase in the shop). Reads the board, never changes it; without a front end (headless) the
/// world has no `RisingTexts` and nothing is raised.
class CoinFeedback : public engine::Component {
public:
    std::string_view typeName() const override { return "CoinFeedback"; }

    engine::Ref<Board> board;
    engine::Ref<SoundManager> sound;

protected:
    void onFirstActive() override;
    void onFrame() override;

private:
    std::int32_t m_coinsSeen = 0;
    double m_rippleSeen = -1;
};

} // namespace game
