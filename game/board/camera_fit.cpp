/*
 * Moves its object and sets the main camera's size once from the board's cell counts, with the
 * height taken two rows short.
 */
#include "game/board/camera_fit.h"

#include "engine/core/camera.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"

namespace game {
namespace {

constexpr float cameraDepth = -10;
constexpr float sizeMargin = 0.9f;

} // namespace

void CameraScalar::onFirstActive() {
    board = world().find<Board>();
    if (!board) {
        return;
    }
    RepositionCamera(static_cast<float>(board->width), static_cast<float>(board->height - 2));
}

// A board 5 wide and 7 high arrives as x 5 and y 5: position (1.5, 2.5, -10), size 5.9.
void CameraScalar::RepositionCamera(float x, float y) {
    object().setPosition({x * 0.5f - 1, y * 0.5f, cameraDepth});
    if (engine::Camera* camera = world().mainCamera()) {
        camera->orthographicSize = x + sizeMargin;
    }
}

} // namespace game
