/*
 * Carries one cat from press to release and turns the drop into a move, a merge, a deletion or a
 * return. The press records the start cell and the grab offset, fixed steps follow the pointer,
 * and contacts made meanwhile only set flags and remember coordinates. The board's grid changes on
 * release alone, through the branch the surviving flag selects. Merges and deletions then write
 * the whole grid into the save record, so the grid has to be right before they save.
 */
#include "game/board/drag_and_merge.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "engine/ui/presentation.h"
#include "game/board/board.h"
#include "game/board/cat_spawner.h"
#include "game/board/sound_effects.h"
#include "game/state/board_save.h"
#include "game/state/pref_keys.h"

namespace game {
namespace {

constexpr int newLevelSound = 1;
constexpr int plainMergeSound = 0;

// Needs both a stored account and the login key; only the key's presence is tested here, not its
// value.
bool uploadAfterMergeAllowed(const engine::Preferences& prefs) {
    return accountStored(prefs) && prefs.has(prefkey::fbloginistrueorfalse);
}

} // namespace

void Draggable::onFirstActive() {
    catmaking = world().find<Cat>();
    board = world().find<Board>();
    sound = world().find<SoundManager>();
    GetSaveGame = world().find<gameData>();
    newPosition = object().position();
    samecat = false;
    start = false;
    CatMatch = false;
    moving = false;
    Pallete = false;
    others = false;
    delete_ = false;
}

void Draggable::onPointerPressed() {
    if (Cat* spawner = catmaking.get()) {
        spawner->WaitForMouseUp = true;
    }
    if (!world().pointer().wentDown) {
        return;
    }
    const engine::Vec2 p = world().pointerWorld();
    const engine::Vec3 at = object().position();
    // The grab offset keeps the cat from jumping to the pointer: pressed at x 4.3 on a cat at 4,
    // the offset is 0.3, and a pointer at 6.3 puts the cat at 6.
    startPosX = p.x - at.x;
    starPosY = p.y - at.y;
    moving = true;
    startpositionx = cellCoordinate(at.x);
    startpositiony = cellCoordinate(at.y);
    resetPosition = {static_cast<float>(startpositionx), static_cast<float>(startpositiony), 0};
    // The return position is the rounded cell, not the raw position, so a cat sent back lands
    // exactly on the grid.
    otherresetposition = resetPosition;
    setSorting(heldLayer, heldOrder);
}

void Draggable::onFixedStep() {
    if (!moving) {
        return;
    }
    const engine::Vec2 p = world().pointerWorld();
    object().setPosition({p.x - startPosX, p.y - starPosY, object().position().z});
}

void Draggable::onContactBegin(engine::GameObject& other) {
    if (!moving || !board) {
        return;
    }
    if (other.tag() == object().tag()) {
        touchEqualCat(other);
        return;
    }
    if (other.compareTag(tileTag)) {
        touchTile(other);
        return;
    }
    if (other.compareTag(deleteTag)) {
        touchDeleteBin();
    }
}

// Remembers where the touched cat sits and its level, because the merge happens only on release.
// Clearing the other flags makes this the pending outcome.
void Draggable::touchEqualCat(engine::GameObject& other) {
    board->soofacaton = true;
    positionx = cellCoordinate(other.position().x);
    positiony = cellCoordinate(other.position().y);
    collisionCat = other.handle();
    Pallete = false;
    others = false;
    delete_ = false;
    samecat = true;
    cattag = parseDecimal(other.tag());
}

// A tile after an equal cat leaves the merge in place; only an empty cell's tile overrides it.
void Draggable::touchTile(engine::GameObject& other) {
    xtable = cellCoordinate(other.position().x);
    ytable = cellCoordinate(other.position().y);
    // A tile outside the grid changes nothing, so the outcome of an earlier contact stands.
    if (!board->allcatsposition.contains(xtable, ytable)) {
        return;
    }
    // The start cell keeps this cat's handle during the drag, so its own tile counts as occupied
    // and a drop there is a return, not a move.
    if (!board->allcatsposition.at(xtable, ytable)) {
        samecat = false;
        others = false;
        delete_ = false;
        Pallete = true;
        return;
    }
    if (!samecat) {
        CatMatch = false;
        Pallete = false;
        delete_ = false;
        others = true;
    }
}

// Only the sound plays on contact. The cat is removed on release, and touching a tile or an equal
// cat before then cancels the deletion.
void Draggable::touchDeleteBin() {
    if (SoundManager* s = sound.get()) {
        s->PlayDeleteSound();
    }
    samecat = false;
    CatMatch = false;
    Pallete = false;
    others = false;
    delete_ = true;
}

void Draggable::onPointerReleased() {
    setSorting(restingLayer, restingOrder);
    if (!moving) {
        return;
    }
    if (!board) {
        // Without a board there is no grid to update, so the cat just goes back.
        object().setPosition(otherresetposition);
    } else if (Pallete) {
        moveToTouchedTile();
    } else if (samecat) {
        mergeWithTouchedCat();
    } else if (delete_) {
        deleteThisCat();
    } else {
        // An occupied tile, or nothing touched: back to the start cell, nothing saved.
        object().setPosition(otherresetposition);
    }
    // Flags left set would make the next drag act on a contact from this one.
    Pallete = false;
    others = false;
    samecat = false;
    start = false;
    delete_ = false;
    moving = false;
    MouseUp = true;
    if (Cat* spawner = catmaking.get()) {
        spawner->WaitForMouseUp = false;
    }
}

void Draggable::moveToTouchedTile() {
    CellGrid<engine::ObjectHandle>& cells = board->allcatsposition;
    if (!cells.contains(startpositionx, startpositiony) || !cells.at(startpositionx, startpositiony)) {
        return;
    }
    // The handle leaves the old cell before it enters the new one, so the grid never lists this
    // cat twice.
    cells.at(startpositionx, startpositiony) = {};
    resetPosition = {static_cast<float>(xtable), static_cast<float>(ytable), 0};
    cells.at(xtable, ytable) = object().handle();
    object().setPosition(resetPosition);
}

// Replaces the dragged and the touched cat with one of the next level in the touched cell.
// Contacts only recorded coordinates, so both cells are read again from the grid and their tags
// must still match.
void Draggable::mergeWithTouchedCat() {
    CellGrid<engine::ObjectHandle>& cells = board->allcatsposition;
    engine::GameObject* fromCell = cells.contains(startpositionx, startpositiony)
                                       ? cells.at(startpositionx, startpositiony).get()
                                       : nullptr;
    engine::GameObject* atTouched =
        cells.contains(positionx, positiony) ? cells.at(positionx, positiony).get() : nullptr;
    if (fromCell == nullptr || atTouched == nullptr || fromCell->tag() != atTouched->tag()) {
        SaveGamePosition();
        return;
    }
    // cattag is the pair's level and, as entries count from 0, also the index of the next level.
    // With 10 entries, two level-9 cats use entry 9, while two level-10 cats have no entry and
    // stay apart.
    if (cattag < 0 || cattag >= static_cast<int>(board->Cats.size())) {
        base::Log::write("merge: level " + object().tag() + " is the top level; the cats stay as they are");
        object().setPosition(otherresetposition);
        return;
    }
    // The grid's occupant stands in when the handle from the contact no longer resolves.
    engine::GameObject* touched = collisionCat.get() != nullptr ? collisionCat.get() : atTouched;
    // Both cats are used after this call: the ripple takes the touched one and the release still
    // writes this component's fields. The code relies on remove not destroying them at once.
    world().remove(object());
    world().remove(*touched);
    if (SoundManager* s = sound.get()) {
        s->PlayRippleAffect(*touched);
    }
    // The start cell must be empty before placeMergedCat saves, or the record would keep a cat
    // that was merged away.
    clearStartCell();
    samecat = false;
    placeMergedCat(board->object());
}

void Draggable::placeMergedCat(engine::GameObject& boardObject) {
    const engine::Vec3 at{static_cast<float>(positionx), static_cast<float>(positiony), 0};
    engine::GameObject& made =
        world().instantiate(board->Cats[static_cast<std::size_t>(cattag)], at, &boardObject);
    board->allcatsposition.at(positionx, positiony) = made.handle();
    const int madeLevel = cattag + 1;
    SoundManager* s = sound.get();
    // A level reached before earns only the plain sound and a save. With maxcat 5, merging two
    // level-5 cats makes level 6 and goes on to the level-up steps below.
    if (board->maxcat >= madeLevel) {
        if (s != nullptr) {
            s->playMatchCatSound(plainMergeSound);
        }
        SaveGamePosition();
        return;
    }
    // The coin's save and the grid's save below are one write.
    const gameData::SaveHold oneSave(GetSaveGame.get());
    board->maxcat = madeLevel;
    board->level = madeLevel;
    board->LevelUpCoins();
    if (s != nullptr) {
        s->playMatchCatSound(newLevelSound);
    }
    if (SaveDataa* saved = board->record()) {
        saved->Level += 1;
    }
    if (marksGrowth(madeLevel)) {
        board->BoardUpdate = true;
    }
    if (uploadAfterMergeAllowed(world().service<engine::Preferences>())) {
        board->RequestUpload();
    }
    SaveGamePosition();
}

// The cell is cleared before the save so that the record no longer holds the deleted cat.
void Draggable::deleteThisCat() {
    world().remove(object());
    clearStartCell();
    SaveGamePosition();
}

void Draggable::clearStartCell() {
    if (board->allcatsposition.contains(startpositionx, startpositiony)) {
        board->allcatsposition.at(startpositionx, startpositiony) = {};
    }
}

// Writes the grid as it stands now, so callers update their cells first. Without a save owner or a
// board it does nothing.
void Draggable::SaveGamePosition() {
    gameData* owner = GetSaveGame.get();
    if (owner == nullptr || !board) {
        return;
    }
    writeGridIntoRecord(*board, owner->saveData);
    owner->Save();
}

void Draggable::setSorting(const char* layer, int order) {
    if (auto* renderer = object().getComponent<engine::SpriteRenderer>()) {
        renderer->sortingLayer = layer;
        renderer->sortingOrder = order;
    }
}

} // namespace game
