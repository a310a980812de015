/*
 * Drives the game server's HTTP endpoints through a test client and compares status and body with
 * the exact texts the game must get. Most tests register accounts and fill the catalogue through
 * the ServiceTest fixture, post a table of cases through expectReplies, then read the store to see
 * what was really kept. Rows of a table run in order against the same store, so later rows depend
 * on what earlier ones registered, bound or spent. The tests are parameterized and are
 * instantiated per suite by the macro after each group. Log lines are drained before a request
 * whenever a test checks what that request logged.
 */
#include "base/log.h"
#include "tests/server/service_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace server::test {
namespace {

constexpr const char* checkUser = "/LoginData/checkuser.php";
constexpr const char* insertData = "/LoginData/InsertData.php";
constexpr const char* selectUserData = "/LoginData/SelectUserData.php";
constexpr const char* updateData = "/LoginData/UpdateData.php";
constexpr const char* referenceBind = "/LoginData/referencebind.php";
constexpr const char* selectData = "/LoginData/SelectData.php";
constexpr const char* getBuyerOrder = "/LoginData/GetBuyerOrder.php";
constexpr const char* insertBuyerOrder = "/LoginData/InsertBuyerOrder.php";
constexpr const char* insertDelivery = "/LoginData/InsertBuyerOrderOnlineDelivery.php";
constexpr const char* selectNewUrls = "/LoginData/SelectNewURLs.php";
// The space in the folder name is written as %20, because a request target cannot contain a bare
// space.
constexpr const char* getFriend = "/Purrvale%20DataBase%20Manager/GetFriend.php";

// Texts that break naive SQL, and text outside ASCII; every text field must keep them as is.
const std::string sqlText = "O'Brien\"; DROP TABLE accounts;-- %_\\";
// Mixes UTF-8 sequences of two bytes (ë), three (猫) and four (🐱), so that a column or a conversion
// limited to shorter ones would show.
const std::string unicodeText = "Zoë 猫 🐱 Ünïcödé";
// C3 opens a two-byte sequence, but 28 is no continuation byte, so the text is invalid UTF-8. A
// hex escape takes in every hex digit that follows, so the letter after \x28 must not be one; t is
// not.
const std::string invalidUtf8 = "bad\xC3\x28text";

/// One request of a table and the reply the game must get.
struct Case {
    std::string what;
    Fields fields;
    std::string reply;
    // Many refusals are also sent with 200 and the body "0"; only rows expecting another status
    // set this.
    unsigned status = 200;
};

void expectReplies(TestClient& client, const char* path, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto reply = client.post(path, c.fields);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // An error row with an empty reply checks the status alone, whatever the body says. A row
        // such as "0" with 409 has both compared, and with 200 even an empty expected body is
        // compared.
        if (c.status == 200 || !c.reply.empty()) {
            EXPECT_EQ(reply.body, c.reply) << c.what;
        }
    }
}

// The default picture text comes back unchanged in the account replies, which is why "aW1n"
// appears in the texts expected further down.
Fields registration(const std::string& fbid, const std::string& name, const std::string& code,
                    const std::string& image = "aW1n") {
    return {{"fbid", fbid}, {"name", name}, {"userimage", image}, {"referencecode", code}};
}

// The cost is a text, unlike the item id, so that a row can send "five" or a wrong amount.
Fields order(const std::string& fbid, const std::string& code, std::int64_t item, const std::string& title,
             const std::string& cost) {
    return {{"buyerfbid", fbid},
            {"buyerreferencecode", code},
            {"buyitemid", std::to_string(item)},
            {"buyitemtitle", title},
            {"itemcost", cost}};
}

Fields withDelivery(Fields fields, const std::string& name, const std::string& city, const std::string& phone,
                    const std::string& address) {
    // The fields were taken by value, so this extends a copy and the caller's plain order stays
    // usable as it was.
    fields.insert(fields.end(),
                  {{"UserName", name}, {"UserCity", city}, {"UserPhone", phone}, {"UserAddress", address}});
    return fields;
}

// Adds nothing to the fixture, but gives these tests a suite name of their own for the
// instantiation after them.
class EndpointTest : public ServiceTest {};

