#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

/// A sign on the screen for a state the player should know about: it shows its object's children
/// while `holds()` is true and hides them otherwise, looking again every frame.
class StateSign : public engine::Component {
protected:
    virtual bool holds() = 0;
    void onFrame() override;
};

/// A small line on the game screen while the save writer reports files it could not write (a
/// full disk, a read-only data directory): the player learns progress is not being kept. It goes
/// away at the frame after a later save of those files succeeds.
class SaveNotice : public StateSign {
public:
    std::string_view typeName() const override { return "SaveNotice"; }

    /// The notice's text, as the player reads it.
    static constexpr const char* message = "Progress cannot be saved";

protected:
    bool holds() override;
};

/// Under the music button while every sound is off (the M key), so silence is never a mystery.
class MuteSign : public StateSign {
public:
    std::string_view typeName() const override { return "MuteSign"; }

    static constexpr const char* message = "Muted (M)";

protected:
    bool holds() override;
};

/// Over a list while it shows no entry (nothing ordered yet, no friend yet), so an empty list says
/// so instead of looking unfinished.
class EmptyListNote : public StateSign {
public:
    std::string_view typeName() const override { return "EmptyListNote"; }

    /// The object whose active children are the list's entries.
    engine::ObjectHandle entries;

protected:
    bool holds() override;
};

} // namespace game
