/*
 * Positions its object and sets the main camera's orthographic size from the board's width and
 * height.
 */
#include "game/board/camera_scalar.h"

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
    Board* found = world().findObjectOfType<Board>();
    if (found == nullptr) {
        return;
    }
    board = found->object().ref<Board>();
    // Board::onFirstActive must have run before this: until then width and height are 0, and the
    // area passed on would be 0 by -2.
    RepositionCamera(static_cast<float>(found->width), static_cast<float>(found->height - 2));
}

void CameraScalar::RepositionCamera(float x, float y) {
    object().setPosition({x * 0.5f - 1, y * 0.5f, cameraDepth});
    if (engine::Camera* camera = world().mainCamera()) {
        camera->orthographicSize = x + sizeMargin;
    }
}

} // namespace game
