/*
 * Runs the shop from catalogue to paid order. GetGames fetches the catalogue, has the reply and
 * then its pictures decoded away from the main thread, and DrawList builds one entry per item. A
 * click on an affordable entry stores the choice in the BuyItem fields and opens the confirmation;
 * its Yes handlers start sendOrder, which uploads the progress, posts the order and, when the
 * service takes it, deducts the coins. The chosen position, the order key and the in-flight mark
 * are shared by these steps, so one order runs at a time and a retry can repeat the same key.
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
#include "game/shop/catalogue_decode.h"
#include "game/shop/list_entries.h"
#include "game/shop/panels.h"
#include "game/shop/picture_batch.h"
#include "game/state/board_save.h"
#include "game/state/coin_sum.h"
#include "game/state/pref_keys.h"
#include "game/state/single_instance.h"

#include <cstdio>
#include <random>

namespace game {
namespace {

// The children of a shop entry.
constexpr std::size_t pictureChild = 0;
constexpr std::size_t titleChild = 1;
constexpr std::size_t coinsChild = 2;
constexpr std::size_t priceChild = 3;
constexpr std::size_t buyChild = 4;

// A buy button the player cannot use yet: grey rather than the buttons' wood.
constexpr engine::Color unaffordableTint{0.86f, 0.84f, 0.82f, 1};

constexpr const char* notLoggedIn = "Your Are Not Logged in With Facebook";
constexpr const char* placed = "Your Order is Placed Successfully";

/// Greys the buy button of an item the player cannot afford and names the coins still lacking, so
/// the entry says why it does nothing.
void showCoinsNeeded(engine::GameObject* buy, std::int32_t cost, std::int32_t balance) {
    // A cost below 1 is no amount to save up for, so such a button keeps its look. DrawList calls
    // this for unaffordable items only, so any other cost exceeds the balance: cost 50 with
    // balance 20 reads "Need 30".
    if (buy == nullptr || cost < 1) {
        return;
    }
    list::setText(list::child(buy, 0), "Need " + writeInt(cost - balance));
    if (auto* backing = buy->getComponent<engine::Image>()) {
        backing->color = unaffordableTint;
    }
}

/// The first text input on `element` or below it, as the form's text; "" when there is none.
std::string inputText(engine::GameObject* element) {
    auto* input = element != nullptr ? element->getComponentInChildren<engine::TextInput>() : nullptr;
    return input != nullptr ? input->text : std::string();
}

/// "a", "a and b", "a, b and c".
std::string joinedAsWords(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word is tested before the last, so a single word gets no " and ". With three
        // words the separators are "", ", " and " and ".
        out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    }
    return out;
}

/// 128 random bits as hex. Not from the runtime's generator: a seeded run would make the same
/// keys again, and the service would take a new order for the repeat of an old one.
std::string newOrderKey() {
    std::random_device source;
    std::string key;
    for (int part = 0; part < 4; ++part) {
        // Eight hex digits and the terminator. The zero padding keeps each part at full width
        // (0x2a becomes "0000002a"), so the key has 32 characters whatever the source returns.
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(source()));
        key += text;
    }
    return key;
}

/// Marks an order as on its way for as long as it lives. It lives in the order task's frame, so a
/// task that its owner ended clears the mark as one that ran to its end does.
class OrderOnItsWay {
public:
    explicit OrderOnItsWay(bool& flag) : m_flag(flag) { m_flag = true; }
    ~OrderOnItsWay() { m_flag = false; }
    // Not copyable: the destructor of a copy would clear the mark while the order is still
    // running.
    OrderOnItsWay(const OrderOnItsWay&) = delete;
    OrderOnItsWay& operator=(const OrderOnItsWay&) = delete;

private:
    bool& m_flag;
};

} // namespace

// Callers find the handlers by these strings, so a string must keep its spelling even if its
// method is renamed.
const engine::Operations<InventoryData> InventoryData::operations{
    {"BuyConfirmYes", &InventoryData::BuyConfirmYes},
    {"BuyConfirmCancel", &InventoryData::BuyConfirmCancel},
    {"BuyConfirmOnlineYes", &InventoryData::BuyConfirmOnlineYes},
    {"DiableLoginRequestPanel", &InventoryData::DiableLoginRequestPanel},
};

InventoryData::InventoryData() {
    bindOperations(operations);
}

// Defined here because destroying the unique_ptr members needs the complete CatalogueDecode and
// PictureBatch, which the includes above provide.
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

// Looks up only the references that do not hold yet, so it is cheap to repeat. Methods that need
// the sound, the save record or the board call it again first, which picks up components that were
// not there when the shop became active.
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
    decodedCatalogue = std::make_unique<CatalogueDecode>(request->text());
    co_await engine::waitForWork([this] { return decodedCatalogue->done(); });
    // A reference into decodedCatalogue, which therefore has to stay until the items are moved out
    // and the dropped count is read.
    auto& games = decodedCatalogue->games();
    if (!games) {
        base::Log::write("shop: the catalogue reply is not a list: " + games.error().message);
        co_return;
    }
    allGames = std::move(*games);
    base::Log::write(request->text());
    // The list is already cut here, so the full count is put together again: 1000 kept and 200
    // dropped are reported as 1200.
    if (const std::size_t dropped = decodedCatalogue->dropped(); dropped > 0) {
        base::Log::write("shop: the catalogue holds " + std::to_string(allGames.size() + dropped) +
                             " items; the first " + std::to_string(allGames.size()) + " are shown and " +
                             std::to_string(dropped) + " dropped",
                         base::Severity::warning);
    }
    decodedCatalogue.reset();
    // Decoding a large catalogue's pictures would freeze the frame of the drawing pass.
    std::vector<std::optional<std::string>> pictures;
    // One slot per item, empty for an item without a picture, so that picture i of the batch
    // belongs to allGames[i], as pictureOf expects.
    pictures.reserve(allGames.size());
    for (const Game& item : allGames) {
        pictures.push_back(item.images);
    }
    decodedPictures = std::make_unique<PictureBatch>(std::move(pictures));
    co_await engine::waitForWork([this] { return decodedPictures->done(); });
    DrawList();
    // Released only after DrawList, which takes its sprites from the batch through pictureOf.
    decodedPictures.reset();
}

base::Result<engine::Sprite> InventoryData::pictureOf(std::size_t index) const {
    // Uses the batch's sprite when there is one. Without a finished batch, or when it has no
    // picture at this index, the item is decoded on the spot, so DrawList also works when called
    // outside GetGames. The index must lie within allGames, since the fallback does not check it.
    if (decodedPictures && decodedPictures->done() && index < allGames.size() &&
        decodedPictures->picture(index)) {
        return *decodedPictures->picture(index);
    }
    return pictureFromBase64(allGames[index].images.value_or(""));
}

void InventoryData::DrawList() {
    const std::size_t n = allGames.size();
    inventory.assign(n, Display{});
    // Without a save record the balance counts as 0, and then no item is affordable.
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
            // An item without a picture still gets an entry. Each item thus appends exactly one,
            // so its position in allGames is also its child index once the template is gone;
            // ItemClickedi and disableOrderedButton find entries that way.
            shown.imagesprite = defaulticon;
        }
        // With a balance of 100, a cost of 100 can be bought and 101 cannot. A cost of 0 or less
        // is refused too, so an item without a usable price is never offered for nothing.
        const bool affordable = shown.coinsdisplay >= 1 && shown.coinsdisplay <= balance;
        engine::GameObject& entry = list::appendEntry(*this, entryTemplate);
        list::setImage(list::child(&entry, pictureChild), shown.imagesprite);
        list::setText(list::child(&entry, titleChild), item.title);
        list::setText(list::child(&entry, coinsChild), item.coins);
        list::setText(list::child(&entry, priceChild), item.price);
        engine::GameObject* buy = list::child(&entry, buyChild);
        list::setInteractable(buy, affordable);
        if (!affordable) {
            showCoinsNeeded(buy, shown.coinsdisplay, balance);
        }
        auto* button = buy != nullptr ? buy->getComponent<engine::Button>() : nullptr;
        if (affordable && button != nullptr) {
            // The listeners hold a Ref instead of this, so a click that comes after the shop
            // component is gone does nothing.
            const engine::Ref<InventoryData> self = object().ref<InventoryData>();
            // Two listeners share the click and run in this order: ItemClicked stores the item's
            // id, then ItemClickedi stores its position, title and cost and opens the
            // confirmation. The id is thus set before the player can confirm.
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
            // At least one item can be bought. Both Yes handlers start an order only while this is
            // set, and place() clears it.
            ReloadInventory = true;
        }
    }
    if (auto* prefs = world().findService<engine::Preferences>()) {
        prefs->setInt(prefkey::InventoryLength, static_cast<std::int32_t>(n));
    }
    // Comes last because every entry above is appended while the template is still in the list;
    // its removal moves the entries to the child indices that match allGames.
    list::removeTemplateEntry(*this);
}

void InventoryData::ItemClicked(std::int32_t itemIndex) {
    BuyItemId = itemIndex;
}

void InventoryData::ItemClickedi(std::int32_t itemIndex) {
    // The position becomes an index into allGames below, so one outside the list leaves the
    // previous choice as it was.
    if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= allGames.size()) {
        return;
    }
    // The key stands for one order of one item. Confirming item 3 again after a network error
    // reuses its key, while choosing item 5 drops it, so that the new order is not taken for a
    // repeat.
    if (itemIndex != indexoforder) {
        m_orderKey.clear();
    }
    indexoforder = itemIndex;
    BuyItemTitle = allGames[static_cast<std::size_t>(itemIndex)].title;
    BuyItemCoins = readInt(allGames[static_cast<std::size_t>(itemIndex)].coins);
    if (engine::GameObject* entry = list::child(&object(), static_cast<std::size_t>(indexoforder))) {
        base::Log::write(entry->name());
    }
    if (engine::GameObject* confirm = ConfirmPanel.get()) {
        // The title is optional: without one the question reads "Order this item for 50 coins?",
        // and orderAllowed later refuses the order.
        list::setText(confirm->findChild("Message"), "Order " + BuyItemTitle.value_or("this item") + " for " +
                                                         writeInt(BuyItemCoins) + " coins?");
    }
    panel::setActive(ConfirmPanel, true);
}

// The shop passes 0 for cancelled, refused or failed steps and 1 for a placed order.
void InventoryData::playDialogSound(int num) {
    findSceneComponents();
    if (SoundManager* s = sound.get()) {
        s->playDialogBoxSound(num);
    }
}

// One press must not become two orders.
bool InventoryData::refusedWhileOrderOnItsWay() {
    // The mark is held by the OrderOnItsWay in sendOrder, from before the progress upload until
    // that task ends. Both Yes handlers ask here before they start anything.
    if (!m_orderInFlight) {
        return false;
    }
    base::Log::write("shop: an order is still on its way; this confirmation is refused");
    playDialogSound(0);
    return true;
}

void InventoryData::BuyConfirmYes() {
    if (refusedWhileOrderOnItsWay()) {
        return;
    }
    // Without an item that could be bought there is no order to send, and the press ends in the
    // error panel.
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
    // The panel is hidden by a task after a delay, so that the animator, switched to its cancel
    // state above, has time to play before the panel goes.
    startTask(ConfirmPanelCancel());
}

void InventoryData::BuyConfirmOnlineYes() {
    if (refusedWhileOrderOnItsWay()) {
        return;
    }
    // The form has to be alive as well, because the order task reads the player's details from its
    // inputs.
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
    // Also guards what postOrder takes for granted: that Preferences exists and that BuyItemTitle
    // holds a value. BuyItemId is 0 until an item is clicked, so an order without a choice stops
    // here.
    return prefs != nullptr && prefs->has(prefkey::FBID) && BuyItemId >= 1 && BuyItemTitle.has_value();
}

void InventoryData::deductCost() {
    findSceneComponents();
    gameData* owner = getGameData.get();
    if (owner == nullptr) {
        base::Log::write("shop: no board save record to take the cost from", base::Severity::error);
        return;
    }
    // The cost is widened to 64 bits before it is negated, because the smallest 32-bit value has
    // no positive counterpart in 32 bits.
    owner->saveData.coinss = coinSum(owner->saveData.coinss, -std::int64_t{BuyItemCoins});
    owner->Save();
    // The board has its own copy of the coins; it is set to the new balance so that the two agree
    // before the next upload.
    if (Board* b = board.get()) {
        b->coins = owner->saveData.coinss;
    }
    base::Log::write("shop: order cost " + writeInt(BuyItemCoins));
}

void InventoryData::disableOrderedButton() {
    // indexoforder is used as a child index, which fits because the list has one entry per
    // catalogue item, in order.
    list::setInteractable(
        list::child(list::child(&object(), static_cast<std::size_t>(indexoforder)), buyChild), false);
}

void InventoryData::startUpload() {
    findSceneComponents();
    if (Board* b = board.get()) {
        b->RequestUpload();
    }
}

bool InventoryData::progressUploading() const {
    const gameData* owner = getGameData.get();
    // No save record counts as not uploading, so sendOrder does not wait for an upload that cannot
    // be going on.
    return owner != nullptr && owner->uploading();
}

engine::Task InventoryData::SendBuyRequest() {
    return sendOrder(OrderForm::plain);
}

engine::Task InventoryData::SendBuyRequestOnline() {
    return sendOrder(OrderForm::delivery);
}

// One flow for both forms. They differ in what is posted and which replies place the order; a
// delivery order also closes its form when it ends and uploads the progress whatever the outcome,
// and a refused one shows nothing.
engine::Task InventoryData::sendOrder(OrderForm form) {
    const bool delivery = form == OrderForm::delivery;
    // Checked before anything is sent or marked, so a refusal here leaves the in-flight mark and
    // the order key untouched.
    if (!orderAllowed()) {
        playDialogSound(0);
        panel::setActive(LoginRequestPanel, true);
        base::Log::write(notLoggedIn);
        if (delivery) {
            panel::setActive(OnlineOrederFOrmComplete, false);
            startUpload();
        }
        co_return;
    }
    // An incomplete form ends the task but stays open: the player finds the note on it, fills in
    // the rest and confirms again.
    if (delivery && !deliveryFormComplete()) {
        co_return;
    }
    auto* client = world().findService<ServiceClient>();
    if (client == nullptr) {
        base::Log::write("shop: no game service in this run; the order is not sent");
        showFailure(form);
        co_return;
    }
    // Set before the first wait, so a second press during the upload is refused as well as one
    // during the post. Every co_return below clears it through the destructor.
    const OrderOnItsWay onItsWay(m_orderInFlight);
    // A service that keeps the balance takes the cost from the coins it was last told of: it hears
    // the board's coins first, and the order once that upload is answered, whatever the answer.
    startUpload();
    co_await engine::waitForWork([this] { return !progressUploading(); });
    // The upload may have been waited for while the game was closing; no order is posted then, so
    // no coins are taken either.
    if (world().quitRequested()) {
        co_return;
    }
    // A key that is still there belongs to an earlier try of the same item that got no answer.
    // Sending it again lets the service recognise the repeat instead of booking a second order.
    if (m_orderKey.empty()) {
        m_orderKey = newOrderKey();
    }
    const ServiceRequest request = postOrder(*client, form);
    // The reference is good across the wait because request lives in this task's frame.
    co_await engine::waitUntil([&request] { return request->done(); });
    // After a network error it is unknown whether the order arrived, so the key is kept for the
    // retry. Any answer, even an HTTP error, settles this try, and the next order gets a new key.
    if (!request->isNetworkError()) {
        m_orderKey.clear();
    }
    const auto failure = requestFailure(*request);
    // The reply text is judged only when the request succeeded, so the body of an error page
    // cannot place a plain order, for which nearly any text counts.
    const bool placedNow = !failure && places(form, request->text());
    if (failure) {
        base::Log::write(*failure);
        showFailure(form);
    } else {
        base::Log::write(request->text());
        if (placedNow) {
            base::Log::write(placed);
            place(form);
        } else if (!delivery) {
            base::Log::write("shop: the service refused the order");
            playDialogSound(0);
            panel::setActive(NetworkError, true);
        }
    }
    // Runs after place(), so that the upload follows the deduction and not the old balance. A
    // plain order that was not placed changed no coins and needs no upload.
    if (placedNow || delivery) {
        startUpload();
    }
}

// Requires that orderAllowed has passed and that m_orderKey is filled. The key travels as an extra
// header, which the client also repeats if it resends the call after renewing the session.
ServiceRequest InventoryData::postOrder(ServiceClient& client, OrderForm form) const {
    const auto& prefs = world().service<engine::Preferences>();
    std::string fbid = prefs.getString(prefkey::FBID);
    std::string code = prefs.getString(prefkey::fbserverreference);
    std::vector<std::string> key{"Idempotency-Key: " + m_orderKey};
    if (form == OrderForm::plain) {
        // Values are matched to the endpoint's field names by position alone, so their order here
        // must follow the endpoint's; two swapped strings would still compile.
        return client.post(
            endpoint::insertBuyerOrder,
            {std::move(fbid), std::move(code), writeInt(BuyItemId), *BuyItemTitle, writeInt(BuyItemCoins)},
            std::move(key));
    }
    // The same five values come first, followed by the four details that deliveryFormComplete
    // stored.
    return client.post(endpoint::insertBuyerOrderOnlineDelivery,
                       {std::move(fbid), std::move(code), writeInt(BuyItemId), *BuyItemTitle,
                        writeInt(BuyItemCoins), OnlinUserName, OnlinUserCity, OnlinUserPhoneNumber,
                        OnlinUserAddress},
                       std::move(key));
}

// A plain order counts as placed unless the service says "0", so the coins of an order a service
// took are taken too, whatever it answers; a delivery order only on "1".
bool InventoryData::places(OrderForm form, const std::string& reply) {
    // The whole text is compared. An empty reply places a plain order, because it is not "0", but
    // not a delivery order, because it is not "1".
    return form == OrderForm::plain ? reply != "0" : reply == "1";
}

void InventoryData::place(OrderForm form) {
    panel::setActive(ConfirmPanel, false);
    ReloadInventory = false;
    // Has to run before BuyItemCoins is reset on the next line, since it reads the cost from
    // there.
    deductCost();
    BuyItemCoins = 0;
    disableOrderedButton();
    playDialogSound(1);
    panel::setActive(ContactMethodCongrates, true);
    if (form == OrderForm::delivery) {
        panel::setActive(OnlineOrederFOrmComplete, false);
    }
}

// Serves both a missing game service and a failed request. A delivery order's form is closed
// first, so the error panel does not share the screen with it.
void InventoryData::showFailure(OrderForm form) {
    if (form == OrderForm::delivery) {
        panel::setActive(OnlineOrederFOrmComplete, false);
    }
    playDialogSound(0);
    panel::setActive(NetworkError, true);
}

bool InventoryData::deliveryFormComplete() {
    engine::GameObject* form = OnlineOrederFOrm.get();
    // The inputs are found by child position: name, city, phone number, address. They are stored
    // in members because postOrder reads them later, after the upload wait.
    OnlinUserName = inputText(list::child(form, 0));
    OnlinUserCity = inputText(list::child(form, 1));
    OnlinUserPhoneNumber = inputText(list::child(form, 2));
    OnlinUserAddress = inputText(list::child(form, 3));
    base::Log::write(OnlinUserName + " " + OnlinUserCity + " " + OnlinUserPhoneNumber + " " +
                     OnlinUserAddress);
    std::vector<std::string> missing;
    // The city is read and posted but not required. Leaving out the name and the address gives
    // "Please write your name and address."
    for (const auto& [text, field] :
         {std::pair{&OnlinUserName, "name"}, std::pair{&OnlinUserPhoneNumber, "phone number"},
          std::pair{&OnlinUserAddress, "address"}}) {
        if (text->empty()) {
            missing.emplace_back(field);
        }
    }
    // Written on success too, so the note of an earlier incomplete try disappears.
    list::setText(deliveryFormNote.get(),
                  missing.empty() ? "" : "Please write your " + joinedAsWords(missing) + ".");
    if (missing.empty()) {
        return true;
    }
    base::Log::write("shop: the delivery form lacks the " + joinedAsWords(missing) +
                     "; the order is not sent");
    playDialogSound(0);
    return false;
}

} // namespace game