TEST_P(EndpointTest, CheckUserTellsKnownFromNewAccountsAndRefusesMalformedIdsWith400) {
    registerAccount("1001", "BlueFox", "bluefox7");
    // The id with NUL is written as two literals, because \0 followed by 01 in a single one would
    // be read as the octal escape \001. The explicit length 5 keeps the bytes after the NUL, which
    // a plain C string would cut off. An id that is well formed but unknown, SQL included, gets
    // "0", while a malformed one gets 400.
    expectReplies(client(), checkUser,
                  {
                      {"registered id", {{"fbid", "1001"}}, "1"},
                      {"unknown id", {{"fbid", "1002"}}, "0"},
                      {"SQL in the id matches nothing", {{"fbid", "1' OR '1'='1"}}, "0"},
                      {"empty id", {{"fbid", ""}}, "", 400},
                      {"over-long id", {{"fbid", std::string(129, '1')}}, "", 400},
                      {"id not UTF-8", {{"fbid", invalidUtf8}}, "", 400},
                      {"id with NUL",
                       {{"fbid", std::string("10\0"
                                             "01",
                                             5)}},
                       "",
                       400},
                      {"missing field", {{"fb", "1001"}}, "", 400},
                  });
}

TEST_P(EndpointTest, InsertDataRegistersOnlyNewIdsWithUnusedCleanCodes) {
    // Account 1003 and code bluefox9 are refused again and again, each time for the one thing the
    // row names, and are accepted in the last row. That would fail if any refusal had stored the
    // id or reserved the code. Unlike in CheckUser, a bad value here gets "0" with status 200;
    // only a missing field gets 400.
    expectReplies(
        client(), insertData,
        {
            {"new account", registration("1001", "BlueFox", "bluefox7"), "1"},
            {"same id again", registration("1001", "Other", "other1"), "0"},
            {"code of another account", registration("1002", "Other", "bluefox7"), "0"},
            {"name with |", registration("1003", "Blue|Fox", "bluefox8"), "0"},
            {"name with line feed", registration("1003", "Blue\nFox", "bluefox8"), "0"},
            {"name with carriage return", registration("1003", "Blue\rFox", "bluefox8"), "0"},
            {"code with |", registration("1003", "BlueFox", "blue|fox8"), "0"},
            {"code with line break", registration("1003", "BlueFox", "bluefox8\n"), "0"},
            {"code 0 means none", registration("1003", "BlueFox", "0"), "0"},
            {"empty code", registration("1003", "BlueFox", ""), "0"},
            {"empty id", registration("", "BlueFox", "bluefox9"), "0"},
            {"id with |", registration("10|03", "BlueFox", "bluefox9"), "0"},
            {"picture with |", registration("1003", "BlueFox", "bluefox9", "a|b"), "0"},
            {"name not UTF-8", registration("1003", invalidUtf8, "bluefox9"), "0"},
            {"name too long", registration("1003", std::string(257, 'n'), "bluefox9"), "0"},
            {"missing picture", {{"fbid", "1003"}, {"name", "x"}, {"referencecode", "x1"}}, "", 400},
            {"the refused ones left the id free", registration("1003", "BlueFox", "bluefox9"), "1"},
        });
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok());
    // 1001 and 1003; the refused 1002 left no row.
    EXPECT_EQ(accounts->size(), 2u);
}

TEST_P(EndpointTest, RefusalIsLoggedWithItsReasonButWithoutTheRequestData) {
    registerAccount("1001", "BlueFox", "bluefox7");
    // Drops what registering the account has logged, so that the lines taken below belong to the
    // refused request alone.
    base::Log::takeNew();
    // The code secret42 is unused, so the id is the only reason left to refuse, and the logged
    // line has to name exactly that.
    EXPECT_EQ(client().post(insertData, registration("1001", "SecretName", "secret42")).body, "0");
    const auto lines = base::Log::takeNew();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "InsertData refused: the account id is already registered";
    }));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SecretName"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret42"), std::string::npos) << line;
    }
}

