#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

#include <string>

namespace game {

class Cat;

/// The gift box's own component: pressed, the box turns into the gift cat chosen when it was
/// placed. The box counts as an occupant of its cell until then.
class GiftCat : public engine::Component {
public:
    std::string_view typeName() const override { return "GiftCat"; }

    engine::Ref<Cat> cat;
    int startpositionx = 0;
    int startpositiony = 0;
    /// The `Cats` entry of the cat this box turns into; -1 until the box is placed. The save
    /// record stores the box as this entry, so a reload gives the player that cat.
    int catEntry = -1;

protected:
    void onFirstActive() override;
    void onPointerPressed() override;
};

/// The save record's entry for the object in a cell: a cat's level − 1, a gift box's chosen entry.
std::string savedEntryOf(const engine::GameObject& occupant);

} // namespace game
