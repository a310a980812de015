/*
 * Assembles the playable scene by creating objects, adding components and wiring them together
 * with handles and references. The save owner, the board and the spawner come before the UI,
 * because the UI builders store their texts, tables and panels in the fields of the board and the
 * spawner. Clicks travel the other way: a button mostly holds a control made of a reference and an
 * operation name given as text, so renaming an operation means changing the strings here too.
 * Panels are built complete and then hidden.
 */
#include "game/scenes/game_scene.h"

#include "engine/core/camera.h"
#include "engine/core/control.h"
#include "engine/core/game_object.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/presentation.h"
#include "game/account/log_out.h"
#include "game/ads/admob_reward.h"
#include "game/ads/video_ads_script.h"
#include "game/board/board.h"
#include "game/board/board_cursor.h"
#include "game/board/camera_fit.h"
#include "game/board/cat_spawner.h"
#include "game/board/delete_bin.h"
#include "game/board/drag_and_merge.h"
#include "game/board/gift_cat.h"
#include "game/board/idle_animation.h"
#include "game/board/sorting_layers.h"
#include "game/board/sound_effects.h"
#include "game/presentation/asset_ids.h"
#include "game/presentation/coin_feedback.h"
#include "game/presentation/state_sign.h"
#include "game/scenes/game_scene_music.h"
#include "game/scenes/shop_panels.h"
#include "game/scenes/ui_parts.h"
#include "game/service/remote_links.h"
#include "game/state/board_save.h"
#include "game/state/scene_index.h"

#include <functional>
#include <string>

