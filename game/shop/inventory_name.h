#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"

namespace game {

class SoundManager;

/// Opens and closes the game scene's menu panels from its buttons. The big panels (`Shop`,
/// `Achievement`, `MLM`) are shown and hidden by their canvas while their objects stay active;
/// opening one deactivates the board, closing one plays its closing animation and, after a fixed
/// delay of game time, activates the board again and hides the panel.
class InventoryName : public engine::Component {
public:
    static constexpr double cancelMLMSeconds = 0.4;
    static constexpr double cancelAchievementSeconds = 0.6;
    static constexpr double cancelShopSeconds = 0.4;
    static constexpr double quitCancelSeconds = 0.5;

    InventoryName();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<InventoryName> operations;
    std::string_view typeName() const override { return "InventoryName"; }

    // Set by the scene.
    engine::ObjectHandle Achievement;
    engine::ObjectHandle Shop;
    engine::ObjectHandle Board;
    engine::ObjectHandle MLM;
    engine::ObjectHandle FBLoginPanel;
    engine::ObjectHandle OnlineOrderForm;
    engine::ObjectHandle ContactPanel;
    engine::ObjectHandle BuyPanel;
    engine::ObjectHandle QuitPanel;
    engine::Ref<SoundManager> sound;

    void OnlineOrderFormActive();
    void ContactFormActive();
    void CancelBuyPanel();
    void CancelOnlinePanel();
    void CancelContactPanel();
    void MLMClick();
    void CancelMLM();
    void CancelMLMWait();
    void AchievementClick();
    void ShopClick();
    void AchievementCancel();
    void CancelAchievementWait();
    void ShopCancel();
    void CancelShopWait();
    void QuitGame();
    void QuitePanel();
    void CancelQuite();
    void QuitCancel();

protected:
    void onFirstActive() override;

private:
    bool bigPanelsSet() const;
};

} // namespace game
