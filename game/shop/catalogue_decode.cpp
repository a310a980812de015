/*
 * Decodes a catalogue reply on its own thread and hands the result over through one atomic flag.
 */
#include "game/shop/catalogue_decode.h"

namespace game {

CatalogueDecode::CatalogueDecode(std::string reply)
    : m_reply(std::move(reply)), m_thread([this] { decode(); }) {}

void CatalogueDecode::decode() {
    m_games = JsonHelper::GetArray<Game>(m_reply);
    if (m_games && m_games->size() > maxItems) {
        // Counted before the cut: 1200 items give 200 dropped.
        m_dropped = m_games->size() - maxItems;
        m_games->resize(maxItems);
    }
    m_done.store(true, std::memory_order_release);
}

} // namespace game