TEST_P(EndpointTest, SelectUserDataRepliesTheEightFieldsVerbatim) {
    // Much longer than the names allowed, so a picture cut to a shorter limit would show up in the
    // reply.
    const std::string picture(600, 'A');
    ASSERT_EQ(client().post(insertData, registration("2001", sqlText, "o'brien1", picture)).body, "1");
    ASSERT_EQ(client().post(insertData, registration("2002", unicodeText, "zoë猫2")).body, "1");
    const auto rows = store().accounts();
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    // The row id comes first in the reply and is given out by the store, so it is read back here
    // instead of being assumed. This relies on accounts() listing 2001 before 2002, the order in
    // which they were registered.
    const auto first = std::to_string((*rows)[0].rowId);
    const auto second = std::to_string((*rows)[1].rowId);
    expectReplies(
        client(), selectUserData,
        {
            {"SQL metacharacters",
             {{"repeatuserid", "2001"}},
             first + "|2001|" + sqlText + "|0|1|" + picture + "|o'brien1|0"},
            {"non-ASCII", {{"repeatuserid", "2002"}}, second + "|2002|" + unicodeText + "|0|1|aW1n|zoë猫2|0"},
            {"unknown id", {{"repeatuserid", "2003"}}, "0"},
            {"missing field", {}, "", 400},
        });
}

TEST_P(EndpointTest, UpdateDataSetsCoinsAndLevelOfTheCodesAccount) {
    registerAccount("3001", "Cat", "cat1");
    // Only the first row may change the account. The refused ones carry a valid value next to the
    // bad one, such as coins 1 with an empty level, so a half-done update would be visible in the
    // check after the table.
    expectReplies(
        client(), updateData,
        {
            {"coins and level",
             {{"referencecode", "cat1"}, {"updatecoins", "250"}, {"updatelevel", "12"}},
             "1"},
            {"unknown code", {{"referencecode", "cat2"}, {"updatecoins", "1"}, {"updatelevel", "1"}}, "0"},
            {"coins not a number",
             {{"referencecode", "cat1"}, {"updatecoins", "12a"}, {"updatelevel", "1"}},
             "0"},
            {"coins with a decimal point",
             {{"referencecode", "cat1"}, {"updatecoins", "4.5"}, {"updatelevel", "1"}},
             "0"},
            {"empty level", {{"referencecode", "cat1"}, {"updatecoins", "1"}, {"updatelevel", ""}}, "0"},
            {"missing level", {{"referencecode", "cat1"}, {"updatecoins", "1"}}, "", 400},
        });
    // substr(2) cuts off the row id and its bar, which works as long as that id has one digit. The
    // 250 and 12 left here show that the refused rows wrote nothing.
    EXPECT_EQ(client().post(selectUserData, {{"repeatuserid", "3001"}}).body.substr(2),
              "3001|Cat|250|12|aW1n|cat1|0");
    // A reset after the top level sends level 1; negative coins stay the game's business.
    expectReplies(client(), updateData,
                  {{"reset", {{"referencecode", "cat1"}, {"updatecoins", "-5"}, {"updatelevel", "1"}}, "1"}});
    // The -5 is stored as sent and the request is answered with "1", although checkReport reports
    // a negative count as a finding.
    EXPECT_EQ(client().post(selectUserData, {{"repeatuserid", "3001"}}).body.substr(2),
              "3001|Cat|-5|1|aW1n|cat1|0");
}

TEST_P(EndpointTest, ReferenceBindBindsAnExistingOtherCodeOnce) {
    registerAccount("4001", "Ann", "ann1");
    registerAccount("4002", "Bob", "bob2");
    registerAccount("4003", "Cy", "cy3");
    auto bind = [](const std::string& friendCode, const std::string& own) {
        return Fields{{"referencebind", friendCode}, {"userreference", own}};
    };
    // The refusals come first, while ann1 is still unbound, so that none of them can be caused by
    // an earlier binding. After ann1 is bound to bob2, neither another code nor the same one is
    // taken. The cy3 row then shows that one friend's code may be bound by several accounts.
    expectReplies(client(), referenceBind,
                  {
                      {"own code", bind("ann1", "ann1"), "0"},
                      {"unknown friend's code", bind("nobody9", "ann1"), "0"},
                      {"empty friend's code", bind("", "ann1"), "0"},
                      {"code 0", bind("0", "ann1"), "0"},
                      {"unknown own code", bind("bob2", "ghost1"), "0"},
                      {"friend's code", bind("bob2", "ann1"), "1"},
                      {"a second time", bind("cy3", "ann1"), "0"},
                      {"the same again", bind("bob2", "ann1"), "0"},
                      {"another account", bind("bob2", "cy3"), "1"},
                      {"missing own code", {{"referencebind", "bob2"}}, "", 400},
                  });
    // The last field of the account is the bound code. Binding works one way: ann1 now shows bob2,
    // while bob2 still shows 0, the mark for none.
    EXPECT_TRUE(client().post(selectUserData, {{"repeatuserid", "4001"}}).body.ends_with("|ann1|bob2"));
    EXPECT_TRUE(client().post(selectUserData, {{"repeatuserid", "4002"}}).body.ends_with("|bob2|0"));
}

