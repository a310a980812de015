#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

class Board;

/// On the camera's object: frames the board's cells once, when the scene starts. The board's
/// component must come first in the scene so a grown board is framed at its new size.
class CameraScalar : public engine::Component {
public:
    std::string_view typeName() const override { return "CameraScalar"; }

    /// Centres the camera on a cell area of width x and height y; the size follows the width.
    void RepositionCamera(float x, float y);

protected:
    void onFirstActive() override;

private:
    engine::Ref<Board> board;
};

} // namespace game
