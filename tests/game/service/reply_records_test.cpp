/*
 * Checks how JsonHelper::GetArray turns a service reply, a JSON array of objects, into typed
 * records. Each record is flattened to a list of optional texts through its ReplyFields table, so
 * one comparison covers both the values and which members were absent. The tests go from the
 * member names of the record types, through value decoding and unusual array text, to replies that
 * must be refused and one nested very deeply. No state is shared between the tests.
 */
#include "game/service/reply_records.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using Texts = std::vector<std::optional<std::string>>;

/// A record's fields as texts, in declaration order.
template <typename T> Texts textsOf(const T& record) {
    Texts texts;
    // Walks the member pointers in the record's table, so the position of a text in the result is
    // the position of its field there. An absent member stays as nullopt and is not dropped, which
    // keeps the positions fixed.
    for (const auto& field : ReplyFields<T>::fields) {
        texts.push_back(record.*(field.member));
    }
    return texts;
}

template <typename T> std::vector<Texts> decodedTexts(std::string_view reply) {
    const auto records = JsonHelper::GetArray<T>(reply);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A refused reply is therefore reported here, and the caller goes on with an empty list.
    EXPECT_TRUE(records) << reply << ": " << records.error().message;
    std::vector<Texts> texts;
    if (records) {
        for (const T& record : *records) {
            texts.push_back(textsOf(record));
        }
    }
    return texts;
}

TEST(GetArray, EachRecordTypeReadsItsMembersByExactName) {
    EXPECT_EQ(decodedTexts<Game>(R"([{"id":"7","images":"aQ==","title":"Mug","coins":"20","price":"5 $"}])"),
              (std::vector<Texts>{{"7", "aQ==", "Mug", "20", "5 $"}}));
    EXPECT_EQ(decodedTexts<Game1>(R"([{"id":"7","images":"aQ==","title":"Mug","coins":"20","price":"5"}])"),
              (std::vector<Texts>{{"7", "aQ==", "Mug", "20", "5"}}));
    // Both "image" and "images" are sent to show which one this type takes: "aQ==" comes back and
    // "x" does not.
    EXPECT_EQ(decodedTexts<Game2>(
                  R"([{"id":"7","image":"aQ==","images":"x","title":"Mug","coins":"2","price":"5"}])"),
              (std::vector<Texts>{{"7", "aQ==", "Mug", "2", "5"}}));
    EXPECT_EQ(decodedTexts<OrderdItem>(R"([{"buyitemid":"3","confirmation":"1"}])"),
              (std::vector<Texts>{{"3", "1"}}));
    EXPECT_EQ(
        decodedTexts<FriendData>(R"([{"username":"Ann","image":"aQ==","coins":"12"},{"username":"Bo"}])"),
        (std::vector<Texts>{{"Ann", "aQ==", "12"}, {"Bo", {}, {}}}));
}

TEST(GetArray, DecodesMemberValuesAsTheirText) {
    struct Case {
        const char* what;
        const char* reply;
        std::vector<Texts> expected;
    };
    // Expected rows list id, images, title, coins and price in that order, with {} for an absent
    // text. Texts(5) is the row of an object without members: it still yields a record, with five
    // absent texts.
    const Case cases[] = {
        {"an empty array", "[]", {}},
        {"an empty array with white space", " \r\n[ ]\t", {}},
        {"a missing member is absent",
         R"([{"id":"7","title":"Mug","coins":"20","price":"5"}])",
         {{"7", {}, "Mug", "20", "5"}}},
        {"an unknown member is ignored",
         R"([{"extra":"x","id":"1","imagesx":"y"}])",
         {{"1", {}, {}, {}, {}}}},
        {"numbers and booleans keep their JSON text",
         R"([{"id":5,"images":true,"title":false,"coins":-1.50e3,"price":4.50}])",
         {{"5", "true", "false", "-1.50e3", "4.50"}}},
        {"integers beyond 64 bits keep their JSON text",
         R"([{"id":123456789012345678901234567890}])",
         {{"123456789012345678901234567890", {}, {}, {}, {}}}},
        {"null is absent", R"([{"id":null,"images":null}])", {{{}, {}, {}, {}, {}}}},
        {"an object or array value is absent",
         R"([{"id":{"a":"1"},"images":["x"],"title":"t"}])",
         {{{}, {}, "t", {}, {}}}},
        {"escaped slashes and unicode escapes decode",
         R"([{"images":"iVBOR\/w0K\/\/8=","title":"caf\u00e9 \"x\" \\ \n"}])",
         {{{}, "iVBOR/w0K//8=", "caf\xC3\xA9 \"x\" \\ \n", {}, {}}}},
        {"the last of repeated members counts",
         R"([{"id":"1","id":"2","title":"t","title":null}])",
         {{"2", {}, {}, {}, {}}}},
        {"records keep the reply's order",
         R"([{"id":"b"},{},{"id":"a"}])",
         {{"b", {}, {}, {}, {}}, Texts(5), {"a", {}, {}, {}, {}}}},
        // The reply stands as the member "data" of a wrapping object, so text after the array is
        // read as more members of that object.
        {"a later data member replaces the array",
         R"([{"id":"1"}],"data":[{"id":"2"}])",
         {{"2", {}, {}, {}, {}}}},
        {"other members after the array are ignored",
         R"([{"id":"1"}],"more":{"id":"3"})",
         {{"1", {}, {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodedTexts<Game>(c.reply), c.expected);
    }
}

TEST(GetArray, RepliesThatAreNotArraysOfObjectsFail) {
    // Inside the wrapping object, "[] []" lacks a comma between members, "[]}" closes the object
    // too early, and a second "data" of 0 replaces the array with a number.
    const char* replies[] = {
        "",
        "0",
        "1",
        "<html><body>500</body></html>",
        "null",
        "{}",
        R"({"id":"1"})",
        "\"[]\"",
        "[1]",
        "[[]]",
        "[null]",
        R"([{"id":"1"})",
        "[] []",
        "[]}",
        R"([],"data":0)",
        R"([{"id":"1"},])",
        "[{'id':'1'}]",
    };
    for (const char* reply : replies) {
        const auto games = JsonHelper::GetArray<Game>(reply);
        EXPECT_FALSE(games) << reply;
    }
}

TEST(GetArray, DeeplyNestedMemberValuesAreSkipped) {
    // With 100000 levels, a reader that called itself once per level could run out of stack. The
    // value is an array, so "images" must come out absent while "id" is still read.
    const std::string deep =
        R"([{"id":"1","images":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    EXPECT_EQ(decodedTexts<Game>(deep), (std::vector<Texts>{{"1", {}, {}, {}, {}}}));
}

} // namespace
} // namespace game
