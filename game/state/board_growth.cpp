/*
 * Looks up board sizes in one table sorted by ascending level, which the lookups and the growth
 * marks share.
 */
#include "game/state/board_growth.h"

#include <array>
#include <iterator>

namespace game {
namespace {

struct Row {
    std::int32_t fromLevel;
    BoardSize size;
};

// Each row holds from its level up to the next row's; the first row is the new board.
constexpr std::array<Row, 10> s_schedule{{
    {1, newBoardSize},
    {31, {8, 8}},
    {41, {8, 10}},
    {56, {10, 10}},
    {71, {10, 12}},
    {91, {12, 12}},
    {111, {12, 14}},
    {131, {14, 14}},
    {151, {14, 16}},
    {171, {14, 18}},
}};
constexpr std::int32_t lastLevel = 200;
constexpr std::int32_t markOnlyLevel = 21;

} // namespace

BoardSize boardSizeForLevel(std::int32_t level) {
    if (level < s_schedule.front().fromLevel || level > lastLevel) {
        return newBoardSize;
    }
    BoardSize size = newBoardSize;
    // The last row reached wins, so rows must stay ascending: level 60 passes 1, 31, 41 and 56 and
    // gets 10 by 10.
    for (const Row& row : s_schedule) {
        if (level >= row.fromLevel) {
            size = row.size;
        }
    }
    return size;
}

std::optional<BoardSize> growthAt(std::int32_t level) {
    // The first row is skipped because level 1 is the starting size, not a growth.
    for (auto row = std::next(s_schedule.begin()); row != s_schedule.end(); ++row) {
        if (row->fromLevel == level) {
            return row->size;
        }
    }
    return std::nullopt;
}

bool marksGrowth(std::int32_t level) {
    return level == markOnlyLevel || growthAt(level).has_value();
}

int cellCount(std::int32_t width, std::int32_t height) {
    // A 6 by 8 board has 3 · 4 = 12 cells; an odd side loses its remainder.
    return (width / 2) * (height / 2);
}

} // namespace game
