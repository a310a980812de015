#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"

namespace game {

/// The title screen's way to the "How to play" scene; sits on the title canvas.
class FirstScreen : public engine::Component {
public:
    FirstScreen();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<FirstScreen> operations;
    std::string_view typeName() const override { return "FirstScreen"; }

    /// Shown while the scene load runs.
    engine::ObjectHandle LoadingPanel;

    /// Control: loads the scene at build index 2, shows the loading panel, hides its own canvas.
    void GameScreenClick();
};

} // namespace game