TEST_P(EndpointTest, SelectDataListsTheCatalogueAsJsonTexts) {
    // The items added next must be in the following reply, so this empty one must not be held back
    // by a cache; CachedCatalogueTest tests the opposite setting.
    EXPECT_EQ(client().get(selectData).body, "[]");
    const auto mug = addItem("Cat Mug", 5, "$9.99", "iVBORw0=");
    // Without a picture the item has no "images" key at all, rather than an empty one. Its title
    // makes the reply escape a quote and a backslash, while the non-ASCII characters go out as
    // plain UTF-8.
    const auto odd = addItem(sqlText + unicodeText, 12, "€ 3,50", std::nullopt);
    const auto reply = client().get(selectData);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.contentType, "application/json");
    EXPECT_EQ(reply.body, "[{\"id\":\"" + std::to_string(mug) +
                              "\",\"images\":\"iVBORw0=\",\"title\":\"Cat Mug\",\"coins\":\"5\","
                              "\"price\":\"$9.99\"},"
                              "{\"id\":\"" +
                              std::to_string(odd) +
                              "\",\"title\":\"O'Brien\\\"; DROP TABLE accounts;-- %_\\\\" + unicodeText +
                              "\",\"coins\":\"12\",\"price\":\"€ 3,50\"}]");
}

TEST_P(EndpointTest, InsertBuyerOrderNeedsOneAccountAndAMatchingItem) {
    registerAccount("5001", "Ann", "ann1");
    registerAccount("5002", "Bob", "bob2");
    giveCoins("ann1", 14);
    const auto mug = addItem("Cat Mug", 5);
    // The status tells the kind of refusal. A buyer whose id and code do not belong to one account
    // gets "0" with 200, while an item that differs from the catalogue or a balance that is too
    // low gets "0" with 409.
    expectReplies(client(), insertBuyerOrder,
                  {
                      {"matching order", order("5001", "ann1", mug, "Cat Mug", "5"), "1"},
                      {"the same again is another order", order("5001", "ann1", mug, "Cat Mug", "5"), "1"},
                      // The coins left: 4 of the 14.
                      {"balance short of the cost", order("5001", "ann1", mug, "Cat Mug", "5"), "0", 409},
                      {"code of another account", order("5001", "bob2", mug, "Cat Mug", "5"), "0"},
                      {"unknown buyer", order("5009", "ann1", mug, "Cat Mug", "5"), "0"},
                      // Not the catalogue's item: an error status, so no client takes it as placed.
                      {"unknown item", order("5001", "ann1", mug + 100, "Cat Mug", "5"), "0", 409},
                      {"other title", order("5001", "ann1", mug, "Cat Cup", "5"), "0", 409},
                      {"title in other case", order("5001", "ann1", mug, "cat mug", "5"), "0", 409},
                      {"other cost", order("5001", "ann1", mug, "Cat Mug", "4"), "0", 409},
                      {"cost not a number", order("5001", "ann1", mug, "Cat Mug", "five"), "0", 409},
                      {"SQL as title", order("5001", "ann1", mug, "' OR 1=1 --", "5"), "0", 409},
                      {"missing cost",
                       {{"buyerfbid", "5001"},
                        {"buyerreferencecode", "ann1"},
                        {"buyitemid", "1"},
                        {"buyitemtitle", "Cat Mug"}},
                       "",
                       400},
                  });
    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 2u);
    EXPECT_FALSE((*orders)[0].delivery.has_value());
    EXPECT_EQ((*orders)[0].state, OrderState::pending);
    // 14 coins less two orders at 5 each; the refused orders took nothing.
    EXPECT_EQ(store().findAccount("5001").value()->coins, 4);
}

