/*
 * Joins two service replies into one list: GetGames fetches the catalogue, then the orders of the
 * stored FBID, decodes both, and calls DrawList only when both are lists. DrawList walks the
 * catalogue and, for each item with a picture, the orders, matching an order's buyitemid to the
 * item's id. allGames and itemid carry the decoded replies between the two, and inventory holds
 * one display record per catalogue item. Entries are appended from a template, which is removed at
 * the end.
 */
#include "game/shop/achievement.h"

#include "base/log.h"
#include "engine/storage/preferences.h"
#include "game/service/endpoints.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/shop/list_entries.h"
#include "game/shop/panels.h"
#include "game/state/board_save.h"
#include "game/state/pref_keys.h"
#include "game/state/single_instance.h"

namespace game {
namespace {

constexpr std::size_t pictureChild = 0;
constexpr std::size_t titleChild = 1;
constexpr std::size_t stateChild = 2;
constexpr std::size_t completeChild = 3;
constexpr std::size_t pendingChild = 4;

} // namespace

const engine::Operations<Achievement> Achievement::operations{
    {"CongratesClick", &Achievement::CongratesClick},
};

Achievement::Achievement() {
    bindOperations(operations);
}

void Achievement::onFirstActive() {
    if (isSingleInstance(*this)) {
        world().keepAcrossLoads(object());
    } else {
        world().remove(object());
    }
    getGameData = world().find<gameData>();
    startTask(GetGames());
}

engine::Task Achievement::GetGames() {
    auto* client = world().findService<ServiceClient>();
    const auto* prefs = world().findService<engine::Preferences>();
    // The orders are asked for by FBID, so without a stored one neither request is sent.
    if (client == nullptr || prefs == nullptr || !prefs->has(prefkey::FBID)) {
        co_return;
    }
    // One after the other, never together.
    const auto catalogue = client->get(endpoint::selectData);
    // r points into the call that catalogue owns; that local lives in the task's frame, so the
    // pointer holds across the wait.
    co_await engine::waitUntil([r = &*catalogue] { return r->done(); });
    const auto orders = client->post(endpoint::getBuyerOrder, {prefs->getString(prefkey::FBID)});
    co_await engine::waitUntil([r = &*orders] { return r->done(); });
    if (requestFailure(*catalogue)) {
        base::Log::write("Poor Internet Connection");
        co_return;
    }
    auto decodedOrders = JsonHelper::GetArray<OrderdItem>(orders->text());
    if (!decodedOrders) {
        base::Log::write("orders list: the orders reply is not a list: " + decodedOrders.error().message);
        co_return;
    }
    itemid = std::move(*decodedOrders);
    base::Log::write(orders->text());
    auto decodedGames = JsonHelper::GetArray<Game1>(catalogue->text());
    if (!decodedGames) {
        base::Log::write("orders list: the catalogue reply is not a list: " + decodedGames.error().message);
        co_return;
    }
    allGames = std::move(*decodedGames);
    base::Log::write(catalogue->text());
    DrawList();
}

void Achievement::DrawList() {
    const std::size_t n = allGames.size();
    const std::size_t m = itemid.size();
    // Sized to the whole catalogue, so inventory[i] belongs to allGames[i] even when the item is
    // skipped below.
    inventory.assign(n, Display1{});
    base::Log::write(std::to_string(m) + " " + std::to_string(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t coinss = getGameData ? getGameData->saveData.coinss : 0;
        base::Log::write(writeInt(coinss));
        const Game1& item = allGames[i];
        // Without a game record coinss counts as 0, which passes; a negative balance or a missing
        // picture leaves the item out.
        if (!item.images || coinss < 0) {
            continue;
        }
        inventory[i].iddisplay = readInt(item.id);
        // Not stopped at the first match: two orders of item 7, one with confirmation 0 and one
        // with 1, give two entries, one pending and one complete. Other confirmation values draw
        // nothing.
        for (const OrderdItem& order : itemid) {
            const std::int32_t state = readInt(order.confirmation);
            if (readInt(order.buyitemid) != inventory[i].iddisplay || (state != 0 && state != 1)) {
                continue;
            }
            inventory[i].imagesprite = list::pictureOr(pictureFromBase64(*item.images), defaulticon,
                                                       "orders list: item " + item.id.value_or(""));
            engine::GameObject& entry = list::appendEntry(*this, entryTemplate);
            list::setImage(list::child(&entry, pictureChild), inventory[i].imagesprite);
            list::setText(list::child(&entry, titleChild), item.title);
            list::setText(list::child(&entry, stateChild), state == 1 ? completeText : pendingText);
            list::setActive(list::child(&entry, completeChild), state == 1);
            list::setActive(list::child(&entry, pendingChild), state == 0);
        }
    }
    if (auto* prefs = world().findService<engine::Preferences>()) {
        // The catalogue's size, not the number of entries drawn.
        prefs->setInt(prefkey::InventoryLength, static_cast<std::int32_t>(n));
    }
    list::removeTemplateEntry(*this);
}

void Achievement::CongratesClick() {
    panel::setActive(CongratesPanel, true);
}

} // namespace game
