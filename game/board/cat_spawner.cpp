/*
 * Runs three countdowns each frame, for the free cat, the reward-cat offer and the gift offer, and
 * closes the panels that belong to them. The free-cat timer places a cat by itself, while the two
 * offers stop at zero, blink their table and wait until their flag is set again. Panels close
 * through short tasks that let an animation play before the object is switched off. The occupancy
 * grid is shared with the board, so a cat placed here must be entered there at once.
 */
#include "game/board/cat_spawner.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"
#include "game/board/sound_effects.h"
#include "game/state/animator_states.h"
#include "game/state/scene_index.h"

namespace game {
namespace {

// Returns null both for a panel that is gone and for one without an animator, so callers test the
// result once and still go on to close the panel.
engine::Animator* animatorOf(engine::ObjectHandle panel) {
    engine::GameObject* object = panel.get();
    return object == nullptr ? nullptr : object->getComponentInChildren<engine::Animator>();
}

void setText(const engine::Ref<engine::Text>& widget, std::string text) {
    if (engine::Text* t = widget.get()) {
        t->text = std::move(text);
    }
}

// The remaining whole seconds: the float cut toward zero.
int wholeSeconds(float seconds) {
    return static_cast<int>(seconds);
}

} // namespace

const engine::Operations<Cat> Cat::operations{
    {"winCatButtonClick", &Cat::winCatButtonClick},
    {"RewardCatButtonClick", &Cat::RewardCatButtonClick},
    {"OnClickCatsMake", &Cat::OnClickCatsMake},
    {"NetworkErrorPanelCancel", &Cat::NetworkErrorPanelCancel},
    {"WaitPanelCancel", &Cat::WaitPanelCancel},
    {"deletePanelCancel", &Cat::deletePanelCancel},
    {"CancelRewardGiftPanel", &Cat::CancelRewardGiftPanel},
    {"GiftWaitCancel", &Cat::GiftWaitCancel},
    {"RewardPanelCancel", &Cat::RewardPanelCancel},
    {"RewardCatButtonCancel", &Cat::RewardCatButtonCancel},
    {"winCatButtonCancel", &Cat::winCatButtonCancel},
    {"ReplayGamePanel", &Cat::ReplayGamePanel},
    {"LoginRequistButton", &Cat::LoginRequistButton},
    {"ApplicationEnd", &Cat::ApplicationEnd},
};

Cat::Cat() {
    bindOperations(operations);
}

void Cat::onCreate() {
    ColorDelayTime = blinkInterval;
    ChecknewApk = "0";
}

// Both offer flags start true, meaning their countdowns are running; false means the offer is open
// to the player.
void Cat::onFirstActive() {
    sound = world().find<SoundManager>();
    board = world().find<Board>();
    videoadsobject = world().find<GiftVideoAds>();
    WaitForMouseUp = false;
    time = spawnInterval;
    functiontime = 0;
    catcanmake = true;
    rewardtimeisOn = true;
    gifttimeisOn = true;
    rewardtime = rewardCooldown;
    gifttime = giftCooldown;
}

void Cat::onFrame() {
    const float frameTime = world().deltaTime();
    // Occupancy is worked out first, so the spawn countdown acts on this frame's grid and not the
    // last one.
    CheckFull();
    countDownSpawn(frameTime);
    countDownReward(frameTime);
    countDownGift(frameTime);
}

void Cat::countDownSpawn(float frameTime) {
    // A full board pauses the timer without resetting it: with 4 seconds left it resumes from 4
    // once a cell is free.
    if (FullCat) {
        setText(catText, "Full");
        catcanmake = false;
        return;
    }
    catcanmake = true;
    time -= frameTime;
    setText(catText, std::to_string(wholeSeconds(time)));
    if (time < functiontime) {
        // The timer restarts before the attempt, so a spawn blocked by WaitForMouseUp is dropped
        // and the next comes a full interval later.
        time = spawnInterval;
        makecat();
    }
}

void Cat::countDownReward(float frameTime) {
    if (!rewardtimeisOn) {
        blink(soofaCatTable, frameTime);
        return;
    }
    stopBlinking(soofaCatTable);
    rewardtime -= frameTime;
    setText(rewardcatText, std::to_string(wholeSeconds(rewardtime)));
    // The test uses the value cut toward zero: -0.4 becomes 0 and does not pass, while -1.0
    // becomes -1 and does. The offer therefore opens about a second after the timer crosses zero.
    if (static_cast<float>(wholeSeconds(rewardtime)) < functiontime) {
        setText(rewardcatText, "Full");
        rewardtimeisOn = false;
        // Refilled now but not counted down, because the early return above holds it until
        // rewardtimeisOn is set again.
        rewardtime = rewardCooldown;
    }
}

void Cat::countDownGift(float frameTime) {
    if (!gifttimeisOn) {
        blink(giftCatTable, frameTime);
        return;
    }
    stopBlinking(giftCatTable);
    gifttime -= frameTime;
    setText(rewardgiftText, std::to_string(wholeSeconds(gifttime)));
    // Same cut toward zero as for the reward cat, so this offer also opens near -1 and not at 0.
    if (static_cast<float>(wholeSeconds(gifttime)) < functiontime) {
        gifttimeisOn = false;
        gifttime = giftCooldown;
    }
}

// Both tables share one blink timer, so with both offers available it runs down twice as fast.
void Cat::blink(engine::ObjectHandle table, float frameTime) {
    ColorDelayTime -= frameTime;
    if (ColorDelayTime < 0) {
        SwitchColor(table);
        ColorDelayTime = blinkInterval;
    }
}

// Runs every frame while a countdown is active and puts back the default colour, clearing whatever
// colour the last blink left.
void Cat::stopBlinking(engine::ObjectHandle table) {
    engine::GameObject* object = table.get();
    if (engine::Image* picture = object != nullptr ? object->getComponent<engine::Image>() : nullptr) {
        picture->color = engine::Color{};
    }
}

// Places at most one first-template cat, in the first cell that has a tile and no occupant. It
// does nothing while WaitForMouseUp is set.
void Cat::makecat() {
    Board* b = board.get();
    if (WaitForMouseUp || b == nullptr) {
        return;
    }
    bool placed = false;
    forEachCell(b->width, b->height, [&](int x, int y) {
        // The loop visits every cell regardless, so placed turns the remaining visits into no-ops.
        if (placed || !catcanmake || !b->alltableposition.at(x, y) || b->allcatsposition.at(x, y)) {
            return;
        }
        const engine::Vec3 at{static_cast<float>(x), static_cast<float>(y), 0};
        engine::GameObject& cat = world().instantiate(b->catTemplate(0), at, &b->object());
        // Without this entry the cell would still look empty and the next spawn would stack a
        // second cat on it.
        b->allcatsposition.at(x, y) = cat.handle();
        catcanmake = false;
        placed = true;
    });
}

// Each occupied cell sets FullCat until the first empty one clears it and ends the search, so it
// ends true only if no cell is empty. A grid with no cells leaves the flag as it was.
void Cat::CheckFull() {
    Board* b = board.get();
    if (b == nullptr) {
        return;
    }
    bool foundEmpty = false;
    forEachCell(b->width, b->height, [&](int x, int y) {
        if (foundEmpty) {
            return;
        }
        if (!b->allcatsposition.at(x, y)) {
            FullCat = false;
            foundEmpty = true;
            return;
        }
        FullCat = true;
    });
}

void Cat::SwitchColor(engine::ObjectHandle obj) {
    static constexpr engine::Color s_colours[] = {
        {1, 0, 0, 1},
        {0, 1, 0, 1},
        {0, 0, 1, 1},
        {0.5f, 0.5f, 0.5f, 1},
    };
    // The upper bound is exclusive, so pick is 1 to 4 and pick - 1 covers the four colours. The
    // same colour can come up twice running.
    const int pick = world().random().range(1, 5);
    engine::GameObject* table = obj.get();
    if (engine::Image* picture = table != nullptr ? table->getComponent<engine::Image>() : nullptr) {
        picture->color = s_colours[pick - 1];
    }
}

// Starts the closing animation, then leaves the switch-off to a task. A panel without an animator
// is still switched off after the same delay.
void Cat::CancelWood(engine::ObjectHandle PanelName) {
    if (!PanelName.alive()) {
        return;
    }
    if (engine::Animator* animator = animatorOf(PanelName)) {
        animator->play(anim::waitPanelClosingState);
    }
    startTask(PanelDiable(PanelName));
}

engine::Task Cat::PanelDiable(engine::ObjectHandle panelName) {
    co_await engine::waitSeconds(panelCloseSeconds);
    // The handle is resolved after the wait because the panel may have been destroyed in the
    // meantime.
    if (engine::GameObject* panel = panelName.get()) {
        panel->setActive(false);
    }
}

void Cat::OnClickCatsMake() {
    // Lets the button place a cat without waiting for the countdown, whose remaining time is left
    // unchanged. On a full board makecat finds no free cell and places nothing.
    catcanmake = true;
    makecat();
    startTask(AnimationStop());
}

engine::Task Cat::AnimationStop() {
    co_await engine::waitSeconds(catAnimationSeconds);
    if (engine::Animator* animator = CatAnim.get()) {
        animator->stop();
    }
}

// Panel closers call this first, so the board is already active while the panel is still animating
// out.
void Cat::showBoard() {
    if (Board* b = board.get()) {
        b->object().setActive(true);
    }
}

void Cat::NetworkErrorPanelCancel() {
    showBoard();
    CancelWood(NetworkErrorPanel);
}

void Cat::WaitPanelCancel() {
    showBoard();
    CancelWood(WaitPanel);
}

void Cat::deletePanelCancel() {
    showBoard();
    CancelWood(DeletePanel);
}

void Cat::CancelRewardGiftPanel() {
    showBoard();
    CancelWood(RewardGiftPanel);
}

void Cat::GiftWaitCancel() {
    showBoard();
    CancelWood(GiftWait);
}

void Cat::RewardPanelCancel() {
    showBoard();
    // Switched off at once, with no closing animation or delay.
    if (engine::GameObject* panel = RewardGetPanel.get()) {
        panel->setActive(false);
    }
}

// Also called by the video driver when a video does not end in a reward, so it must work without a
// button press.
void Cat::RewardCatButtonCancel() {
    if (engine::Animator* animator = animatorOf(ConfirmPanelGift)) {
        animator->setBool(anim::confirmPanelCancelBool, true);
    }
    startTask(CancelButtonAnim());
}

void Cat::winCatButtonCancel() {
    if (engine::Animator* animator = animatorOf(ConfirmPanelCat)) {
        animator->setBool(anim::confirmPanelCancelBool, true);
    }
    startTask(CancelButtonAnimCat());
}

engine::Task Cat::CancelButtonAnim() {
    // Cleared before the wait, so spawning can go on while the panel is still closing.
    WaitForMouseUp = false;
    co_await engine::waitSeconds(panelCloseSeconds);
    if (engine::GameObject* panel = ConfirmPanelGift.get()) {
        panel->setActive(false);
    }
}

engine::Task Cat::CancelButtonAnimCat() {
    // Same order as for the gift panel: spawning is released first, then the panel is hidden after
    // the delay.
    WaitForMouseUp = false;
    co_await engine::waitSeconds(panelCloseSeconds);
    if (engine::GameObject* panel = ConfirmPanelCat.get()) {
        panel->setActive(false);
    }
}

void Cat::ReplayGamePanel() {
    world().loadScene(sceneindex::start);
}

void Cat::LoginRequistButton() {
    world().loadScene(sceneindex::start);
}

void Cat::ApplicationEnd() {
    world().requestQuit();
}

} // namespace game
