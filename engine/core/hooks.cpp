/*
 * Keeps an ordered list of callbacks, each removable through the Subscription that add returns. A
 * Subscription holds only a weak pointer and an id, so it can be dropped after the list is gone.
 * Removal takes the entry out and also marks it, because a pass in progress walks its own copy and
 * checks that mark.
 */
#include "engine/core/hooks.h"

#include <algorithm>

namespace engine {

Subscription HookList::add(std::function<void()> run) {
    const std::uint64_t id = m_nextId++;
    m_entries.push_back(std::make_shared<Entry>(Entry{id, std::move(run), false}));
    return Subscription(weak_from_this(), id);
}

void HookList::remove(std::uint64_t id) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
    if (it == m_entries.end()) {
        return;
    }
    // Out of the list first: the function's destruction may remove further hooks.
    const std::shared_ptr<Entry> doomed = std::move(*it);
    m_entries.erase(it);
    doomed->removed = true;
}

void HookList::runAll() const {
    const std::vector<std::shared_ptr<Entry>> snapshot = m_entries;
    for (const std::shared_ptr<Entry>& entry : snapshot) {
        if (!entry->removed) {
            entry->run();
        }
    }
}

Subscription::Subscription(Subscription&& other) noexcept
    : m_list(std::move(other.m_list)), m_id(std::exchange(other.m_id, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops the hook held so far; overwriting the id first would leave it registered with
        // nothing able to remove it.
        reset();
        m_list = std::move(other.m_list);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Subscription::reset() {
    if (const std::shared_ptr<HookList> list = m_list.lock()) {
        list->remove(m_id);
    }
    m_list.reset();
    m_id = 0;
}

} // namespace engine
