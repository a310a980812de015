#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/task.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/service/display_records.h"
#include "game/service/reply_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

/// The friends list: fetches, once when it first becomes active, the players who joined with the
/// stored referral code from FriendsServiceUrl and draws one entry per friend with a name
/// (children: 0 › 0 › 0 picture, 1 name, 2 coin count as received).
/// A kept single instance (game/state/single_instance.h): a later one removes its object.
class Friend : public engine::Component {
public:
    std::string_view typeName() const override { return "Friend"; }

    // Set by the scene.
    /// Shown for a friend whose picture is not a readable picture.
    engine::Sprite defaulticon;
    /// The recipe of the template entry at child 0.
    engine::Template entryTemplate;

    std::vector<Game2> allGames;
    std::vector<Display2> inventory;
    std::int32_t BuyItemId = 0;
    std::string BuyItemTitle;
    engine::ObjectHandle BuyConfirmimage;
    std::int32_t indexoforder = 0;
    std::vector<FriendData> FriendList;

    void DrawList();
    engine::Task GetGames();

protected:
    void onFirstActive() override;
};

} // namespace game
