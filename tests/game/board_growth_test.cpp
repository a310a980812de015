/*
 * Walks the levels from -1 to 205, beyond both ends of the table, and checks that growthAt and
 * marksGrowth agree with the sizes boardSizeForLevel gives.
 */
#include "game/state/board_growth.h"

#include <gtest/gtest.h>
#include <vector>

namespace game {
namespace {

TEST(BoardGrowth, TheBoardGrowsAtEachNewSizeOfTheFetchedProgressTableAndNowhereElse) {
    std::vector<std::int32_t> growthLevels;
    std::vector<std::int32_t> markedLevels;
    for (std::int32_t level = -1; level <= 205; ++level) {
        if (const std::optional<BoardSize> grown = growthAt(level)) {
            growthLevels.push_back(level);
            EXPECT_EQ(*grown, boardSizeForLevel(level)) << level;
            EXPECT_NE(*grown, boardSizeForLevel(level - 1)) << level;
        } else if (level > 1 && level <= 200) {
            // Level 201 is left out because the size falls back from 14 by 18 to newBoardSize
            // there, although growthAt reports no growth.
            EXPECT_EQ(boardSizeForLevel(level), boardSizeForLevel(level - 1)) << level;
        }
        if (marksGrowth(level)) {
            markedLevels.push_back(level);
        }
    }
    // These levels are where the size first differs from the level below.
    EXPECT_EQ(growthLevels, (std::vector<std::int32_t>{31, 41, 56, 71, 91, 111, 131, 151, 171}));
    EXPECT_EQ(markedLevels, (std::vector<std::int32_t>{21, 31, 41, 56, 71, 91, 111, 131, 151, 171}))
        << "a merge to 21 marks a growth that waits for 31";
    EXPECT_EQ(boardSizeForLevel(200), (BoardSize{14, 18}));
    EXPECT_EQ(boardSizeForLevel(201), newBoardSize);
    EXPECT_EQ(boardSizeForLevel(0), newBoardSize);
}

} // namespace
} // namespace game
