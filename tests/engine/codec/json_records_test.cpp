/*
 * Checks the JSON record decoders against literal documents. The field tables tie each JSON member
 * name to a struct member, and decodeRecords uses them to fill one struct per array element;
 * decodeTextRecords does the same with plain names and positions, and decodeRecordsInMember first
 * finds the array inside an outer object. Results are tested as success or error before they are
 * dereferenced.
 */
#include "engine/codec/json_records.h"

#include <gtest/gtest.h>

namespace {

using engine::TextRecord;

struct Game {
    std::optional<std::string> id, images, title, coins, price;
};
// The table drives the decoding: a member is stored through the pointer paired with its name, so a
// struct member left out here would stay empty.
constexpr std::array gameFields{
    engine::TextField<Game>{"id", &Game::id}, engine::TextField<Game>{"images", &Game::images},
    engine::TextField<Game>{"title", &Game::title}, engine::TextField<Game>{"coins", &Game::coins},
    engine::TextField<Game>{"price", &Game::price}};

struct OrderdItem {
    std::optional<std::string> buyitemid, confirmation;
};
constexpr std::array orderFields{engine::TextField<OrderdItem>{"buyitemid", &OrderdItem::buyitemid},
                                 engine::TextField<OrderdItem>{"confirmation", &OrderdItem::confirmation}};

TEST(JsonRecords, DecodesIntoADeclaredRecordType) {
    const auto orders = engine::decodeRecords(R"([{"buyitemid":"3","confirmation":"1"}])", orderFields);
    ASSERT_TRUE(orders) << orders.error().message;
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ((*orders)[0].buyitemid, "3");
    EXPECT_EQ((*orders)[0].confirmation, "1");

    // The members come in another order than gameFields lists them and "extra" matches no field,
    // so this shows that values are placed by name and unknown members are dropped without failing
    // the record.
    const auto games = engine::decodeRecords(
        R"([{"title":"Mug","id":"7","extra":"x","coins":"20","price":"5"}])", gameFields);
    ASSERT_TRUE(games);
    ASSERT_EQ(games->size(), 1u);
    EXPECT_EQ((*games)[0].id, "7");
    EXPECT_EQ((*games)[0].images, std::nullopt); // missing member
    EXPECT_EQ((*games)[0].title, "Mug");
}

TEST(JsonRecords, ReadsMemberValuesOfEachJsonType) {
    // Entry k of a record belongs to fields[k]. Null, object, array and missing members all come
    // out as empty entries, while numbers and booleans keep their JSON spelling as text.
    const std::string_view fields[] = {"s", "i", "f", "b", "n", "o", "a", "missing"};
    const auto records = engine::decodeTextRecords(
        R"([{"s":"t\u00e9xt","i":-42,"f":4.5,"b":true,"n":null,"o":{"x":"1"},"a":["1"]}, {}])", fields);
    ASSERT_TRUE(records) << records.error().message;
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0], (TextRecord{"t\xC3\xA9xt", "-42", "4.5", "true", {}, {}, {}, {}}));
    EXPECT_EQ((*records)[1], TextRecord(8));
}

TEST(JsonRecords, AnEmptyArrayGivesNoRecords) {
    const auto games = engine::decodeRecords(" [ ] ", gameFields);
    ASSERT_TRUE(games);
    EXPECT_TRUE(games->empty());
}

TEST(JsonRecords, RejectsRepliesThatAreNotArraysOfObjects) {
    // These cover empty input, values of the wrong type, elements that are not objects, an array
    // cut short, and a complete array followed by a second one.
    const char* replies[] = {
        "", "0", "<html>error</html>", R"({"data":[]})", "[1]", "[[]]", R"([{"id":"1"})", "[] []", "\"[]\""};
    for (const char* reply : replies) {
        EXPECT_FALSE(engine::decodeRecords(reply, gameFields)) << reply;
    }
}

TEST(JsonRecords, ReadsTheArrayHeldByAMemberOfAnObject) {
    // The value of "before" would be refused as a record array, so decoding succeeds only if the
    // members around "data" are skipped.
    const auto games = engine::decodeRecordsInMember(R"({"before":[1],"data":[{"id":"1"}],"after":{"x":[]}})",
                                                     "data", gameFields);
    ASSERT_TRUE(games) << games.error().message;
    ASSERT_EQ(games->size(), 1u);
    EXPECT_EQ((*games)[0].id, "1");

    const char* documents[] = {"{}", R"({"other":[]})",  R"({"data":null})", R"({"data":{}})", "[]",
                               "",   R"({"data":[]} [])"};
    for (const char* document : documents) {
        EXPECT_FALSE(engine::decodeRecordsInMember(document, "data", gameFields)) << document;
    }
}

TEST(JsonRecords, DeeplyNestedMemberValuesAreSkippedWithoutBuildingThem) {
    // With 100000 nested brackets, a parser that recursed once per level could exhaust the stack.
    const std::string deep =
        R"([{"id":"1","images":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    const auto games = engine::decodeRecords(deep, gameFields);
    ASSERT_TRUE(games) << games.error().message;
    ASSERT_EQ(games->size(), 1u);
    EXPECT_EQ((*games)[0].id, "1");
    EXPECT_EQ((*games)[0].images, std::nullopt);
}

} // namespace
