/*
 * Draws the shop's catalogue and takes an item from click to paid order. GetGames fetches the list
 * and has the pictures decoded before DrawList builds the entries; a click on an affordable entry
 * stores the item's id, position, title and cost, and opens ConfirmPanel. Confirming starts one of
 * two order tasks, with or without a delivery form, which send those stored values. Coins are
 * taken only after the service answers "1". m_orderInFlight and ReloadInventory decide whether a
 * confirmation may send at all.
 */
#include "game/shop/inventory_data.h"

#include "base/log.h"
#include "engine/storage/preferences.h"
#include "game/board/board.h"
#include "game/board/sound_effects.h"
#include "game/service/endpoints.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/shop/achievement.h"
#include "game/shop/button_extension.h"
#include "game/shop/list_entries.h"
#include "game/shop/panels.h"
#include "game/shop/picture_batch.h"
#include "game/state/board_save.h"
#include "game/state/pref_keys.h"
#include "game/state/single_instance.h"

namespace game {
namespace {

// The children of a shop entry.
constexpr std::size_t pictureChild = 0;
constexpr std::size_t titleChild = 1;
constexpr std::size_t coinsChild = 2;
constexpr std::size_t priceChild = 3;
constexpr std::size_t buyChild = 4;

constexpr const char* notLoggedIn = "Your Are Not Logged in With Facebook";
constexpr const char* placed = "Your Order is Placed Successfully";

/// The first text input on `element` or below it, as the form's text; "" when there is none.
std::string inputText(engine::GameObject* element) {
    auto* input = element != nullptr ? element->getComponentInChildren<engine::TextInput>() : nullptr;
    return input != nullptr ? input->text : std::string();
}

} // namespace

InventoryData::InventoryData() {
    // The names are plain text, so renaming a method does not rename its operation.
    registerOperation("BuyConfirmYes", [this](std::string_view) { BuyConfirmYes(); });
    registerOperation("BuyConfirmCancel", [this](std::string_view) { BuyConfirmCancel(); });
    registerOperation("BuyConfirmOnlineYes", [this](std::string_view) { BuyConfirmOnlineYes(); });
    registerOperation("DiableLoginRequestPanel", [this](std::string_view) { DiableLoginRequestPanel(); });
}

// Defaulted here, where picture_batch.h is included, because destroying decodedPictures needs the
// complete PictureBatch type.
InventoryData::~InventoryData() = default;

void InventoryData::onFirstActive() {
    BuyItemId = 0;
    BuyItemCoins = 0;
    findSceneComponents();
    if (isSingleInstance(*this)) {
        world().keepAcrossLoads(object());
    } else {
        world().remove(object());
    }
    startTask(GetGames());
}

// Looks up only the references that are still missing. The methods that need them call this again
// each time, so a component that was absent when the shop first became active is picked up later.
void InventoryData::findSceneComponents() {
    if (!achievement) {
        achievement = world().find<Achievement>();
    }
    if (!getGameData) {
        getGameData = world().find<gameData>();
    }
    if (!board) {
        board = world().find<Board>();
    }
    if (!sound) {
        sound = world().find<SoundManager>();
    }
}

engine::Task InventoryData::GetGames() {
    auto* client = world().findService<ServiceClient>();
    if (client == nullptr) {
        base::Log::write("shop: no game service in this run; the catalogue is not fetched");
        co_return;
    }
    const auto request = client->get(endpoint::selectData);
    co_await engine::waitUntil([r = &*request] { return r->done(); });
    if (requestFailure(*request)) {
        base::Log::write("Poor Internet Connection");
        co_return;
    }
    auto games = JsonHelper::GetArray<Game>(request->text());
    if (!games) {
        base::Log::write("shop: the catalogue reply is not a list: " + games.error().message);
        co_return;
    }
    allGames = std::move(*games);
    base::Log::write(request->text());
    // Decoding a large catalogue's pictures would freeze the frame of the drawing pass.
    std::vector<std::optional<std::string>> pictures;
    pictures.reserve(allGames.size());
    for (const Game& item : allGames) {
        // Items without a picture are passed on too, so that a picture's index in the batch equals
        // the item's index in allGames.
        pictures.push_back(item.images);
    }
    decodedPictures = std::make_unique<PictureBatch>(std::move(pictures));
    // The task gives way here until the batch is done, since DrawList takes its pictures from it
    // through pictureOf.
    co_await engine::waitForWork([this] { return decodedPictures->done(); });
    DrawList();
    // Released only after the drawing pass. If DrawList runs again later, pictureOf decodes each
    // picture on the spot.
    decodedPictures.reset();
}

// Prefers the picture the batch has already decoded and otherwise decodes the item's own text. The
// index must be below allGames.size(), because the fallback uses it directly; DrawList keeps to
// that by looping over the same list.
base::Result<engine::Sprite> InventoryData::pictureOf(std::size_t index) const {
    if (decodedPictures && decodedPictures->done() && index < allGames.size() &&
        decodedPictures->picture(index)) {
        return *decodedPictures->picture(index);
    }
    return pictureFromBase64(allGames[index].images.value_or(""));
}

void InventoryData::DrawList() {
    const std::size_t n = allGames.size();
    inventory.assign(n, Display{});
    // Without a save record the balance counts as 0, which makes every item unaffordable.
    const std::int32_t balance = getGameData ? getGameData->saveData.coinss : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Game& item = allGames[i];
        Display& shown = inventory[i];
        if (item.images) {
            shown.iddisplay = readInt(item.id);
            shown.coinsdisplay = readInt(item.coins);
            shown.imagesprite =
                list::pictureOr(pictureOf(i), defaulticon, "shop: item " + item.id.value_or(""));
        } else {
            // Only the picture is filled in here; id and coins stay as a fresh Display has them,
            // even if the reply gave values.
            shown.imagesprite = defaulticon;
        }
        // With a balance of 500, an item costing 500 can be bought and one costing 501 cannot. A
        // cost that is absent or unreadable reads as 0 and fails the lower bound, so such an item
        // is never offered for free.
        const bool affordable = shown.coinsdisplay >= 1 && shown.coinsdisplay <= balance;
        engine::GameObject& entry = list::appendEntry(*this, entryTemplate);
        list::setImage(list::child(&entry, pictureChild), shown.imagesprite);
        list::setText(list::child(&entry, titleChild), item.title);
        list::setText(list::child(&entry, coinsChild), item.coins);
        list::setText(list::child(&entry, priceChild), item.price);
        engine::GameObject* buy = list::child(&entry, buyChild);
        list::setInteractable(buy, affordable);
        auto* button = buy != nullptr ? buy->getComponent<engine::Button>() : nullptr;
        if (affordable && button != nullptr) {
            // The listeners hold a reference that can be tested instead of this, so a click that
            // comes after the shop is gone does nothing.
            const engine::Ref<InventoryData> self = object().ref<InventoryData>();
            // Added before the position listener, and listeners run in the order they were added.
            // For item id 42 at position 3, BuyItemId becomes 42 first; then ItemClickedi(3)
            // stores the rest and opens the panel, which thus never shows with the id of an
            // earlier item.
            ButtonExtension::AddEventListener<std::int32_t>(*button, shown.iddisplay,
                                                            [self](std::int32_t id) {
                                                                if (InventoryData* shop = self.get()) {
                                                                    shop->ItemClicked(id);
                                                                }
                                                            });
            ButtonExtension::AddEventListener<std::int32_t>(*button, static_cast<std::int32_t>(i),
                                                            [self](std::int32_t position) {
                                                                if (InventoryData* shop = self.get()) {
                                                                    shop->ItemClickedi(position);
                                                                }
                                                            });
            // One affordable item is enough to let confirmations through. An accepted order clears
            // the flag again, and confirmations then show NetworkError until a drawing pass sets
            // it.
            ReloadInventory = true;
        }
    }
    if (auto* prefs = world().findService<engine::Preferences>()) {
        prefs->setInt(prefkey::InventoryLength, static_cast<std::int32_t>(n));
    }
    // Removing the template makes the entry of item i child i of this object, which ItemClickedi
    // and disableOrderedButton rely on.
    list::removeTemplateEntry(*this);
}

