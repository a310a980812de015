#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/board/ad_offers.h"

#include <optional>
#include <string>
#include <utility>

namespace game {

class Board;
class SoundManager;

/// The game scene's spawner and panel controller: drops a level-1 cat into the first free cell
/// every 15 s and on the make-cat control, runs the reward-cat and gift cool-downs with their
/// blinking offer tables, closes the message panels, and leaves the scene on request.
class Cat : public engine::Component {
public:
    static constexpr float spawnInterval = 15;
    static constexpr float rewardCooldown = 240;
    static constexpr float giftCooldown = 180;
    static constexpr float blinkInterval = 0.5f;
    static constexpr double catAnimationSeconds = 2;
    static constexpr double panelCloseSeconds = 1;

    Cat();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<Cat> operations;
    std::string_view typeName() const override { return "Cat"; }

    /// Class-wide: the reward-cat countdown runs, so its offer is not available.
    static inline bool rewardtimeisOn = true;

    /// The placement video-ad driver.
    engine::Ref<GiftVideoAds> videoadsobject;
    engine::Ref<Board> board;
    bool catcanmake = false;
    engine::Ref<engine::Animator> CatAnim;
    bool FullCat = false;
    engine::Ref<engine::Text> catText;
    engine::Ref<engine::Text> rewardcatText;
    engine::Ref<engine::Text> rewardgiftText;
    float time = spawnInterval;
    float functiontime = 0;
    bool WaitForMouseUp = false;
    int randomCat = 0;
    int currentcat = 0;
    engine::ObjectHandle ConfirmPanelGift;
    engine::ObjectHandle ConfirmPanelCat;
    float rewardtime = rewardCooldown;
    float gifttime = giftCooldown;
    bool gifttimeisOn = true;
    engine::ObjectHandle NetworkErrorPanel;
    engine::ObjectHandle WaitPanel;
    engine::ObjectHandle DeletePanel;
    engine::ObjectHandle RewardGetPanel;
    engine::ObjectHandle RewardGiftPanel;
    engine::ObjectHandle GiftWait;
    engine::ObjectHandle soofaCatTable;
    engine::ObjectHandle giftCatTable;
    std::string ChecknewApk;
    int rewardclick = 0;
    int giftclick = 0;
    float ColorDelayTime = 0;
    engine::Ref<SoundManager> sound;

    /// Places one level-1 cat in the first free cell with a tile, unless spawning is held.
    void makecat();
    void CheckFull();
    /// Gives the image on `obj` one of four colours at random.
    void SwitchColor(engine::ObjectHandle obj);
    /// Plays the panel's closing animation and hides it 1 s later; nothing without a panel.
    void CancelWood(engine::ObjectHandle PanelName);

    /// A reward cat in the first free cell, at the level the board's highest level earns.
    void MakeRewardCat();
    /// A gift box in the first free cell; the gift cool-down runs again.
    void MakeRewardGift();
    /// The gift cat of the gift box pressed in cell (i, j), in its place.
    void MakeGiftCat(int i, int j);
    /// The `Cats` entry of a gift cat drawn now from the board's `rewardcat`.
    int drawGiftCatEntry();

    // Controls.
    void winCatButtonClick();
    void RewardCatButtonClick();
    void OnClickCatsMake();
    void NetworkErrorPanelCancel();
    void WaitPanelCancel();
    void deletePanelCancel();
    void CancelRewardGiftPanel();
    void GiftWaitCancel();
    void RewardPanelCancel();
    void RewardCatButtonCancel();
    void winCatButtonCancel();
    void ReplayGamePanel();
    void LoginRequistButton();
    void ApplicationEnd();

protected:
    void onCreate() override;
    void onFirstActive() override;
    void onFrame() override;

private:
    void countDownSpawn(float frameTime);
    void countDownReward(float frameTime);
    void countDownGift(float frameTime);
    void blink(engine::ObjectHandle table, float frameTime);
    /// Gives `table` back its own colour, so an offer that is cooling down does not look available.
    void stopBlinking(engine::ObjectHandle table);
    void showBoard();
    /// Steps 1 to 3 of an offer press (version, cool-down, full board): true when one applied.
    bool offerRefused(bool cooling, int& clicks, engine::ObjectHandle waitPanel);
    void openOfferPanel(engine::ObjectHandle panel);
    void openNewerBuild();
    /// The first cell a reward may take, in scan order; nullopt when none qualifies.
    std::optional<std::pair<int, int>> rewardCell() const;
    /// Places a copy of `tmpl` in cell (x, y) with the match sound and a ripple.
    engine::GameObject& placeReward(const engine::Template& tmpl, int x, int y, bool rippleFirst);
    engine::Task AnimationStop();
    engine::Task PanelDiable(engine::ObjectHandle panelName);
    engine::Task CancelButtonAnim();
    engine::Task CancelButtonAnimCat();
};

} // namespace game
