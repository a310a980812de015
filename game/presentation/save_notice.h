#pragma once

#include "engine/core/component.h"

namespace game {

/// A small line on the game screen while the save writer reports files it could not write (a
/// full disk, a read-only data directory): the player learns progress is not being kept. It goes
/// away at the frame after a later save of those files succeeds. Sits on the notice's own object,
/// whose children it shows and hides.
class SaveNotice : public engine::Component {
public:
    std::string_view typeName() const override { return "SaveNotice"; }

    /// The notice's text, as the player reads it.
    static constexpr const char* message = "Progress cannot be saved";

protected:
    void onFrame() override;
};

} // namespace game
