#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class Component;

/// The world's components that are enabled on active objects, in creation order, kept up to date
/// as objects and components change. A walk tolerates the changes its callbacks make: a component
/// that joins ahead of the walk's place is visited, one that leaves before its turn is not.
class ActiveComponents {
public:
    /// Puts the component in or takes it out, as its state says (`Component::isActiveAndEnabled`).
    void update(Component& c);
    /// Takes it out, whatever its state says (its object is being destroyed).
    void erase(Component& c);
    /// Calls `visit` for each listed component made before `sequenceLimit` (a creation sequence).
    template <typename Visit> void forEach(std::uint64_t sequenceLimit, Visit visit);

private:
    struct Walk;
    /// A component that leaves keeps its place, empty, until more than half are empty and no walk
    /// runs: a scene's unload then costs no shifting, and one that comes back refills its place.
    struct Place {
        std::uint64_t sequence;
        Component* component;
    };
    std::vector<Place> m_places;
    std::size_t m_empty = 0;
    /// The next place of each walk in progress (walks nest when a callback runs another pass).
    std::vector<std::size_t*> m_walks;

    std::vector<Place>::iterator placeOf(std::uint64_t sequence);
    void compactIfSparse();
};

struct ActiveComponents::Walk {
    ActiveComponents& list;
    std::size_t next = 0;
    explicit Walk(ActiveComponents& of) : list(of) { list.m_walks.push_back(&next); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        std::erase(list.m_walks, &next);
        list.compactIfSparse();
    }
};

template <typename Visit> void ActiveComponents::forEach(std::uint64_t sequenceLimit, Visit visit) {
    Walk walk(*this);
    while (walk.next < m_places.size()) {
        const Place& place = m_places[walk.next++];
        if (place.component != nullptr && place.sequence < sequenceLimit) {
            visit(*place.component);
        }
    }
}

} // namespace engine