/// A plain order post as the game sends it, with its Idempotency-Key.
std::string orderWithKey(const Fields& fields, const std::string& key) {
    // Built before the header, which needs its size in bytes for Content-Length.
    const auto body = TestClient::multipartBody(fields);
    // The request is put together by hand to carry the extra header. The content type has to name
    // the same boundary that multipartBody wrote, or the server could not split the fields.
    return std::string("POST ") + insertBuyerOrder +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: " + TestClient::multipartContentType() +
           "\r\nIdempotency-Key: " + key + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

TEST_P(EndpointTest, AnOrderSentAgainWithItsKeyIsPlacedOnceAndGetsTheFirstAnswer) {
    registerAccount("5101", "Ann", "ann1");
    giveCoins("ann1", 12);
    const auto mug = addItem("Cat Mug", 5);
    const auto mugOrder = order("5101", "ann1", mug, "Cat Mug", "5");
    {
        // The answer is lost: the connection closes before it is read.
        TestClient lost(gameServer().port());
        // Written without reading a reply; the client is destroyed at the end of this block. The
        // retry below may thus arrive before or after the server is done with this one, and must
        // lead to one order either way.
        lost.writeRaw(orderWithKey(mugOrder, "k-1"));
    }
    // Each call opens its own connection, which lets the threads below send at the same time
    // without sharing a client.
    const auto send = [&](const std::string& key) {
        TestClient retry(gameServer().port());
        const auto reply = retry.sendRaw(orderWithKey(mugOrder, key));
        return std::to_string(reply.status) + " " + reply.body;
    };
    EXPECT_EQ(send("k-1"), "200 1") << "the retry";
    std::vector<std::thread> repeats;
    // Sized in advance, so each thread writes an element of its own and the vector does not move
    // while they run; no lock is needed.
    std::vector<std::string> answers(8);
    for (std::size_t r = 0; r < answers.size(); ++r) {
        // r is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        repeats.emplace_back([&, r] { answers[r] = send("k-2"); });
    }
    for (auto& repeat : repeats) {
        repeat.join();
    }
    // All eight get the success answer, not just the one whose request placed the order. If two
    // had been placed, the coins would have fallen from 7 to below zero or some answers would be
    // 409.
    EXPECT_EQ(std::ranges::count(answers, "200 1"), 8) << "one order, sent eight times at once";
    EXPECT_EQ(send("k-3"), "409 0") << "2 coins left";
    EXPECT_EQ(send("k-3"), "409 0") << "a refusal's repeat is refused too";
    EXPECT_EQ(send("k-1"), "200 1") << "the first answer, though the coins no longer pay";
    EXPECT_EQ(store().orders().value().size(), 2u);
    // 12 coins less 5 for k-1 and 5 for k-2; the repeats cost nothing, and k-3 could not be paid.
    EXPECT_EQ(store().findAccount("5101").value()->coins, 2);
    EXPECT_EQ(client().post(insertBuyerOrder, order("5101", "ann1", mug, "Cat Mug", "5")).status, 409u)
        << "without a key, an order of its own";
    TestClient tooLong(gameServer().port());
    // The length of the key is refused with 400, where the 2 coins left would otherwise give 409.
    EXPECT_EQ(tooLong.sendRaw(orderWithKey(mugOrder, std::string(129, 'k'))).status, 400u);
}

TEST_P(EndpointTest, DeliveryOrderKeepsItsDetailsVerbatimAndOutOfTheLog) {
    registerAccount("6001", "Ann", "ann1");
    giveCoins("ann1", 14);
    const auto item = addItem(unicodeText, 7);
    // Clears the log of the setup lines, so the loop at the end looks at the lines of the delivery
    // requests.
    base::Log::takeNew();
    // The bar and the line break in the address are allowed here, though InsertData refuses both
    // in a name. They must reach the store unchanged.
    const auto placed = withDelivery(order("6001", "ann1", item, unicodeText, "7"), sqlText, "Zürich 猫",
                                     "+41 79 555 01 23", "Bahnhofstr. 1|2\nFloor 3");
    // At 7 coins each, the first two rows use up the 14. The city alone may be empty; an empty
    // name, phone or address gets 409. Text that is too long or not UTF-8 gets "0" with 200, and a
    // post without the delivery fields gets 400.
    expectReplies(
        client(), insertDelivery,
        {
            {"delivery order", placed, "1"},
            {"no city", withDelivery(order("6001", "ann1", item, unicodeText, "7"), "a", "", "c", "d"), "1"},
            {"no name", withDelivery(order("6001", "ann1", item, unicodeText, "7"), "", "b", "c", "d"), "0",
             409},
            {"no phone", withDelivery(order("6001", "ann1", item, unicodeText, "7"), "a", "b", "", "d"), "0",
             409},
            {"no address", withDelivery(order("6001", "ann1", item, unicodeText, "7"), "a", "b", "c", ""),
             "0", 409},
            {"address not UTF-8",
             withDelivery(order("6001", "ann1", item, unicodeText, "7"), "a", "b", "c", invalidUtf8), "0"},
            {"phone too long",
             withDelivery(order("6001", "ann1", item, unicodeText, "7"), "a", "b", std::string(65, '1'), "d"),
             "0"},
            {"wrong cost", withDelivery(order("6001", "ann1", item, unicodeText, "8"), "a", "b", "c", "d"),
             "0", 409},
            {"without the delivery fields", order("6001", "ann1", item, unicodeText, "7"), "", 400},
        });
    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders->size(), 2u);
    // Checked with ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE((*orders)[0].delivery.has_value());
    EXPECT_EQ((*orders)[0].itemTitle, unicodeText);
    EXPECT_EQ((*orders)[0].delivery->name, sqlText);
    EXPECT_EQ((*orders)[0].delivery->city, "Zürich 猫");
    EXPECT_EQ((*orders)[0].delivery->phone, "+41 79 555 01 23");
    EXPECT_EQ((*orders)[0].delivery->address, "Bahnhofstr. 1|2\nFloor 3");
    for (const auto& line : base::Log::takeNew()) {
        EXPECT_EQ(line.find("Zürich"), std::string::npos) << line;
        EXPECT_EQ(line.find("555 01"), std::string::npos) << line;
        EXPECT_EQ(line.find("Bahnhofstr"), std::string::npos) << line;
    }
}

