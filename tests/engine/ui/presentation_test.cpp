/*
 * Checks two rules of the presentation code: how typed text is cut to a field's character limit,
 * and how sorting layers rank sprites. Both tests walk a table of cases on one World. The text
 * cases share a single TextInput, so each sets the limit before it sets the text.
 */
#include "engine/core/world.h"
#include "engine/ui/presentation.h"

#include <gtest/gtest.h>

namespace {

TEST(TextInput, TheCharacterLimitCountsCharactersAndNeverSplitsOne) {
    struct Case {
        std::size_t limit;
        std::string typed;
        std::string kept;
    };
    const Case cases[] = {
        {6, "Mikooooo", "Mikooo"}, {6, "Mikéooo", "Mikéoo"}, // é is two bytes, one character
        {4, "Mi猫猫猫", "Mi猫猫"},                           // three-byte characters
        {3, "ab😺c", "ab😺"},                                  // a four-byte character at the limit
        {0, "Mikéooo", "Mikéooo"},                           // no limit
    };
    engine::World world;
    auto& input = world.createObject("Field").addComponent<engine::TextInput>();
    for (const Case& c : cases) {
        input.characterLimit = c.limit;
        input.setTextFromUser(c.typed);
        EXPECT_EQ(input.text, c.kept) << "limit " << c.limit;
    }
}

TEST(SortingLayers, TheWorldsLayersOrderSpritesAndAnUnknownLayerSortsAsDefault) {
    struct Case {
        const char* layer;
        int rank;
    };
    const Case cases[] = {{"Back", 0}, {"Default", 1}, {"Front", 2}, {"Nowhere", 1}};
    engine::World world;
    engine::SortingLayers layers({"Back", engine::SortingLayers::defaultLayer, "Front"});
    for (const Case& c : cases) {
        EXPECT_EQ(engine::sortingLayerRank(world, c.layer), 0)
            << c.layer << ": a world without layers has one";
    }
    // From here the rank is the position in the list given to SortingLayers, so "Front" becomes 2.
    // "Nowhere" must take the 1 of the default layer, not the 0 it had before.
    world.provide(&layers);
    for (const Case& c : cases) {
        EXPECT_EQ(engine::sortingLayerRank(world, c.layer), c.rank) << c.layer;
    }
    auto& front = world.createObject("front").addComponent<engine::SpriteRenderer>();
    front.sortingLayer = "Front";
    auto& back = world.createObject("back").addComponent<engine::SpriteRenderer>();
    back.sortingLayer = "Back";
    // The high order goes to the sprite in the lower layer, so the two criteria pull apart and
    // rank 0 against 2 has to decide.
    back.sortingOrder = 50;
    EXPECT_LT(engine::drawingOrder(back), engine::drawingOrder(front)) << "the layer counts before the order";
}

} // namespace
