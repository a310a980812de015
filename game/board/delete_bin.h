#pragma once

#include "engine/core/component.h"

namespace game {

/// Places the delete bin under the board's right-hand column once the board knows its size, so the
/// bin stays in view and clear of the make-cat control on every board from 6 × 8 to 14 × 18.
class DeleteBin : public engine::Component {
public:
    std::string_view typeName() const override { return "DeleteBin"; }
    static constexpr float belowBoard = -2.9f;

protected:
    void onFirstActive() override;
};

} // namespace game
