/*
 * Runs the button handlers that switch the scene's panels, through the helpers in panels.h, which
 * skip a panel that is gone. Small panels are switched by activating or deactivating their object;
 * the big ones stay active and are shown or hidden by their canvas, so that their animators can
 * still be driven. Closing an animated panel takes two steps: the handler starts the animation and
 * schedules a second operation by name, which finishes the job after a fixed delay. The board is
 * switched off while a big panel is open.
 */
#include "game/shop/inventory_name.h"

#include "base/log.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "game/board/sound_effects.h"
#include "game/shop/panels.h"
#include "game/state/pref_keys.h"

namespace game {

// The text is the key: invokeLater names its target by these strings, so renaming an entry such as
// "CancelShopWait" means changing the call that schedules it too.
const engine::Operations<InventoryName> InventoryName::operations{
    {"OnlineOrderFormActive", &InventoryName::OnlineOrderFormActive},
    {"ContactFormActive", &InventoryName::ContactFormActive},
    {"CancelBuyPanel", &InventoryName::CancelBuyPanel},
    {"CancelOnlinePanel", &InventoryName::CancelOnlinePanel},
    {"CancelContactPanel", &InventoryName::CancelContactPanel},
    {"MLMClick", &InventoryName::MLMClick},
    {"CancelMLM", &InventoryName::CancelMLM},
    {"CancelMLMWait", &InventoryName::CancelMLMWait},
    {"AchievementClick", &InventoryName::AchievementClick},
    {"ShopClick", &InventoryName::ShopClick},
    {"AchievementCancel", &InventoryName::AchievementCancel},
    {"CancelAchievementWait", &InventoryName::CancelAchievementWait},
    {"ShopCancel", &InventoryName::ShopCancel},
    {"CancelShopWait", &InventoryName::CancelShopWait},
    {"QuitGame", &InventoryName::QuitGame},
    {"QuitePanel", &InventoryName::QuitePanel},
    {"CancelQuite", &InventoryName::CancelQuite},
    {"QuitCancel", &InventoryName::QuitCancel},
};

InventoryName::InventoryName() {
    bindOperations(operations);
}

// Without the login key or one of the three required objects, the panels stay as the scene set
// them. Otherwise the big panels are activated but hidden, so the click handlers need only enable
// a canvas.
void InventoryName::onFirstActive() {
    sound = world().find<SoundManager>();
    const auto* prefs = world().findService<engine::Preferences>();
    if (prefs == nullptr || !prefs->has(prefkey::fbloginistrueorfalse) || !bigPanelsSet()) {
        return;
    }
    panel::setActive(Achievement, true);
    panel::setActive(Shop, true);
    panel::setShown(Achievement, false);
    panel::setShown(Shop, false);
    panel::setActive(MLM, true);
    panel::setShown(MLM, false);
    panel::setActive(Board, true);
}

// MLM is not covered here; its two handlers test it themselves.
bool InventoryName::bigPanelsSet() const {
    return Board.alive() && Shop.alive() && Achievement.alive();
}

void InventoryName::OnlineOrderFormActive() {
    panel::setActive(OnlineOrderForm, true);
    panel::setActive(BuyPanel, false);
}

void InventoryName::ContactFormActive() {
    if (SoundManager* s = sound.get()) {
        s->playDialogBoxSound(0);
    }
    panel::setActive(BuyPanel, false);
}

void InventoryName::CancelBuyPanel() {
    panel::setActive(BuyPanel, false);
}

void InventoryName::CancelOnlinePanel() {
    panel::setActive(OnlineOrderForm, false);
}

void InventoryName::CancelContactPanel() {
    panel::setActive(ContactPanel, false);
}

// The test comes first because deactivating the board with no panel to open over it would leave
// the player without either.
void InventoryName::MLMClick() {
    if (!MLM.alive()) {
        return;
    }
    panel::setShown(MLM, true);
    panel::play(MLM, "NewMLMStart");
    panel::setActive(Board, false);
}

// Here the board comes back at once, under the closing animation; only hiding the canvas waits the
// 0.4 seconds.
void InventoryName::CancelMLM() {
    if (!MLM.alive()) {
        return;
    }
    panel::setActive(Board, true);
    panel::play(MLM, "NewMLMCancel");
    invokeLater("CancelMLMWait", cancelMLMSeconds);
}

void InventoryName::CancelMLMWait() {
    panel::setShown(MLM, false);
}

void InventoryName::AchievementClick() {
    if (!bigPanelsSet()) {
        return;
    }
    panel::setShown(Achievement, true);
    panel::setShown(Shop, false);
    panel::setActive(Board, false);
    // The two bools are switched as a pair, since an earlier close left "CancelAnim" true and
    // "FirstAnim" false.
    panel::setBool(Achievement, "FirstAnim", true);
    panel::setBool(Achievement, "CancelAnim", false);
}

void InventoryName::ShopClick() {
    if (!bigPanelsSet()) {
        return;
    }
    panel::setBool(Shop, "FirstAnim", true);
    panel::setBool(Shop, "CancelAnim", false);
    panel::setActive(Board, false);
    panel::setShown(Shop, true);
    panel::setShown(Achievement, false);
}

// The board stays off during the animation and returns in CancelAchievementWait, 0.6 seconds
// later.
void InventoryName::AchievementCancel() {
    if (!bigPanelsSet()) {
        return;
    }
    base::Log::write("Cancel Achievement is Called");
    panel::setBool(Achievement, "CancelAnim", true);
    panel::setBool(Achievement, "FirstAnim", false);
    invokeLater("CancelAchievementWait", cancelAchievementSeconds);
}

void InventoryName::CancelAchievementWait() {
    panel::setActive(Board, true);
    panel::setShown(Achievement, false);
    panel::setShown(Shop, false);
}

void InventoryName::ShopCancel() {
    base::Log::write("Cancel Shop is Called");
    if (!bigPanelsSet()) {
        return;
    }
    panel::setBool(Shop, "CancelAnim", true);
    panel::setBool(Shop, "FirstAnim", false);
    invokeLater("CancelShopWait", cancelShopSeconds);
}

void InventoryName::CancelShopWait() {
    panel::setActive(Board, true);
    panel::setShown(Shop, false);
    panel::setShown(Achievement, false);
}

void InventoryName::QuitGame() {
    world().requestQuit();
}

void InventoryName::QuitePanel() {
    panel::setActive(QuitPanel, true);
}

// The object must stay active while its animation plays, so QuitCancel deactivates it half a
// second later.
void InventoryName::CancelQuite() {
    panel::play(QuitPanel, "WoodCancelDialog");
    invokeLater("QuitCancel", quitCancelSeconds);
}

void InventoryName::QuitCancel() {
    panel::setActive(QuitPanel, false);
}

} // namespace game
