#pragma once

#include "engine/ui/presentation.h"

namespace game {

/// The board's cells and the delete bin as the keyboard's cursor stops, on the board's object (so
/// the cursor goes while a panel hides the board). A cat's cell picks the cat up, to be dropped as a
/// drag drops it; a gift box's cell, an empty cell and the bin take a tap. The first stop is (0, 0).
class BoardCursor : public engine::CursorStops {
public:
    BoardCursor();
    std::string_view typeName() const override { return "BoardCursor"; }
    std::vector<Stop> stops() const override;
};

} // namespace game
