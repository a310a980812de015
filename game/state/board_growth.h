#pragma once

#include <cstdint>
#include <optional>

// The board's growth schedule: the one table of board sizes by highest cat level. The board grows
// by it when its highest level reaches a row; a record rebuilt from fetched progress takes the size
// of its level from it.
namespace game {

struct BoardSize {
    std::int32_t width;
    std::int32_t height;
    friend bool operator==(const BoardSize&, const BoardSize&) = default;
};

/// A new board's size; also the size of every level outside the schedule.
inline constexpr BoardSize newBoardSize{6, 8};

/// The size of the row a highest level falls in; `newBoardSize` outside 1..200.
BoardSize boardSizeForLevel(std::int32_t level);
/// The size a board grows to when its highest level becomes `level` (31, 41, 56, …, 171);
/// nullopt for every other level.
std::optional<BoardSize> growthAt(std::int32_t level);
/// Whether a merge that makes the new highest level `level` marks a board growth: at each growth
/// level, and at 21, which grows nothing, so the mark waits there for 31.
bool marksGrowth(std::int32_t level);
/// Number of cells of a board in board units: (width/2)·(height/2).
int cellCount(std::int32_t width, std::int32_t height);

} // namespace game