void InventoryData::ItemClicked(std::int32_t itemIndex) {
    BuyItemId = itemIndex;
}

void InventoryData::ItemClickedi(std::int32_t itemIndex) {
    // The position was fixed when the entry was drawn, so it is checked against the catalogue as
    // it is now before it is used as an index.
    if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= allGames.size()) {
        return;
    }
    indexoforder = itemIndex;
    BuyItemTitle = allGames[static_cast<std::size_t>(itemIndex)].title;
    // The cost is fixed at the click; the order sends this number and deductCost later takes the
    // same field.
    BuyItemCoins = readInt(allGames[static_cast<std::size_t>(itemIndex)].coins);
    if (engine::GameObject* entry = list::child(&object(), static_cast<std::size_t>(indexoforder))) {
        base::Log::write(entry->name());
    }
    panel::setActive(ConfirmPanel, true);
}

void InventoryData::playDialogSound(int num) {
    // Sound is optional: when no SoundManager is found, the dialog carries on silently. This file
    // passes 1 for an accepted order and 0 everywhere else.
    findSceneComponents();
    if (SoundManager* s = sound.get()) {
        s->playDialogBoxSound(num);
    }
}

void InventoryData::BuyConfirmYes() {
    if (m_orderInFlight) {
        // One press must not become two orders.
        base::Log::write("shop: an order is still on its way; this confirmation is refused");
        playDialogSound(0);
        return;
    }
    // Sending is left to the task, which makes its own checks for login and chosen item.
    if (ReloadInventory) {
        startTask(SendBuyRequest());
        return;
    }
    playDialogSound(0);
    panel::setActive(NetworkError, true);
}