TEST_P(EndpointTest, GetBuyerOrderListsTheBuyersOrdersWithTheirState) {
    registerAccount("7001", "Ann", "ann1");
    registerAccount("7002", "Bob", "bob2");
    // Exactly the cost of a hat at 9 and a mug at 5, so both orders can be placed.
    giveCoins("ann1", 14);
    giveCoins("bob2", 5);
    const auto mug = addItem("Cat Mug", 5);
    const auto hat = addItem("Cat Hat", 9);
    EXPECT_EQ(client().post(getBuyerOrder, {{"fbid", "7001"}}).body, "[]");
    ASSERT_EQ(client().post(insertBuyerOrder, order("7001", "ann1", hat, "Cat Hat", "9")).body, "1");
    // Bob's order lies between Ann's two, so a reply that did not filter by buyer would show it in
    // the middle.
    ASSERT_EQ(client().post(insertBuyerOrder, order("7002", "bob2", mug, "Cat Mug", "5")).body, "1");
    ASSERT_EQ(client().post(insertBuyerOrder, order("7001", "ann1", mug, "Cat Mug", "5")).body, "1");
    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok());
    // The oldest order, Ann's hat, is completed. In the reply it has confirmation "1", and her
    // pending mug has "0".
    ASSERT_EQ(store().setOrderState((*orders)[0].id, OrderState::complete, Actor::admin()).value(),
              Refusal::none);
    const auto h = std::to_string(hat), m = std::to_string(mug);
    expectReplies(
        client(), getBuyerOrder,
        {
            {"two orders, oldest first",
             {{"fbid", "7001"}},
             "[{\"buyitemid\":\"" + h +
                 "\",\"confirmation\":\"1\"},"
                 "{\"buyitemid\":\"" +
                 m + "\",\"confirmation\":\"0\"}]"},
            {"another buyer", {{"fbid", "7002"}}, "[{\"buyitemid\":\"" + m + "\",\"confirmation\":\"0\"}]"},
            {"unknown buyer", {{"fbid", "7009"}}, "[]"},
            {"missing field", {}, "", 400},
        });
}

TEST_P(EndpointTest, SelectNewUrlsRepliesTheOperatorsFourFields) {
    // Before any links are set, the first field is "1" and the other three are empty. The bars
    // stay, so the reply splits into four fields in either case.
    EXPECT_EQ(client().get(selectNewUrls).body, "1|||");
    ASSERT_TRUE(
        store()
            .setLinks({"https://example.org/new.apk", "mailto:help@example.org", "app-7", "ca-app-pub-1/2"})
            .ok());
    EXPECT_EQ(client().get(selectNewUrls).body,
              "https://example.org/new.apk|mailto:help@example.org|app-7|ca-app-pub-1/2");
}

