/*
 * Fetches the friends tied to the stored fbserverreference code and draws an entry for each one
 * that has a name. GetGames posts the code, waits for the reply, decodes it into FriendList and
 * hands over to DrawList. If the code is missing, the request fails or the reply is not a list,
 * the task ends before drawing.
 */
#include "game/shop/friends_list.h"

#include "base/log.h"
#include "engine/storage/preferences.h"
#include "game/service/endpoints.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/shop/list_entries.h"
#include "game/state/pref_keys.h"
#include "game/state/single_instance.h"

namespace game {
namespace {

constexpr std::size_t nameChild = 1;
constexpr std::size_t coinsChild = 2;

} // namespace

void Friend::onFirstActive() {
    if (isSingleInstance(*this)) {
        world().keepAcrossLoads(object());
    } else {
        world().remove(object());
    }
    startTask(GetGames());
}

engine::Task Friend::GetGames() {
    auto* client = world().findService<ServiceClient>();
    const auto* prefs = world().findService<engine::Preferences>();
    if (client == nullptr || prefs == nullptr || !prefs->has(prefkey::fbserverreference)) {
        co_return;
    }
    const std::string code = prefs->getString(prefkey::fbserverreference);
    base::Log::write(code);
    const auto request = client->post(endpoint::getFriend, {code});
    co_await engine::waitUntil([r = &*request] { return r->done(); });
    if (requestFailure(*request)) {
        base::Log::write("Poor Internet Connection");
        co_return;
    }
    // Decoded into a local first, so a reply that is not a list leaves FriendList as it was.
    auto friends = JsonHelper::GetArray<FriendData>(request->text());
    if (!friends) {
        base::Log::write("friends list: the reply is not a list: " + friends.error().message);
        co_return;
    }
    FriendList = std::move(*friends);
    base::Log::write(request->text());
    DrawList();
}

void Friend::DrawList() {
    const std::size_t n = FriendList.size();
    inventory.assign(n, Display2{});
    base::Log::write(std::to_string(n));
    for (std::size_t i = 0; i < n; ++i) {
        const FriendData& friendData = FriendList[i];
        // A nameless friend gets no entry but keeps its blank slot in inventory. From then on
        // positions differ: with the second of three friends nameless, the third is inventory[2]
        // but only the second entry added.
        if (!friendData.username) {
            continue;
        }
        inventory[i].imagesprite =
            list::pictureOr(pictureFromBase64(friendData.image.value_or("")), defaulticon,
                            "friends list: picture of " + *friendData.username);
        engine::GameObject& entry = list::appendEntry(*this, entryTemplate);
        list::setImage(list::child(list::child(list::child(&entry, 0), 0), 0), inventory[i].imagesprite);
        list::setText(list::child(&entry, nameChild), friendData.username);
        list::setText(list::child(&entry, coinsChild), friendData.coins);
    }
    if (auto* prefs = world().findService<engine::Preferences>()) {
        // The count includes nameless friends. The orders list and the shop write the same key, so
        // it holds the length of whichever list was drawn last.
        prefs->setInt(prefkey::InventoryLength, static_cast<std::int32_t>(n));
    }
    list::removeTemplateEntry(*this);
}

} // namespace game