namespace game {
namespace {

// A cat's collider is a bit smaller than its 2-unit cell so neighbours never overlap; a tile's is
// low enough that it meets only the cat standing in its own cell.
constexpr engine::Vec2 catColliderSize{1.4f, 1.4f};
constexpr engine::Vec2 tileColliderSize{1.6f, 0.8f};
constexpr engine::Vec2 binColliderSize{1.6f, 1.6f};
constexpr engine::Vec3 cameraStartPosition{2, 3, -10};
constexpr float cameraStartSize = 6.9f;
// A cat's tag is its level number, so this word cannot be taken for a cat.
constexpr const char* giftBoxTag = "gift";

void addSprite(engine::GameObject& object, std::string sprite, const char* layer, int order) {
    auto& renderer = object.addComponent<engine::SpriteRenderer>();
    renderer.sprite = engine::Sprite::named(std::move(sprite));
    renderer.sortingLayer = layer;
    renderer.sortingOrder = order;
}

// Static is for things that stay put: the tiles and the bin pass true, the cats and gift boxes
// false.
void addBoxCollider(engine::GameObject& object, engine::Vec2 size, bool isStatic) {
    auto& collider = object.addComponent<engine::Collider>();
    collider.size = size;
    collider.isStatic = isStatic;
}

// The template keeps the lambda after this call returns, so the level is copied into it rather
// than referred to. The level also becomes the tag: a level 3 cat carries "3", which is what the
// board dump prints for its cell.
engine::Template catTemplate(int level) {
    return engine::Template("cat " + std::to_string(level), [level](engine::GameObject& cat) {
        cat.setTag(std::to_string(level));
        addSprite(cat, asset::catSprite(level), Draggable::restingLayer, Draggable::restingOrder);
        addBoxCollider(cat, catColliderSize, false);
        cat.addComponent<engine::Animator>();
        cat.addComponent<Draggable>();
        cat.addComponent<CatAnimController>();
    });
}

engine::Template tileTemplate() {
    return engine::Template("tile", [](engine::GameObject& tile) {
        tile.setTag(Draggable::tileTag);
        addSprite(tile, asset::tileSprite, layer::Background, 0);
        addBoxCollider(tile, tileColliderSize, true);
    });
}

// A box has the same collider, layer and order as a resting cat, but carries GiftCat where a cat
// has Draggable.
engine::Template giftBoxTemplate(int which) {
    return engine::Template("gift box " + std::to_string(which), [which](engine::GameObject& box) {
        box.setTag(giftBoxTag);
        addSprite(box, asset::giftBoxSprite(which), Draggable::restingLayer, Draggable::restingOrder);
        addBoxCollider(box, catColliderSize, false);
        box.addComponent<engine::Animator>();
        box.addComponent<GiftCat>();
    });
}

// --- UI ------------------------------------------------------------------------------------------

struct PanelContent {
    const char* name;
    const char* message;
    // Name of the spawner operation that the closing button runs. It is matched as text, so the
    // spawner must bind an operation of exactly this name.
    const char* closeOperation;
};

// A wood panel with its message, hidden until opened.
engine::GameObject& messagePanel(engine::World& world, engine::GameObject& canvas,
                                 const PanelContent& content) {
    engine::GameObject& panel = ui::woodPanel(world, content.name, canvas, {0.5f, 0.5f}, {440, 300});
    ui::text(ui::element(world, "Message", panel, {0.5f, 0.6f}, {0, 0}, {380, 160}), content.message, 28);
    panel.setActive(false);
    return panel;
}

// A message panel with a close button.
engine::ObjectHandle addPanel(engine::World& world, engine::GameObject& canvas, const PanelContent& content,
                              engine::Ref<Cat> spawner) {
    // The caller keeps the returned handle in the spawner; the close button itself needs only the
    // spawner's operation, not the panel.
    engine::GameObject& panel = messagePanel(world, canvas, content);
    ui::wayOut(ui::woodButton(world, "CloseButton", panel, {0.5f, 0}, {0, 50}, {160, 60}, "OK",
                              engine::control(spawner, content.closeOperation)));
    return panel.handle();
}

// An offer panel: its message, a watch button that shows the ad and closes the panel (the ad
// covers the screen), and a later button that only closes it. The ad's own end closes it again,
// as the panel is also the offer's confirmation panel.
engine::ObjectHandle addOfferPanel(engine::World& world, engine::GameObject& canvas,
                                   const PanelContent& content, std::function<void()> showAd,
                                   engine::Ref<Cat> spawner) {
    engine::GameObject& panel = messagePanel(world, canvas, content);
    // The button already has showAd as its listener when the closing one is added, so one click
    // runs both. The result of getComponent is used unchecked, which relies on woodButton putting
    // the Button on the very object it returns. The two buttons sit 190 apart and are 170 wide,
    // leaving 20 between them.
    ui::woodButton(world, "WatchButton", panel, {0.5f, 0}, {-95, 50}, {170, 60}, "Watch", std::move(showAd))
        .getComponent<engine::Button>()
        ->addListener(engine::control(spawner, content.closeOperation));
    ui::wayOut(ui::woodButton(world, "LaterButton", panel, {0.5f, 0}, {95, 50}, {170, 60}, "Later",
                              engine::control(spawner, content.closeOperation)));
    return panel.handle();
}

// Each list follows the clip numbering, so MatchNoise[1] plays mergeClip(1); changing the push
// order would change which sound an index means.
SoundManager& buildSounds(engine::World& world) {
    engine::GameObject& holder = world.createObject("SoundManager");
    auto& sounds = holder.addComponent<SoundManager>();
    for (int i = 0; i < 2; ++i) {
        sounds.MatchNoise.push_back(
            ui::audio(world, holder, "MatchNoise" + std::to_string(i), asset::mergeClip(i)));
        sounds.DialogBoxSounds.push_back(
            ui::audio(world, holder, "DialogBoxSound" + std::to_string(i), asset::dialogClip(i)));
    }
    for (int i = 0; i < asset::buttonClipCount; ++i) {
        sounds.ButtonSounds.push_back(
            ui::audio(world, holder, "ButtonSound" + std::to_string(i), asset::buttonClip(i)));
    }
    sounds.DeleteSounds.push_back(ui::audio(world, holder, "DeleteSound", asset::deleteClip));
    engine::GameObject& ripple = world.createObject("RippleEffect");
    ripple.addComponent<engine::ParticleEffect>();
    sounds.rippleAffect = ripple.ref<engine::ParticleEffect>();
    return sounds;
}

Board& buildBoard(engine::World& world) {
    engine::GameObject& boardObject = world.createObject("Board");
    auto& board = boardObject.addComponent<Board>();
    boardObject.addComponent<BoardCursor>();
    board.tilePrefab = tileTemplate();
    board.GiftBox1 = giftBoxTemplate(1);
    board.GiftBox2 = giftBoxTemplate(2);
    board.Cats.reserve(asset::catLevels);
    // Levels count from 1 but the list from 0, so the template of level n is Cats[n - 1]: level 1
    // lands in Cats[0].
    for (int level = 1; level <= asset::catLevels; ++level) {
        board.Cats.push_back(catTemplate(level));
    }
    return board;
}

void buildWorldProps(engine::World& world) {
    engine::GameObject& camera = world.createObject("Main Camera");
    camera.setTag("MainCamera");
    camera.setPosition(cameraStartPosition);
    camera.addComponent<engine::Camera>().orthographicSize = cameraStartSize;
    camera.addComponent<CameraScalar>();

    engine::GameObject& background = world.createObject("Background");
    background.setPosition({6, 8, 0});
    // Tiles use order 0 in this same layer, so -10 puts the backdrop behind them.
    addSprite(background, asset::backgroundSprite, layer::Background, -10);
    background.getComponent<engine::SpriteRenderer>()->size = {48, 64};

    engine::GameObject& bin = world.createObject("DeleteBin");
    // Draggable owns this tag, so the bin must keep using its constant rather than a string of its
    // own.
    bin.setTag(Draggable::deleteTag);
    addSprite(bin, asset::deleteBinSprite, layer::Default, 0);
    addBoxCollider(bin, binColliderSize, true);
    bin.addComponent<DeleteBin>();
}

// A number under a small caption ("Coins", "Level") at the top of the screen.
engine::Ref<engine::Text> captionedNumber(engine::World& world, engine::GameObject& canvas, const char* name,
                                          const char* caption, float anchorX) {
    // The caption serves twice, as the box's object name and as its visible text, while `name`
    // goes to the number inside. Changing a caption therefore also renames an object.
    engine::GameObject& box = ui::element(world, caption, canvas, {anchorX, 1}, {0, -45}, {150, 80});
    ui::text(ui::element(world, "Caption", box, {0.5f, 1}, {0, -12}, {150, 24}), caption, 20);
    engine::GameObject& number = ui::element(world, name, box, {0.5f, 0}, {0, 26}, {150, 48});
    // The reference pairs the object's handle with the Text just added; "0" shows until a number
    // is written through it.
    return engine::Ref<engine::Text>(number.handle(), &ui::text(number, "0", 36, ui::ink, true));
}

void buildTopBar(engine::World& world, engine::GameObject& canvas, Board& board) {
    board.coinstext = captionedNumber(world, canvas, "CoinsText", "Coins", 0.15f);
    board.leveltext = captionedNumber(world, canvas, "LevelText", "Level", 0.85f);

    engine::GameObject& picture =
        ui::element(world, "AccountImage", canvas, {0.5f, 1}, {-110, -70}, {64, 64});
    board.image =
        engine::Ref<engine::Image>(picture.handle(), &ui::image(picture, asset::accountPlaceholderSprite));
    engine::GameObject& name = ui::element(world, "UserName", canvas, {0.5f, 1}, {35, -55}, {210, 32});
    engine::GameObject& code = ui::element(world, "UserReference", canvas, {0.5f, 1}, {35, -88}, {210, 28});
    engine::Text& nameText = ui::text(name, "", 26);
    engine::Text& codeText = ui::text(code, "", 20);
    nameText.oneLine = codeText.oneLine = true;
    // Order counts: index 0 is the name and index 1 the code.
    board.FB_userName = {engine::Ref<engine::Text>(name.handle(), &nameText),
                         engine::Ref<engine::Text>(code.handle(), &codeText)};
}

void buildOffers(engine::World& world, engine::GameObject& canvas, Board& board, Cat& spawner) {
    // The two tables share their horizontal anchors with the top bar, 0.15 for Coins and 0.85 for
    // Level, so each hangs below its number at any screen width.
    engine::GameObject& rewardTable =
        ui::element(world, "SoofaCatTable", canvas, {0.15f, 1}, {0, -160}, {140, 100});
    ui::image(rewardTable, asset::rewardOfferTableSprite);
    spawner.soofaCatTable = rewardTable.handle();
    engine::GameObject& rewardButton =
        ui::element(world, "RewardCatButton", rewardTable, {0.5f, 0.6f}, {0, 0}, {70, 70});
    ui::image(rewardButton, asset::catSprite(5));
    rewardButton.addComponent<engine::Button>().addListener(
        engine::control(spawner.object().ref<Cat>(), "winCatButtonClick"));
    // The board keeps this handle, while the table and the text around the button go to the
    // spawner.
    board.rewardCatButton = rewardButton.handle();
    engine::GameObject& rewardText =
        ui::element(world, "RewardCatText", rewardTable, {0.5f, 0}, {0, 14}, {120, 30});
    spawner.rewardcatText = engine::Ref<engine::Text>(rewardText.handle(), &ui::text(rewardText, "240", 24));

    engine::GameObject& giftTable =
        ui::element(world, "GiftCatTable", canvas, {0.85f, 1}, {0, -160}, {140, 100});
    ui::image(giftTable, asset::giftOfferTableSprite);
    spawner.giftCatTable = giftTable.handle();
    engine::GameObject& giftButton =
        ui::element(world, "GiftButton", giftTable, {0.5f, 0.6f}, {0, 0}, {70, 70});
    ui::image(giftButton, asset::giftBoxSprite(1));
    // Go by the operation's name, not the button's: this gift button runs RewardCatButtonClick,
    // while the cat button above runs winCatButtonClick.
    giftButton.addComponent<engine::Button>().addListener(
        engine::control(spawner.object().ref<Cat>(), "RewardCatButtonClick"));
    engine::GameObject& giftText =
        ui::element(world, "RewardGiftText", giftTable, {0.5f, 0}, {0, 14}, {120, 30});
    spawner.rewardgiftText = engine::Ref<engine::Text>(giftText.handle(), &ui::text(giftText, "180", 24));
}

void buildMakeCat(engine::World& world, engine::GameObject& canvas, Cat& spawner) {
    engine::GameObject& make = ui::element(world, "MakeCatButton", canvas, {0.5f, 0}, {0, 80}, {130, 130});
    ui::image(make, asset::makeCatButtonSprite);
    auto& makeButton = make.addComponent<engine::Button>();
    makeButton.addListener(engine::control(spawner.object().ref<Cat>(), "OnClickCatsMake"));
    // The key belongs to the button itself, so no separate key handler is set up here.
    makeButton.shortcut = 'p';
    make.addComponent<engine::Animator>();
    spawner.CatAnim = make.ref<engine::Animator>();
    engine::GameObject& countdown = ui::element(world, "CatText", canvas, {0.5f, 0}, {0, 165}, {120, 36});
    // Opens at 15, the number of seconds the rules screen gives between cats; the spawner can
    // change it through catText.
    spawner.catText = engine::Ref<engine::Text>(countdown.handle(), &ui::text(countdown, "15", 30));
}

// Each panel's handle lands in a spawner field and each closing button names a spawner operation,
// so a new panel needs both: a field to reach it through and an operation to close it.
void buildPanels(engine::World& world, engine::GameObject& canvas, Cat& spawner) {
    const engine::Ref<Cat> target = spawner.object().ref<Cat>();
    spawner.NetworkErrorPanel =
        addPanel(world, canvas,
                 {"NetworkErrorPanel", "No connection. Try again later.", "NetworkErrorPanelCancel"}, target);
    spawner.WaitPanel = addPanel(
        world, canvas, {"WaitPanel", "Please wait until the offer is ready.", "WaitPanelCancel"}, target);
    spawner.DeletePanel = addPanel(
        world, canvas,
        {"DeletePanel", "The board is full. Merge or delete a cat first.", "deletePanelCancel"}, target);
    // The ad starts on AdmobReward, which must already sit on the spawner's object when the
    // reference is taken here.
    spawner.RewardGetPanel =
        addOfferPanel(world, canvas, {"RewardGetPanel", "Watch a video for a cat.", "RewardPanelCancel"},
                      engine::control(spawner.object().ref<AdmobReward>(), "showReward"), target);
    // Both fields hold the same handle, so they mean one panel: hiding it through RewardGetPanel
    // hides ConfirmPanelCat too, and hiding it again through the other changes nothing more.
    spawner.ConfirmPanelCat = spawner.RewardGetPanel;
    spawner.RewardGiftPanel = addOfferPanel(
        world, canvas, {"RewardGiftPanel", "Watch a video for a gift.", "CancelRewardGiftPanel"},
        engine::control(spawner.object().ref<VideoAdsScript>(), "GiftCatClickFinal"), target);
    spawner.ConfirmPanelGift = spawner.RewardGiftPanel;
    spawner.GiftWait =
        addPanel(world, canvas, {"GiftWait", "The gift is not ready yet.", "GiftWaitCancel"}, target);
}

// The remote links of the service; the shop holds the control that opens its contact link.
void buildRemoteLinks(engine::World& world) {
    world.createObject("CheckAdsRemoved").addComponent<CheckAdsRemoved>();
}

// A click listener that shows or hides a panel.
std::function<void()> showing(engine::ObjectHandle panel, bool shown) {
    // The handle is copied and looked up again at every click, so a click after the panel is gone
    // does nothing.
    return [panel, shown] {
        if (engine::GameObject* p = panel.get()) {
            p->setActive(shown);
        }
    };
}

// The referral panel: the player's own code to share, a friend's code to bind once, and log-out; a
// guest is offered the login (on the start screen) instead.
void buildReferralPanel(engine::World& world, engine::GameObject& canvas) {
    // LogOut sits on its own object, not on the panel, so hiding the panel does not switch it off.
    LogOut& logOut = world.createObject("LogOut").addComponent<LogOut>();
    const engine::Ref<LogOut> target = logOut.object().ref<LogOut>();
    engine::GameObject& panel = ui::woodPanel(world, "ReferralPanel", canvas, {0.5f, 0.5f}, {470, 600});
    ui::text(ui::element(world, "Title", panel, {0.5f, 1}, {0, -60}, {400, 50}), "Invite friends", 36,
             ui::ink, true);
    // Notes a part in the account list and hands the same part back, so the call can wrap an
    // element in the middle of another call. The written-out return type matters: without it the
    // lambda would return the object by value. Parts in neither list, such as the title and the OK
    // button, are there for both kinds of player.
    auto accountOnly = [&logOut](engine::GameObject& part) -> engine::GameObject& {
        logOut.accountOnly.push_back(part.handle());
        return part;
    };
    ui::text(accountOnly(ui::element(world, "OwnCodeCaption", panel, {0.5f, 1}, {0, -112}, {400, 30})),
             "Your code", 22);
    engine::GameObject& own =
        accountOnly(ui::element(world, "Userreference", panel, {0.5f, 1}, {0, -146}, {400, 40}));
    logOut.UserreferenceText = engine::Ref<engine::Text>(own.handle(), &ui::text(own, "", 30, ui::ink, true));
    accountOnly(ui::woodButton(world, "ShareButton", panel, {0.5f, 1}, {0, -206}, {300, 64},
                               "Share invitation", engine::control(target, "ShareText"), 26));

    ui::text(accountOnly(ui::element(world, "FriendCaption", panel, {0.5f, 1}, {0, -280}, {400, 30})),
             "A friend's code: 40 coins, once", 22);
    engine::GameObject& input =
        accountOnly(ui::element(world, "inputreference", panel, {0.5f, 1}, {-70, -330}, {250, 56}));
    input.addComponent<engine::TextInput>().placeholder = "Friend's code";
    logOut.inputreference = input.handle();
    engine::GameObject& put =
        accountOnly(ui::woodButton(world, "PutButton", panel, {0.5f, 1}, {135, -330}, {130, 56}, "Bind",
                                   engine::control(target, "PutReference"), 26));
    logOut.PutButton = put.ref<engine::Button>();
    // Takes the first child as the label without a check, so woodButton must create its label
    // before any other child.
    logOut.PutButtonLabel = put.children().front().get()->ref<engine::Text>();
    // Has the same place and size as the input, so the bound code appears where the friend's code
    // was typed. If both were shown, they would overlap.
    engine::GameObject& bound =
        accountOnly(ui::element(world, "puttedreference", panel, {0.5f, 1}, {-70, -330}, {250, 56}));
    logOut.puttedreference =
        engine::Ref<engine::Text>(bound.handle(), &ui::text(bound, "", 28, ui::ink, true));

    accountOnly(ui::woodButton(world, "LogOutButton", panel, {0.5f, 0}, {0, 150}, {260, 64}, "Log out",
                               engine::control(target, "LogOutClick"), 26));

    engine::GameObject& guestNote = ui::element(world, "GuestNote", panel, {0.5f, 1}, {0, -200}, {400, 150});
    ui::text(guestNote, "Log in to get your own code: a friend who joins with it brings you both coins.", 26);
    // The world is captured by reference; this button lives in that world, so the handler does not
    // outlast it.
    engine::GameObject& login = ui::woodButton(
        world, "LoginButton", panel, {0.5f, 0}, {0, 170}, {260, 70}, "Log in",
        [&world] { world.loadScene(sceneindex::start); }, 28);
    // A new part meant only for guests must be listed here too, or nothing would tie it to them.
    logOut.guestOnly = {guestNote.handle(), login.handle()};

    ui::wayOut(ui::woodButton(world, "CloseButton", panel, {0.5f, 0}, {0, 70}, {160, 60}, "OK",
                              showing(panel.handle(), false)));
    // Nothing in this function opens the panel; the handle kept by LogOut is what leads to it.
    logOut.ReferralPanel = panel.handle();
    panel.setActive(false);
}

// Tells the player saves are failing: a slim strip at the foot of the screen, below the make-cat
// control, that neither covers the board nor takes a press.
void buildSaveNotice(engine::World& world, engine::GameObject& canvas) {
    // The component goes on the strip's own object because a sign switches only its children; what
    // the strip draws must sit below that object for hiding to work.
    ui::signStrip(world, "SaveNotice", canvas, {0.5f, 0}, {0, 12}, {250, 24}, SaveNotice::message)
        .addComponent<SaveNotice>();
}

} // namespace

void buildGameScene(engine::World& world) {
    // The first three steps keep the required start order: gameData, then Board, then the
    // CameraScalar inside buildWorldProps.
    world.createObject("gameData").addComponent<gameData>();
    Board& board = buildBoard(world);
    buildWorldProps(world);
    SoundManager& sounds = buildSounds(world);
    auto& feedback = world.createObject("CoinFeedback").addComponent<CoinFeedback>();
    feedback.board = board.object().ref<Board>();
    feedback.sound = sounds.object().ref<SoundManager>();

    // The three components share one object. Both ad components must be added before buildPanels,
    // which takes references to them from here.
    engine::GameObject& spawnerObject = world.createObject("GameManager");
    Cat& spawner = spawnerObject.addComponent<Cat>();
    spawnerObject.addComponent<AdmobReward>();
    spawnerObject.addComponent<VideoAdsScript>();

    engine::GameObject& canvas = ui::canvasRoot(world, "Canvas", 0);
    // The builders below write into the board and the spawner and hang their parts on the canvas,
    // so all three must exist by now.
    buildTopBar(world, canvas, board);
    buildOffers(world, canvas, board, spawner);
    buildMakeCat(world, canvas, spawner);
    buildPanels(world, canvas, spawner);
    buildRemoteLinks(world);
    buildReferralPanel(world, canvas);
    buildMusicSelector(world, canvas);
    buildShopPanels(world, canvas, board.object());
    buildSaveNotice(world, canvas);
}

} // namespace game
