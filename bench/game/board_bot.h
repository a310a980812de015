#pragma once

#include "base/result.h"
#include "engine/frontend/frame_stats.h"

#include <string>
#include <vector>

// A bot that plays the game scene headless on a 14 × 18 board with random drags (mostly onto equal
// cats, otherwise anywhere; the make-cat control when no two cats match; the bin when the board is
// full and nothing matches), timing every frame. The native benchmark (board_bot_bench.cpp) and
// the browser's (bench/web) run this same bot.
namespace bench {

/// What one run of the bot did.
struct BotRun {
    /// The time of the start-up frame, which builds the board.
    double startupFrameSeconds = 0;
    /// The time of every frame after it.
    engine::frontend::FrameStats frames;
    int merges = 0;
    int deletes = 0;
};

/// Plays `seconds` of game time (at 60 frames a second) in a data directory of its own, removed
/// afterwards, with the settings' `overrides` ("KEY=VALUE"); an error when the game cannot start.
base::Result<BotRun> playBoardBot(double seconds = 600, std::vector<std::string> overrides = {});

} // namespace bench
