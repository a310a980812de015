#pragma once

#include "base/joining_thread.h"
#include "base/result.h"
#include "game/service/reply_records.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace game {

/// The catalogue reply decoded on a thread of its own, so a long reply never holds a frame, and
/// cut to the items a list can show. Destroying it waits for the thread.
class CatalogueDecode {
public:
    /// Items kept of a catalogue; the rest are dropped (and counted).
    static constexpr std::size_t maxItems = 1000;

    explicit CatalogueDecode(std::string reply);
    CatalogueDecode(const CatalogueDecode&) = delete;
    CatalogueDecode& operator=(const CatalogueDecode&) = delete;

    /// The reply is decoded (main thread; the results may be read from then on).
    bool done() const { return m_done.load(std::memory_order_acquire); }
    /// The first maxItems items, or why the reply is no list. Only once done.
    base::Result<std::vector<Game>>& games() { return m_games; }
    /// How many items the reply held beyond maxItems. Only once done.
    std::size_t dropped() const { return m_dropped; }

private:
    void decode();

    // Written by the thread before m_done is set, read by the main thread after.
    const std::string m_reply;
    base::Result<std::vector<Game>> m_games{std::vector<Game>{}};
    std::size_t m_dropped = 0;
    std::atomic<bool> m_done{false};
    base::JoiningThread m_thread; ///< last: it starts once everything it uses is there
};

} // namespace game
