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
#include <string>
#include <vector>

namespace game {

class gameData;

/// The orders list: fetches the catalogue and the player's orders once, when it first becomes
/// active, and draws one entry per order of a catalogue item with a picture, in catalogue order
/// (children: 0 picture, 1 title, 2 state text, 3 shown for a complete order, 4 for a pending one).
/// A kept single instance (game/state/single_instance.h): a later one removes its object.
class Achievement : public engine::Component {
public:
    static constexpr const char* completeText = "Process Complete";
    static constexpr const char* pendingText = "Pending Order";

    Achievement();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<Achievement> operations;
    std::string_view typeName() const override { return "Achievement"; }

    // Set by the scene.
    engine::ObjectHandle CongratesPanel;
    engine::Sprite defaulticon;
    /// The recipe of the template entry at child 0.
    engine::Template entryTemplate;

    std::vector<Game1> allGames;
    std::vector<Display1> inventory;
    engine::Ref<gameData> getGameData;
    std::int32_t BuyItemId = 0;
    std::string BuyItemTitle;
    engine::ObjectHandle BuyConfirmimage;
    std::int32_t indexoforder = 0;
    std::vector<OrderdItem> itemid;

    /// Control.
    void CongratesClick();
    void DrawList();
    engine::Task GetGames();

protected:
    void onFirstActive() override;
};

} // namespace game