void InventoryData::BuyConfirmCancel() {
    playDialogSound(0);
    if (engine::GameObject* confirm = ConfirmPanel.get()) {
        if (auto* animator = confirm->getComponent<engine::Animator>()) {
            animator->setBool("CancelState", true);
        }
    }
    // The panel is hidden by a separate task after confirmCloseSeconds, which leaves time for the
    // animator to act on CancelState.
    startTask(ConfirmPanelCancel());
}

void InventoryData::BuyConfirmOnlineYes() {
    if (m_orderInFlight) {
        base::Log::write("shop: an order is still on its way; this confirmation is refused");
        playDialogSound(0);
        return;
    }
    // The form must still exist because the task reads the delivery details from its children.
    if (OnlineOrederFOrm.alive() && ReloadInventory) {
        startTask(SendBuyRequestOnline());
        return;
    }
    panel::setActive(NetworkError, true);
}

engine::Task InventoryData::ConfirmPanelCancel() {
    co_await engine::waitSeconds(confirmCloseSeconds);
    panel::setActive(ConfirmPanel, false);
}

void InventoryData::DiableLoginRequestPanel() {
    playDialogSound(0);
    panel::setActive(LoginRequestPanel, false);
}

bool InventoryData::orderAllowed() const {
    const auto* prefs = world().findService<engine::Preferences>();
    // An id that could not be read is 0 and is refused here, as is a shop where nothing was
    // clicked yet. Both order tasks depend on this check: they dereference BuyItemTitle and fetch
    // the preferences without testing either again.
    return prefs != nullptr && prefs->has(prefkey::FBID) && BuyItemId >= 1 && BuyItemTitle.has_value();
}

// Takes BuyItemCoins from the saved balance, so it has to run before the order tasks set that
// field to 0. A balance of 500 and a cost of 120 leave 380, which is saved and then copied to the
// board.
void InventoryData::deductCost() {
    findSceneComponents();
    gameData* owner = getGameData.get();
    if (owner == nullptr) {
        base::Log::write("shop: no board save record to take the cost from", base::Severity::error);
        // With no record to charge, the order still stands and only the error is logged.
        return;
    }
    owner->saveData.coinss -= BuyItemCoins;
    owner->Save();
    if (Board* b = board.get()) {
        // The board keeps its own coin count; without this copy it would go on with the balance
        // from before the order.
        b->coins = owner->saveData.coinss;
    }
    base::Log::write("shop: order cost " + writeInt(BuyItemCoins));
}

void InventoryData::disableOrderedButton() {
    // Finds the button by position: the entry at indexoforder, then that entry's child 4. This
    // keeps the item just ordered from being clicked again.
    list::setInteractable(
        list::child(list::child(&object(), static_cast<std::size_t>(indexoforder)), buyChild), false);
}

void InventoryData::startUpload() {
    findSceneComponents();
    if (Board* b = board.get()) {
        b->RequestUpload();
    }
}

