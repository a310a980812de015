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

} // namespace
