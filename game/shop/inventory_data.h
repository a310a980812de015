#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/service/display_records.h"
#include "game/service/reply_records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game {

class Achievement;
class Board;
class ServiceClient;
class ServiceRequest;
class SoundManager;
class CatalogueDecode;
class PictureBatch;
class gameData;

/// The shop: fetches the catalogue once, when it first becomes active, and draws one entry per item
/// (children: 0 picture, 1 title, 2 coin cost, 3 price, 4 buy button); an entry's buy button is
/// usable only when the player could afford the item at drawing time. A buy click remembers the item
/// and opens `ConfirmPanel`; from there a plain or a delivery order is posted, and a placed one
/// takes the cost from the board save record, saves it, shows the new count and starts the upload.
/// A delivery order is sent only with a name, a phone number and an address.
/// A kept single instance (game/state/single_instance.h): a later one removes its object.
/// Of a longer catalogue only the first CatalogueDecode::maxItems items are kept.
class InventoryData : public engine::Component {
public:
    /// How long `ConfirmPanel` plays its close animation after a cancel.
    static constexpr double confirmCloseSeconds = 1.0;

    InventoryData();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<InventoryData> operations;
    ~InventoryData() override;
    std::string_view typeName() const override { return "InventoryData"; }

    // Set by the scene.
    engine::Sprite defaulticon;
    /// The recipe of the template entry at child 0.
    engine::Template entryTemplate;
    engine::ObjectHandle ConfirmPanel;
    engine::ObjectHandle ContactMethodCongrates;
    engine::ObjectHandle NetworkError;
    engine::ObjectHandle LoginRequestPanel;
    /// The delivery form's fields: children 0–3 hold the name, city, phone and address inputs.
    engine::ObjectHandle OnlineOrederFOrm;
    engine::ObjectHandle OnlineOrederFOrmComplete;
    /// The delivery form's line that names what a send lacked; empty text when nothing.
    engine::ObjectHandle deliveryFormNote;
    std::string OnlinUserName;
    std::string OnlinUserPhoneNumber;
    std::string OnlinUserCity;
    std::string OnlinUserAddress;

    std::vector<Game> allGames;
    std::vector<Display> inventory;
    engine::Ref<Achievement> achievement;
    engine::Ref<gameData> getGameData;
    std::int32_t BuyItemId = 0;
    std::int32_t BuyItemCoins = 0;
    std::optional<std::string> BuyItemTitle;
    std::int32_t indexoforder = 0;
    engine::Ref<Board> board;
    bool ReloadInventory = false;
    engine::Ref<SoundManager> sound;
    /// The catalogue's pictures, decoded on worker threads by the fetch before the drawing pass;
    /// the pass decodes an item's picture itself when there is none for it here.
    std::unique_ptr<PictureBatch> decodedPictures;
    /// The catalogue reply, decoded on a thread of its own by the fetch.
    std::unique_ptr<CatalogueDecode> decodedCatalogue;

    void DrawList();
    engine::Task GetGames();
    void ItemClicked(std::int32_t itemIndex);
    void ItemClickedi(std::int32_t itemIndex);
    /// Control.
    void BuyConfirmYes();
    /// Control.
    void BuyConfirmCancel();
    /// Control.
    void BuyConfirmOnlineYes();
    engine::Task ConfirmPanelCancel();
    engine::Task SendBuyRequest();
    engine::Task SendBuyRequestOnline();
    /// Control.
    void DiableLoginRequestPanel();

    /// Whether an order request is on its way; a confirmation meanwhile is refused.
    bool orderInFlight() const { return m_orderInFlight; }

protected:
    void onFirstActive() override;

private:
    /// The two forms of an order: plain, or with the delivery form's details.
    enum class OrderForm { plain, delivery };

    engine::Task sendOrder(OrderForm form);
    ServiceRequest postOrder(ServiceClient& client, OrderForm form) const;
    /// Whether the service's `reply` to an order that did not fail places it.
    static bool places(OrderForm form, const std::string& reply);
    void place(OrderForm form);
    void showFailure(OrderForm form);
    /// Reads the delivery form; when it lacks a text the order needs, the form says which.
    bool deliveryFormComplete();
    /// True, after telling the player, when an order is still on its way.
    bool refusedWhileOrderOnItsWay();
    bool orderAllowed() const;
    void playDialogSound(int num);
    /// Takes the cost from the save record, saves it and shows the new count.
    void deductCost();
    void disableOrderedButton();
    /// The progress upload after an order, asked of the board (its save owner runs it).
    void startUpload();
    /// Looks the scene's components up again when the scene they were in has gone.
    /// Whether the save owner's progress upload is still to be answered.
    bool progressUploading() const;
    void findSceneComponents();
    /// Item `index`'s picture: decoded before the pass by the fetch, or now.
    base::Result<engine::Sprite> pictureOf(std::size_t index) const;

    /// Set and cleared by the order task's frame only, so no ended task leaves it set.
    bool m_orderInFlight = false;
    /// The Idempotency-Key of the chosen item's order: made when it is first sent, sent again with
    /// every retry, and dropped once the service answers or another item is chosen, so a service
    /// that placed an order whose answer was lost answers its retry without placing it again.
    std::string m_orderKey;
};

} // namespace game