TEST_P(EndpointTest, GetFriendListsTheAccountsBoundToTheCode) {
    registerAccount("8001", "Ann", "ann1");
    registerAccount("8002", unicodeText, "bob2", "cGljMg==");
    registerAccount("8003", sqlText, "cy3", "cGljMw==");
    // Bound directly in the store, as the endpoint has its own test. Binding pays 40 coins to the
    // account that binds, which is the count expected for bob2 below.
    ASSERT_EQ(store().bindReferral("bob2", "ann1", server::Actor::admin()).value(), Refusal::none);
    ASSERT_EQ(store().bindReferral("cy3", "ann1", server::Actor::admin()).value(), Refusal::none);
    // Replaces cy3's coins with 77 instead of adding to them, so the two friends differ in the
    // reply.
    ASSERT_EQ(store().updateProgress("cy3", 77, 4, Actor::admin()).value(), Refusal::none);
    // sqlText as it looks inside a JSON string: the quote and the backslash each have a backslash
    // in front.
    const std::string escapedSql = "O'Brien\\\"; DROP TABLE accounts;-- %_\\\\";
    // Ann is herself unbound and so holds "0" as her bound code. A plain comparison of codes would
    // list her for "0", yet the reply must be empty.
    expectReplies(client(), getFriend,
                  {
                      {"two friends",
                       {{"referenceid", "ann1"}},
                       "[{\"username\":\"" + unicodeText +
                           "\",\"image\":\"cGljMg==\",\"coins\":\"40\"},"
                           "{\"username\":\"" +
                           escapedSql + "\",\"image\":\"cGljMw==\",\"coins\":\"77\"}]"},
                      {"no friends", {{"referenceid", "bob2"}}, "[]"},
                      {"unknown code", {{"referenceid", "zz9"}}, "[]"},
                      {"\"0\", the bound code of every unbound account", {{"referenceid", "0"}}, "[]"},
                      {"missing field", {}, "", 400},
                  });
}

TEST_P(EndpointTest, UrlEncodedFormsAreAnsweredLikeMultipartOnes) {
    // Decoded, the name is Zoë 'x': %C3%AB are the two UTF-8 bytes of ë, + is a space and %27 a
    // quote. The account read back below shows that it was stored in this form.
    EXPECT_EQ(
        client()
            .postUrlEncoded(insertData, "fbid=9001&name=Zo%C3%AB+%27x%27&userimage=aW1n&referencecode=zoe1")
            .body,
        "1");
    EXPECT_EQ(client().postUrlEncoded(checkUser, "fbid=9001").body, "1");
    EXPECT_TRUE(client()
                    .post(selectUserData, {{"repeatuserid", "9001"}})
                    .body.ends_with("|9001|Zoë 'x'|0|1|aW1n|zoe1|0"));
    // ZZ are not hex digits, so the escape cannot be decoded and the request is refused, not
    // looked up as literal text.
    EXPECT_EQ(client().postUrlEncoded(checkUser, "fbid=%ZZ").status, 400u);
}

// Tests written with TEST_P run only for the parameters their suite is instantiated with, so a
// further fixture class needs a line like this too.
PURRVALE_ALL_BACKENDS(EndpointTest);

// A suite of its own, because the cache time is part of the server's configuration and would upset
// the tests above that expect new items at once.
class CachedCatalogueTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        // Starts from the fixture's configuration, so that the cache time is the only difference.
        auto config = ServiceTest::serverConfig();
        // Far longer than the test takes, so the entry cannot expire between the two requests.
        config.catalogueCacheTime = std::chrono::hours(1);
        return config;
    }
};

TEST_P(CachedCatalogueTest, CatalogueReplyIsReusedWithinTheCacheTime) {
    addItem("Cat Mug", 5);
    // This request fills the cache, so it has to come after the mug and before the hat.
    const auto first = client().get(selectData).body;
    addItem("Cat Hat", 9);
    EXPECT_EQ(client().get(selectData).body, first);
    // Makes sure that the equal replies are the old catalogue, not two that both contain the hat.
    EXPECT_EQ(first.find("Cat Hat"), std::string::npos);
}

PURRVALE_ALL_BACKENDS(CachedCatalogueTest);

} // namespace
} // namespace server::test
