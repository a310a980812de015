// The two rewarded offers of `Cat`: the presses that open them and the reward cats, gift boxes
// and gift cats they place.
#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"
#include "game/board/cat_spawner.h"
#include "game/board/gift_cat.h"
#include "game/board/sound_effects.h"
#include "platform/browser.h"

namespace game {
namespace {

// Cats entry placed while the board's highest level earns less: a level-5 cat.
constexpr int fallbackEntry = 4;
// Presses during a cool-down before the wait panel shows; the count then restarts.
constexpr int pressesPerWaitPanel = 3;
constexpr const char* noAnswerYet = "0";
constexpr const char* currentBuild = "1";

} // namespace

// Tests run in a fixed order: no version answer yet, cool-down, full board. The first that applies
// ends the press. The counter comes by reference, so each offer counts its own presses.
bool Cat::offerRefused(bool cooling, int& clicks, engine::ObjectHandle waitPanel) {
    if (ChecknewApk == noAnswerYet) {
        openOfferPanel(NetworkErrorPanel);
        return true;
    }
    if (cooling) {
        // The first two presses are refused silently; the third opens the panel and resets the
        // count to 0.
        if (++clicks >= pressesPerWaitPanel) {
            openOfferPanel(waitPanel);
            clicks = 0;
        }
        return true;
    }
    if (FullCat) {
        openOfferPanel(DeletePanel);
        return true;
    }
    return false;
}

// Hides the board and shows the panel.
void Cat::openOfferPanel(engine::ObjectHandle panel) {
    if (Board* b = board.get()) {
        b->object().setActive(false);
    }
    if (engine::GameObject* shown = panel.get()) {
        shown->setActive(true);
    }
}

// ChecknewApk is both a status and an address: "0" and "1" are handled by the callers, and any
// other text is opened in the browser.
void Cat::openNewerBuild() {
    base::Log::write("Check New APK" + ChecknewApk);
    if (auto* browser = world().findService<platform::Browser>()) {
        browser->openUrl(ChecknewApk);
    }
}

void Cat::winCatButtonClick() {
    if (offerRefused(rewardtimeisOn, rewardclick, WaitPanel)) {
        return;
    }
    if (ChecknewApk != currentBuild) {
        openNewerBuild();
        return;
    }
    openOfferPanel(RewardGetPanel);
    if (RewardCatAds* ads = object().getComponent<RewardCatAds>()) {
        ads->LoadReward();
    }
    WaitForMouseUp = true;
}

void Cat::RewardCatButtonClick() {
    if (offerRefused(gifttimeisOn, giftclick, GiftWait)) {
        return;
    }
    if (ChecknewApk != currentBuild) {
        openNewerBuild();
        return;
    }
    if (GiftVideoAds* video = videoadsobject.get()) {
        video->ShowAd();
    }
    WaitForMouseUp = true;
    openOfferPanel(RewardGiftPanel);
}

// Also gives nullopt while catcanmake is off, which each placement below switches off, so a second
// reward has to wait until it is on again.
std::optional<std::pair<int, int>> Cat::rewardCell() const {
    const Board* b = board.get();
    std::optional<std::pair<int, int>> found;
    if (b == nullptr || !catcanmake) {
        return found;
    }
    forEachCell(b->width, b->height, [&](int x, int y) {
        // forEachCell cannot stop early, so the test on found keeps the first match. A cell
        // qualifies with a tile and no occupant.
        if (!found && b->alltableposition.at(x, y) && !b->allcatsposition.at(x, y)) {
            found = {x, y};
        }
    });
    return found;
}

// Callers must have checked that the board exists and that (x, y) lies inside it, as neither is
// tested here. The new handle overwrites whatever the cell held. Saving is left to the caller.
engine::GameObject& Cat::placeReward(const engine::Template& tmpl, int x, int y, bool rippleFirst) {
    Board& b = *board.get();
    SoundManager* sounds = sound.get();
    if (sounds != nullptr && !rippleFirst) {
        sounds->playMatchCatSound(1);
    }
    const engine::Vec3 at{static_cast<float>(x), static_cast<float>(y), 0};
    engine::GameObject& placed = world().instantiate(tmpl, at, &b.object());
    if (sounds != nullptr) {
        sounds->PlayRippleAffect(placed);
        if (rippleFirst) {
            sounds->playMatchCatSound(1);
        }
    }
    b.allcatsposition.at(x, y) = placed.handle();
    return placed;
}

void Cat::MakeRewardCat() {
    const std::optional<std::pair<int, int>> cell = FullCat ? std::nullopt : rewardCell();
    if (!cell) {
        return;
    }
    Board& b = *board.get();
    // A rewardcat of 1 is too low and places entry 4; a rewardcat of 7 places entry 7. The
    // fallback also plays its ripple before the sound.
    const bool earned = b.rewardcat >= 2;
    placeReward(b.catTemplate(earned ? b.rewardcat : fallbackEntry), cell->first, cell->second, !earned);
    catcanmake = false;
    b.SaveGamePosition();
}

void Cat::MakeRewardGift() {
    const std::optional<std::pair<int, int>> cell = FullCat ? std::nullopt : rewardCell();
    if (!cell) {
        return;
    }
    Board& b = *board.get();
    const engine::Template& box = world().random().range(0, 2) == 0 ? b.GiftBox1 : b.GiftBox2;
    engine::GameObject& placed = placeReward(box, cell->first, cell->second, false);
    if (GiftCat* gift = placed.getComponent<GiftCat>()) {
        // The cat is drawn when the box is placed and before the save, so the record can store the
        // box as that cat.
        gift->catEntry = drawGiftCatEntry();
    }
    catcanmake = false;
    gifttimeisOn = true;
    b.SaveGamePosition();
}

// Below 4, or without a board, the result is the fallback entry. Otherwise it lies from two below
// rewardcat to four above, as the upper bound is exclusive: 6 gives 4 to 10.
int Cat::drawGiftCatEntry() {
    const int reward = board ? board->rewardcat : 0;
    currentcat = reward;
    if (reward < 4) {
        return fallbackEntry;
    }
    randomCat = world().random().range(reward - 2, reward + 5);
    return randomCat;
}

// Takes the box's own cell instead of scanning, so neither a full board nor catcanmake stops it.
void Cat::MakeGiftCat(int i, int j) {
    Board* b = board.get();
    if (b == nullptr || !b->allcatsposition.contains(i, j)) {
        return;
    }
    const engine::GameObject* box = b->allcatsposition.at(i, j).get();
    const GiftCat* gift = box != nullptr ? box->getComponent<GiftCat>() : nullptr;
    // The entry chosen at placement is kept; a new one is drawn only when the cell yields no box
    // with a chosen entry.
    const int entry = gift != nullptr && gift->catEntry >= 0 ? gift->catEntry : drawGiftCatEntry();
    placeReward(b->catTemplate(entry), i, j, false);
    catcanmake = false;
    b->SaveGamePosition();
}

} // namespace game
