/*
 * Finds a component's place by binary search on its creation sequence, which works because places
 * stay sorted, empty ones included. Leaving only empties a place; compactIfSparse removes such
 * places later.
 */
#include "engine/core/active_components.h"

#include "engine/core/component.h"

#include <algorithm>

namespace engine {

std::vector<ActiveComponents::Place>::iterator ActiveComponents::placeOf(std::uint64_t sequence) {
    return std::lower_bound(m_places.begin(), m_places.end(), sequence,
                            [](const Place& p, std::uint64_t s) { return p.sequence < s; });
}

void ActiveComponents::update(Component& c) {
    const bool listed = c.m_listIndex != SIZE_MAX && c.isActiveAndEnabled();
    if (listed == c.m_listedActive) {
        return;
    }
    if (!listed) {
        erase(c);
        return;
    }
    c.m_listedActive = true;
    const auto at = placeOf(c.m_sequence);
    if (at != m_places.end() && at->sequence == c.m_sequence) {
        at->component = &c;
        --m_empty;
        return;
    }
    const auto place = static_cast<std::size_t>(at - m_places.begin());
    m_places.insert(at, Place{c.m_sequence, &c});
    // Inserting at 3 moves a walk's next place from 5 to 6, so nothing is visited twice. Inserting
    // at 5 leaves it, and the newcomer is visited next.
    for (std::size_t* next : m_walks) {
        if (place < *next) {
            ++*next;
        }
    }
}

void ActiveComponents::erase(Component& c) {
    if (!c.m_listedActive) {
        return;
    }
    c.m_listedActive = false;
    placeOf(c.m_sequence)->component = nullptr;
    ++m_empty;
    compactIfSparse();
}

void ActiveComponents::compactIfSparse() {
    // Compacting shifts places without correcting the walks' indices, so it must wait until none
    // runs.
    if (m_walks.empty() && m_empty * 2 > m_places.size()) {
        std::erase_if(m_places, [](const Place& p) { return p.component == nullptr; });
        m_empty = 0;
    }
}

} // namespace engine