engine::Task InventoryData::SendBuyRequest() {
    if (!orderAllowed()) {
        playDialogSound(0);
        panel::setActive(LoginRequestPanel, true);
        base::Log::write(notLoggedIn);
        co_return;
    }
    auto* client = world().findService<ServiceClient>();
    const auto& prefs = world().service<engine::Preferences>();
    if (client == nullptr) {
        base::Log::write("shop: no game service in this run; the order is not sent");
        playDialogSound(0);
        panel::setActive(NetworkError, true);
        co_return;
    }
    // Set after the checks that end the task early, so none of them can leave it set, and before
    // the wait, so a second press during the request is refused.
    m_orderInFlight = true;
    // Values are matched to the endpoint's fields by position alone, so their order here must stay
    // that of the endpoint's field list.
    const auto request =
        client->post(endpoint::insertBuyerOrder,
                     {prefs.getString(prefkey::FBID), prefs.getString(prefkey::fbserverreference),
                      writeInt(BuyItemId), *BuyItemTitle, writeInt(BuyItemCoins)});
    co_await engine::waitUntil([r = &*request] { return r->done(); });
    // Cleared before the reply is looked at, so that each of the outcomes below lets the player
    // order again.
    m_orderInFlight = false;
    if (auto failure = requestFailure(*request)) {
        base::Log::write(*failure);
        playDialogSound(0);
        panel::setActive(NetworkError, true);
        co_return;
    }
    base::Log::write(request->text());
    // A request that went through is not yet an order; the service accepts one by answering
    // exactly "1", and any other text is treated as a refusal.
    if (request->text() != "1") {
        // Only an accepted order may cost coins: a refusal leaves everything as it was.
        base::Log::write("shop: the order was not accepted");
        playDialogSound(0);
        panel::setActive(NetworkError, true);
        co_return;
    }
    base::Log::write(placed);
    panel::setActive(ConfirmPanel, false);
    ReloadInventory = false;
    // The cost is taken before the upload is requested and before BuyItemCoins is reset, so both
    // work with the right numbers.
    deductCost();
    startUpload();
    BuyItemCoins = 0;
    disableOrderedButton();
    playDialogSound(1);
    panel::setActive(ContactMethodCongrates, true);
}

void InventoryData::readDeliveryForm() {
    engine::GameObject* form = OnlineOrederFOrm.get();
    // The inputs are found by position: children 0 to 3 hold name, city, phone number and address.
    // A child without a text input gives an empty string, which is sent as it is.
    OnlinUserName = inputText(list::child(form, 0));
    OnlinUserCity = inputText(list::child(form, 1));
    OnlinUserPhoneNumber = inputText(list::child(form, 2));
    OnlinUserAddress = inputText(list::child(form, 3));
}

// Follows the same course as SendBuyRequest but adds the four delivery values and closes
// OnlineOrederFOrmComplete when it ends in a refusal, a failure or an accepted order. It also
// requests an upload after a login refusal and after any reply, not just after an accepted order.
engine::Task InventoryData::SendBuyRequestOnline() {
    if (!orderAllowed()) {
        playDialogSound(0);
        panel::setActive(LoginRequestPanel, true);
        panel::setActive(OnlineOrederFOrmComplete, false);
        base::Log::write(notLoggedIn);
        startUpload();
        co_return;
    }
    // Read before the request is built, so edits made to the form during the wait do not change
    // the order.
    readDeliveryForm();
    base::Log::write(OnlinUserName + " " + OnlinUserCity + " " + OnlinUserPhoneNumber + " " +
                     OnlinUserAddress);
    auto* client = world().findService<ServiceClient>();
    const auto& prefs = world().service<engine::Preferences>();
    if (client == nullptr) {
        base::Log::write("shop: no game service in this run; the order is not sent");
        panel::setActive(OnlineOrederFOrmComplete, false);
        playDialogSound(0);
        panel::setActive(NetworkError, true);
        co_return;
    }
    m_orderInFlight = true;
    const auto request =
        client->post(endpoint::insertBuyerOrderOnlineDelivery,
                     {prefs.getString(prefkey::FBID), prefs.getString(prefkey::fbserverreference),
                      writeInt(BuyItemId), *BuyItemTitle, writeInt(BuyItemCoins), OnlinUserName,
                      OnlinUserCity, OnlinUserPhoneNumber, OnlinUserAddress});
    co_await engine::waitUntil([r = &*request] { return r->done(); });
    m_orderInFlight = false;
    if (auto failure = requestFailure(*request)) {
        base::Log::write(*failure);
        panel::setActive(OnlineOrederFOrmComplete, false);
        playDialogSound(0);
        panel::setActive(NetworkError, true);
    } else {
        base::Log::write(placed);
        base::Log::write(request->text());
        if (request->text() == "1") {
            // Must come before BuyItemCoins is set to 0 below, or the order would cost nothing.
            deductCost();
            ReloadInventory = false;
            BuyItemCoins = 0;
            panel::setActive(ConfirmPanel, false);
            disableOrderedButton();
            playDialogSound(1);
            panel::setActive(ContactMethodCongrates, true);
            panel::setActive(OnlineOrederFOrmComplete, false);
        }
    }
    // Reached after success and failure alike; on success the deducted balance has already been
    // saved by this point.
    startUpload();
}

} // namespace game
