#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "game/board/sorting_layers.h"

namespace game {

class Board;
class Cat;
class SoundManager;
class gameData;

/// Dragging of one cat. Contacts that begin during a drag set one of four outcome flags (the
/// latest wins); the release acts on them: merge with an equal cat, move to an empty cell, delete
/// on the bin, or back to the start cell.
class Draggable : public engine::Component {
public:
    static constexpr const char* tileTag = "pallet";
    static constexpr const char* deleteTag = "delete";
    static constexpr const char* restingLayer = layer::Default;
    static constexpr int restingOrder = 1;
    static constexpr const char* heldLayer = layer::Cats;
    static constexpr int heldOrder = 10;

    std::string_view typeName() const override { return "Draggable"; }

    bool moving = false;
    engine::Ref<Board> board;
    bool samecat = false;
    bool start = false;
    engine::Ref<SoundManager> sound;
    engine::Ref<gameData> GetSaveGame;
    bool MouseUp = false;
    int cattag = 0;
    int positionx = 0;
    int positiony = 0;
    engine::ObjectHandle collisionCat;
    engine::Ref<Cat> catmaking;
    bool delete_ = false; ///< `delete`: the latest contact was the delete bin
    engine::Vec3 otherresetposition;

    /// Writes every cell of the board into the save record and saves the file.
    void SaveGamePosition();

protected:
    void onFirstActive() override;
    void onPointerPressed() override;
    void onFixedStep() override;
    void onContactBegin(engine::GameObject& other) override;
    void onPointerReleased() override;

private:
    void touchEqualCat(engine::GameObject& other);
    void touchTile(engine::GameObject& other);
    void touchDeleteBin();
    void moveToTouchedTile();
    void mergeWithTouchedCat();
    void placeMergedCat(engine::GameObject& boardObject);
    void deleteThisCat();
    void setSorting(const char* layer, int order);
    void clearStartCell();

    float startPosX = 0;
    float starPosY = 0;
    engine::Vec3 resetPosition;
    engine::Vec3 newPosition;
    int startpositiony = 0;
    int startpositionx = 0;
    bool CatMatch = false;
    bool Pallete = false;
    bool others = false;
    int xtable = 0;
    int ytable = 0;
};

} // namespace game
