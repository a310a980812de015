/*
 * Drives the operator console over HTTP and checks the effect of each call in its reply, in the
 * store and on the endpoints the game uses. The fixture sets up a console port and a pages folder,
 * then adds the operator through the admin command line. logIn() has to run before call(), which
 * sends the cookie and CSRF token it kept; tests of refused access build their headers by hand and
 * use request(). CSV cells, session lifetimes, login throttling and settings are tested directly,
 * without a server, with times passed in as arguments instead of waited for.
 */
#include "base/base64.h"
#include "base/picture.h"
#include "server/admin/cli.h"
#include "server/admin/export.h"
#include "server/admin/serve_settings.h"
#include "server/console/console_sessions.h"
#include "tests/server/service_fixture.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace server::test {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Json = nlohmann::json;

struct ConsoleReply {
    unsigned status = 0;
    std::string body;
    std::map<std::string, std::string> headers; ///< by lowercase name, the last of each

    // Parses with exceptions off: a body that isn't JSON gives a discarded value, for which
    // contains() is false, so a check fails instead of the parser throwing.
    Json json() const { return Json::parse(body, nullptr, false); }
    // Looks the name up as given, so callers have to pass it in lowercase. A missing header reads
    // as an empty string.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

/// One request on a connection of its own, written as given: method, target (unchecked, so
/// escapes reach the server), headers and body.
ConsoleReply request(std::uint16_t port, http::verb method, std::string_view target, std::string body = {},
                     const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    // The calls below are synchronous, so the context is needed to build the stream but is never
    // run.
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
        // set() replaces a field of the same name, so a caller can override Host. The content type
        // is set afterwards and wins over one passed in.
        req.set(name, value);
    }
    if (!body.empty()) {
        req.set(http::field::content_type, "application/json");
    }
    req.body() = std::move(body);
    // Works out Content-Length from the body, so it has to come after the body is in place.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raised above the parser's default limit because replies can carry whole pictures as Base64.
    parser.body_limit(64 * 1024 * 1024);
    http::read(stream, buffer, parser);
    ConsoleReply reply{parser.get().result_int(), parser.get().body(), {}};
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        // The lambda takes an unsigned char because tolower() is undefined for negative values,
        // which a plain char may hold.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        reply.headers[name] = std::string(field.value());
    }
    return reply;
}

// Runs an admin command in this process against the same store as the server. An empty databaseUrl
// means a store in a data folder, so the matching option is chosen here and tests pass just the
// command itself.
int runAdmin(std::vector<std::string> args, const StoreConfig& config, std::string* out = nullptr) {
    if (config.databaseUrl.empty()) {
        args.insert(args.end(), {"--data-dir", config.dataDir});
    } else {
        args.insert(args.end(), {"--database", config.databaseUrl});
    }
    // The views point into args, so nothing may be added to it from here on.
    std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream o, e;
    const int code = runCli(views, o, e);
    if (out) {
        *out = o.str() + e.str();
    }
    return code;
}

constexpr std::string_view annPassword = "correct horse battery";

/// A server with its console on an ephemeral port, pages from a scratch folder, and the
/// operator "ann".
class ConsoleTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        // Port 0 lets the system pick a free port, so test processes can run side by side; port()
        // asks the server which one it got.
        config.consoleListen = ListenAddress{"127.0.0.1", 0};
        config.consoleRoot = pagesRoot().string();
        return config;
    }

    void SetUp() override {
        // Comes before the base SetUp, so the folder already exists when the server is configured
        // with it.
        std::filesystem::create_directories(pagesRoot());
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only. Without this
        // check the code below would go on with a fixture that isn't ready.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const auto file = scratch().tempDir() / "password";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the command reads it. Logging in later without the line break works, so it isn't
        // part of the password.
        std::ofstream(file) << annPassword << "\n";
        ASSERT_EQ(runAdmin({"operators", "add", "ann", "--password-file", file.string()}, scratch().config()),
                  0);
    }

    void TearDown() override {
        ServiceTest::TearDown();
        // Removed last, so the folder outlasts whatever the base fixture still has to shut down.
        std::filesystem::remove_all(pagesRoot());
    }

    std::filesystem::path pagesRoot() const {
        // The process id keeps parallel runs apart. The name of a parameterized test contains a
        // slash before its parameter, so this path is two levels deep and SetUp needs
        // create_directories. It can be called only while a test is running, as there is no
        // current test otherwise.
        return std::filesystem::temp_directory_path() /
               ("purrvale-console-pages-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::uint16_t port() { return *gameServer().consolePort(); }

    // Returns the reply unchecked and stores nothing, so tests can use it for logins that should
    // fail.
    ConsoleReply login(std::string_view name, std::string_view password) {
        return request(port(), http::verb::post, "/api/login",
                       Json{{"name", name}, {"password", password}}.dump());
    }

    /// Logs ann in; keeps the cookie and CSRF token for call().
    void logIn() {
        const auto reply = login("ann", annPassword);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with an empty cookie and token.
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const auto setCookie = reply.header("set-cookie");
        // Keeps the part before the first semicolon, the name=value pair that a browser would send
        // back; the attributes after it are not part of a Cookie header.
        m_cookie = setCookie.substr(0, setCookie.find(';'));
        m_csrf = reply.json()["csrf"].get<std::string>();
    }

    // A null body sends none at all, which differs from an empty JSON object. Before logIn() both
    // headers go out empty.
    ConsoleReply call(http::verb method, std::string_view target, const Json& body = nullptr) {
        return request(port(), method, target, body.is_null() ? std::string() : body.dump(),
                       {{"Cookie", m_cookie}, {"X-CSRF-Token", m_csrf}});
    }

    /// Ann (1001, ann1) with `coins`, and an order of a 5-coin mug she has paid; its number.
    std::int64_t placedOrder(std::int32_t coins = 5) {
        registerAccount("1001", "Ann", "ann1");
        giveCoins("ann1", coins);
        const auto item = addItem("Cat Mug", 5);
        std::int64_t id = 0;
        // Goes straight to the store rather than through the game's endpoint, because the order's
        // number is needed and is handed back through the last argument. With the default 5 coins
        // the account is left with 0.
        const auto placed = store().placeOrder(
            NewOrder{"1001", "ann1", item, "Cat Mug", 5, Delivery{"Ann", "Paris", "123", "1 Rue"}, ""},
            Actor::client(), &id);
        EXPECT_EQ(placed.value(), Refusal::none);
        return id;
    }

    std::int32_t coinsOfAnn() { return store().findAccount("1001").value()->coins; }

    /// The confirmation the game's orders list shows for Ann's only order.
    std::string wireState() {
        const auto reply = client().post("/LoginData/GetBuyerOrder.php", {{"fbid", "1001"}});
        // at() throws when the list or the field is missing, so the test fails here rather than
        // comparing with an empty value.
        return Json::parse(reply.body).at(0).at("confirmation").get<std::string>();
    }

    std::string m_cookie;
    std::string m_csrf;
};

TEST_P(ConsoleTest, LoginGivesAnHttpOnlyStrictCookieAndACsrfTokenAndLogoutEndsIt) {
    EXPECT_EQ(login("ann", "wrong password").status, 401u);
    // An unknown name gets a message that doesn't say which of the two was wrong, so it gives no
    // hint as to which operators exist.
    EXPECT_EQ(login("nobody", annPassword).json()["error"], "wrong name or password");
    const auto good = login("ann", annPassword);
    ASSERT_EQ(good.status, 200u);
    const auto cookie = good.header("set-cookie");
    EXPECT_TRUE(cookie.starts_with("purrvale_console=")) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "not behind TLS";
    EXPECT_EQ(good.json()["operator"], "ann");
    // The store keeps only the password's Argon2id hash, never the password.
    const auto hash = store().operatorPasswordHash("ann").value();
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->starts_with("$argon2id$"));
    EXPECT_EQ(hash->find(annPassword), std::string::npos);

    // A new login starts another session, and this one's cookie and token are used from here on.
    logIn();
    const auto session = call(http::verb::get, "/api/session");
    EXPECT_EQ(session.status, 200u);
    EXPECT_EQ(session.json()["csrf"], m_csrf);
    EXPECT_EQ(session.header("cache-control"), "no-store");
    EXPECT_EQ(call(http::verb::post, "/api/logout").status, 204u);
    // The same cookie is sent again after the logout, so the session must have ended on the server
    // and not just in the browser.
    EXPECT_EQ(call(http::verb::get, "/api/session").status, 401u);
}

TEST_P(ConsoleTest, WithoutTheCookieOrTheCsrfTokenEveryApiPathIsRefusedBeforeItIsLookedAt) {
    logIn();
    struct Case {
        http::verb method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
    };
    // 401 means there is no live session, 403 that the session is good but the token is missing or
    // wrong. The unknown paths get these too and not 404, which shows that access is checked
    // before the path is looked up.
    const std::vector<Case> cases{
        {http::verb::get, "/api/orders", {}, 401},
        {http::verb::get, "/api/no-such-path", {}, 401},
        {http::verb::get, "/api/orders", {{"Cookie", "purrvale_console=forged"}}, 401},
        {http::verb::post, "/api/no-such-path", {{"Cookie", m_cookie}}, 403},
        {http::verb::post, "/api/orders/1/ship", {{"Cookie", m_cookie}, {"X-CSRF-Token", "wrong"}}, 403},
        {http::verb::delete_, "/api/catalogue/1", {{"Cookie", m_cookie}}, 403},
        {http::verb::patch, "/api/accounts/1001", {{"Cookie", m_cookie}, {"X-CSRF-Token", ""}}, 403},
        // The token of one session is no key to another's cookie.
        {http::verb::post,
         "/api/logout",
         {{"Cookie", "purrvale_console=forged"}, {"X-CSRF-Token", m_csrf}},
         401},
    };
    for (const auto& c : cases) {
        const auto reply = request(port(), c.method, c.target, "{}", c.headers);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_TRUE(reply.json().contains("error")) << c.target;
    }
    // Removing the operator ends the session at its next request.
    ASSERT_EQ(runAdmin({"operators", "remove", "ann"}, scratch().config()), 0);
    // The cookie is unchanged and was valid a moment ago, so the operator's removal alone turns
    // this into a 401.
    EXPECT_EQ(call(http::verb::get, "/api/orders").status, 401u);
}

TEST_P(ConsoleTest, FailedLoginsAreSlowedPerNameAndPerAddress) {
    // The count has to match LoginThrottle::freeFailures: with fewer free failures a 429 would
    // come inside the loop, with more the next login would be let through. The requests after the
    // loop have to arrive while the wait still lasts.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(login("ann", "wrong password").status, 401u);
    }
    const auto slowed = login("ann", annPassword);
    EXPECT_EQ(slowed.status, 429u) << "even the right password waits";
    EXPECT_FALSE(slowed.header("retry-after").empty());
    // The same address trying other names is slowed too.
    EXPECT_EQ(login("bob", "whatever").status, 429u);
}

TEST_P(ConsoleTest, OrderMovesWriteTheirLedgerRowsAndShowOnTheGamesWire) {
    const auto id = placedOrder();
    logIn();
    const auto orders = "/api/orders/" + std::to_string(id);
    // The game sees fewer states than the console: "0" for pending, "1" for both shipped and
    // complete, "2" for cancelled.
    EXPECT_EQ(wireState(), "0");

    const auto shipped = call(http::verb::post, orders + "/ship", {{"tracking", "LP123"}});
    ASSERT_EQ(shipped.status, 200u) << shipped.body;
    EXPECT_EQ(shipped.json()["order"]["state"], "shipped");
    EXPECT_EQ(shipped.json()["order"]["tracking"], "LP123");
    EXPECT_EQ(wireState(), "1");
    // An order that has already been shipped can't be shipped again, so its tracking code isn't
    // overwritten by a second call.
    EXPECT_EQ(call(http::verb::post, orders + "/ship", {{"tracking", "again"}}).status, 409u);

    EXPECT_EQ(call(http::verb::post, orders + "/complete").json()["order"]["state"], "complete");
    EXPECT_EQ(wireState(), "1");
    EXPECT_EQ(call(http::verb::post, orders + "/reopen").json()["order"]["state"], "pending");
    EXPECT_EQ(wireState(), "0");
    EXPECT_EQ(coinsOfAnn(), 0) << "reopening a completed order moves no coins";

    const auto cancelled = call(http::verb::post, orders + "/cancel", {{"reason", "out of mugs"}});
    ASSERT_EQ(cancelled.status, 200u) << cancelled.body;
    EXPECT_EQ(coinsOfAnn(), 5);
    EXPECT_EQ(wireState(), "2");
    const auto detail = call(http::verb::get, orders).json();
    // This refers into detail, which is why the parsed reply is kept in a variable of its own.
    const auto& refund = detail["ledger"].back();
    EXPECT_EQ(refund["kind"], "refund");
    EXPECT_EQ(refund["before"], 0);
    EXPECT_EQ(refund["after"], 5);
    EXPECT_EQ(refund["subject"], id);
    EXPECT_EQ(refund["detail"], "Cat Mug");
    EXPECT_EQ(store().auditLog({}).value().back().detail, "Cat Mug: out of mugs") << "the reason is audited";
    EXPECT_EQ(call(http::verb::post, orders + "/complete").status, 409u);

    // Reopening a cancelled order takes its cost again, and only when the coins cover it.
    giveCoins("ann1", 4);
    // giveCoins() sets the balance rather than adding to it, so Ann has 4 coins against a cost of
    // 5. The refusal must leave both coins and state as they were, as the next two checks confirm.
    EXPECT_EQ(call(http::verb::post, orders + "/reopen").status, 409u);
    EXPECT_EQ(coinsOfAnn(), 4);
    EXPECT_EQ(call(http::verb::get, orders).json()["order"]["state"], "cancelled");
    giveCoins("ann1", 7);
    EXPECT_EQ(call(http::verb::post, orders + "/reopen").status, 200u);
    // 7 - 5 = 2: the cost is taken a second time because the cancellation had paid it back.
    EXPECT_EQ(coinsOfAnn(), 2);
    const auto retaken = store().coinLedger("1001").value().back();
    // Taking the cost again is recorded with the same kind as a first purchase, so the ledger
    // reads order, refund, order for this one order.
    EXPECT_EQ(retaken.kind, "order");
    EXPECT_EQ(retaken.before, 7);
    EXPECT_EQ(retaken.after, 2);

    EXPECT_EQ(call(http::verb::post, "/api/orders/999/ship", {{"tracking", "x"}}).status, 404u);
    const auto audit = store().auditLog({}).value();
    // The newest entry is still the reopening, so the refused call for order 999 left no trace in
    // the audit log.
    EXPECT_EQ(audit.back().actor, "operator ann");
    EXPECT_EQ(audit.back().action, "order pending");
}

TEST_P(ConsoleTest, OrdersAreFilteredSearchedAndExportedWithFormulasNeutralised) {
    registerAccount("1001", "Ann", "ann1");
    registerAccount("1002", "Bob", "bob1");
    giveCoins("ann1", 10);
    giveCoins("bob1", 10);
    const auto mug = addItem("Cat Mug", 5);
    ASSERT_EQ(store()
                  .placeOrder(NewOrder{"1001", "ann1", mug, "Cat Mug", 5,
                                       Delivery{"=HYPERLINK(\"http://x\")", "Paris", "+33", "1 Rue"}, ""},
                              Actor::client())
                  .value(),
              Refusal::none);
    // Bob's order has no delivery details at all, so the search for a town below must cope with
    // missing ones and find Ann's alone.
    ASSERT_EQ(store()
                  .placeOrder(NewOrder{"1002", "bob1", mug, "Cat Mug", 5, std::nullopt, ""}, Actor::client())
                  .value(),
              Refusal::none);
    logIn();
    EXPECT_EQ(call(http::verb::get, "/api/orders").json()["orders"].size(), 2u);
    // The search ignores case and looks into the delivery details: "paris" finds "Paris".
    const auto paris = call(http::verb::get, "/api/orders?q=paris").json()["orders"];
    ASSERT_EQ(paris.size(), 1u);
    EXPECT_EQ(paris[0]["accountName"], "Ann");
    EXPECT_EQ(call(http::verb::get, "/api/orders?account=1002&state=pending").json()["orders"].size(), 1u);
    EXPECT_EQ(call(http::verb::get, "/api/orders?state=shipped").json()["orders"].size(), 0u);
    // An unknown state is an error rather than a filter that matches nothing, so a typing mistake
    // doesn't look like an empty list.
    EXPECT_EQ(call(http::verb::get, "/api/orders?state=lost").status, 400u);

    const auto dashboard = call(http::verb::get, "/api/dashboard").json();
    EXPECT_EQ(dashboard["pendingOrders"], 2);
    // Both orders were placed just now, yet 14 entries are expected: days without orders are
    // listed too, and today comes last.
    ASSERT_EQ(dashboard["ordersPerDay"].size(), 14u);
    EXPECT_EQ(dashboard["ordersPerDay"].back()["day"], utcNow().substr(0, 10));
    EXPECT_EQ(dashboard["ordersPerDay"].back()["orders"], 2);

    const auto csv = call(http::verb::get, "/api/orders.csv");
    EXPECT_EQ(csv.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv.body.starts_with("id,state,")) << csv.body;
    // The name cell shows both steps: a single quote is put before the equals sign, then the
    // double quotes inside are doubled and the whole cell is wrapped in quotes. The phone number
    // +33 needs the first step only and becomes '+33.
    EXPECT_NE(csv.body.find(",\"'=HYPERLINK(\"\"http://x\"\")\",1 Rue,Paris,'+33,"), std::string::npos)
        << csv.body;
}

// The leading quote is added before the CSV quoting, so it ends up inside the double quotes: =a,b
// becomes "'=a,b". What counts is the first character, so a=b stays as it is. A tab or carriage
// return at the start is also written out as a backslash and a letter.
TEST(CsvCell, ACellAFormulaCouldStartWithGetsALeadingQuote) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"=1+1", "'=1+1"},
        {"+33 1", "'+33 1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\\tx"},
        {"\rx", "'\\rx"},
        {"Ann", "Ann"},
        {"a=b", "a=b"},
        {"a,b", "\"a,b\""},
        {"=a,b", "\"'=a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", ""},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(csvCell(text), cell) << text;
    }
}

TEST_P(ConsoleTest, CatalogueItemsAreEditedInPlaceArrangedAndLeftOutOfTheShopWhenOutOfStock) {
    logIn();
    // A large picture is scaled down to the game's picture size and stored as PNG.
    const base::Texture large{1000, 500, std::vector<std::uint8_t>(1000 * 500 * 4, 180)};
    const auto added = call(http::verb::post, "/api/catalogue",
                            {{"title", "Poster"},
                             {"coins", 30},
                             {"price", "9 EUR"},
                             {"picture", base::encodeBase64(base::encodePng(large))}});
    ASSERT_EQ(added.status, 201u) << added.body;
    const auto posterId = added.json()["item"]["id"].get<std::int64_t>();
    const auto stored = base::decodeBase64(added.json()["item"]["picture"].get<std::string>()).value();
    const auto picture = base::decodePicture(stored).value();
    // The longer side is brought down to 128 and the other follows in proportion: 500 * 128 / 1000
    // = 64.
    EXPECT_EQ(picture.width, 128);
    EXPECT_EQ(picture.height, 64);
    EXPECT_EQ(picture.rgba[0], 180);

    const auto mugId = addItem("Cat Mug", 5);
    // Only the title and coins are sent. The number and the price must stay, so an edit changes
    // the fields it names and keeps the rest.
    const auto edited = call(http::verb::put, "/api/catalogue/" + std::to_string(posterId),
                             {{"title", "Big Poster"}, {"coins", 35}});
    ASSERT_EQ(edited.status, 200u) << edited.body;
    EXPECT_EQ(edited.json()["item"]["id"], posterId);
    EXPECT_EQ(edited.json()["item"]["price"], "9 EUR");

    // The poster was added first, so listing the mug before it shows that the order given here
    // decides and not the order of creation.
    const auto arranged = call(http::verb::post, "/api/catalogue/order", {{"ids", {mugId, posterId}}});
    ASSERT_EQ(arranged.status, 200u) << arranged.body;
    // Reads the list through the game's own endpoint each time it is called, so it shows what
    // players would see at that moment.
    const auto shop = [&] {
        std::vector<std::string> titles;
        for (const auto& item : Json::parse(client().get("/LoginData/SelectData.php").body)) {
            titles.push_back(item["title"]);
        }
        return titles;
    };
    EXPECT_EQ(shop(), (std::vector<std::string>{"Cat Mug", "Big Poster"}));
    EXPECT_EQ(call(http::verb::post, "/api/catalogue/order", {{"ids", {999}}}).status, 404u);

    ASSERT_EQ(call(http::verb::put, "/api/catalogue/" + std::to_string(mugId), {{"inStock", false}}).status,
              200u);
    EXPECT_EQ(shop(), (std::vector<std::string>{"Big Poster"}));
    registerAccount("1001", "Ann", "ann1");
    giveCoins("ann1", 50);
    // Ann has 50 coins for a 5-coin mug and names the right title and cost, so stock is the one
    // thing left to refuse her for.
    EXPECT_EQ(
        store()
            .placeOrder(NewOrder{"1001", "ann1", mugId, "Cat Mug", 5, std::nullopt, ""}, Actor::client())
            .value(),
        Refusal::outOfStock);
    EXPECT_EQ(call(http::verb::get, "/api/catalogue").json()["items"].size(), 2u)
        << "the console lists it still";

    // The three bytes are valid Base64 but no picture, so the refusal comes from decoding the
    // image and not the text.
    EXPECT_EQ(call(http::verb::post, "/api/catalogue",
                   {{"title", "No picture"},
                    {"coins", 1},
                    {"price", "1"},
                    {"picture", base::encodeBase64(std::vector<std::uint8_t>{1, 2, 3})}})
                  .status,
              400u);
    EXPECT_EQ(call(http::verb::delete_, "/api/catalogue/" + std::to_string(posterId)).status, 204u);
    // Deleting the same item again finds nothing, which shows that the first call really removed
    // it.
    EXPECT_EQ(call(http::verb::delete_, "/api/catalogue/" + std::to_string(posterId)).status, 404u);
}

TEST_P(ConsoleTest, ABannedAccountIsUnknownToTheGameAndEditsNeedAReason) {
    registerAccount("1001", "Ann", "ann1");
    logIn();
    // Coins alone aren't enough: without a reason the edit is refused, and the reason given next
    // is what the ledger row carries as its detail.
    EXPECT_EQ(call(http::verb::patch, "/api/accounts/1001", {{"coins", 50}}).status, 400u);
    const auto edited =
        call(http::verb::patch, "/api/accounts/1001", {{"coins", 50}, {"reason", "lost coins"}});
    ASSERT_EQ(edited.status, 200u) << edited.body;
    EXPECT_EQ(edited.json()["account"]["coins"], 50);
    EXPECT_EQ(store().coinLedger("1001").value().back().detail, "lost coins");

    ASSERT_EQ(call(http::verb::post, "/api/accounts/1001/ban", {{"reason", "cheating"}})
                  .json()["account"]["banned"],
              true);
    // Compares with the reply for an id that was never registered instead of a fixed text, so the
    // test holds whatever the game is told about strangers. After the unban the two replies must
    // differ again.
    EXPECT_EQ(client().post("/LoginData/checkuser.php", {{"fbid", "1001"}}).body,
              client().post("/LoginData/checkuser.php", {{"fbid", "9999"}}).body);
    EXPECT_EQ(client().post("/LoginData/SelectUserData.php", {{"fbid", "1001"}}).body,
              client().post("/LoginData/SelectUserData.php", {{"fbid", "9999"}}).body);
    EXPECT_EQ(call(http::verb::get, "/api/accounts?q=ann").json()["accounts"][0]["banned"], true);
    ASSERT_EQ(call(http::verb::post, "/api/accounts/1001/unban").status, 200u);
    EXPECT_NE(client().post("/LoginData/checkuser.php", {{"fbid", "1001"}}).body,
              client().post("/LoginData/checkuser.php", {{"fbid", "9999"}}).body);
    EXPECT_EQ(call(http::verb::get, "/api/accounts/9999").status, 404u);
    const auto audit = call(http::verb::get, "/api/audit?account=1001").json()["entries"];
    // Guards the indexes below. Edit, ban and unban make at least three entries, and the console
    // lists the newest first, whereas the store's auditLog() ends with it.
    ASSERT_GE(audit.size(), 3u);
    EXPECT_EQ(audit[0]["action"], "account unban");
    EXPECT_EQ(audit[1]["detail"], "cheating");
}

TEST_P(ConsoleTest, AccountsTheEarnCheckHoldsAreListedWithTheirEvidenceAndRejectedOrCleared) {
    registerAccount("1001", "Ann", "ann1");
    const auto item = addItem("Cat Mug", 5);
    // With EarnCheck::hold the report is taken and the account marked, and the finding says why.
    // The order that follows is still accepted, so a held account notices nothing when it buys.
    ASSERT_TRUE(store().reportProgress({"ann1", 5000, 1, EarnCheck::hold}, Actor::client()).value().finding);
    std::int64_t id = 0;
    ASSERT_EQ(
        store()
            .placeOrder(NewOrder{"1001", "ann1", item, "Cat Mug", 5, std::nullopt, ""}, Actor::client(), &id)
            .value(),
        Refusal::none);
    logIn();
    const auto listed = call(http::verb::get, "/api/review").json()["accounts"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["account"], "1001");
    EXPECT_EQ(listed[0]["name"], "Ann");
    EXPECT_EQ(listed[0]["heldOrders"], 1);
    EXPECT_NE(listed[0]["evidence"].get<std::string>().find("5000"), std::string::npos) << listed[0];
    EXPECT_EQ(call(http::verb::get, "/api/orders/" + std::to_string(id)).json()["review"]["account"], "1001");
    EXPECT_EQ(call(http::verb::get, "/api/accounts/1001").json()["account"]["heldForReview"], true);

    // Sends an empty object rather than null, because call() would turn null into no body at all
    // and the missing reason would not be what is tested.
    EXPECT_EQ(call(http::verb::post, "/api/review/1001/reject", Json::object()).status, 400u)
        << "a reason is needed";
    const auto rejected = call(http::verb::post, "/api/review/1001/reject", {{"reason", "no such play"}});
    ASSERT_EQ(rejected.status, 200u) << rejected.body;
    // Of the 5000 coins reported, 5 are left, as much as the cancelled order had cost.
    EXPECT_EQ(rejected.json()["coins"], 5);
    EXPECT_EQ(call(http::verb::get, "/api/orders/" + std::to_string(id)).json()["order"]["state"],
              "cancelled");
    // Rejecting doesn't take the mark off by itself: the account can still be cleared once after
    // it, and a second clearing finds no mark.
    EXPECT_EQ(call(http::verb::post, "/api/review/1001/clear").status, 200u);
    EXPECT_EQ(call(http::verb::get, "/api/review").json()["accounts"].size(), 0u);
    EXPECT_EQ(call(http::verb::post, "/api/review/1001/clear").status, 409u) << "no mark left";
}

// The state changes before the coins move, so two operators reopening one cancelled order at
// once take its cost once.
TEST_P(ConsoleTest, ConcurrentReopensOfACancelledOrderTakeItsCostOnce) {
    const auto id = placedOrder();
    ASSERT_EQ(store().moveOrder(id, OrderMove::cancel, "", Actor::admin()).value(), Refusal::none);
    // 20 coins would pay for all four reopenings, so a lack of coins can't be what stops the other
    // three.
    giveCoins("ann1", 20);
    std::vector<Refusal> outcomes(4);
    std::vector<std::thread> threads;
    for (auto& outcome : outcomes) {
        // outcome refers to an element of the vector, so capturing it by reference stays valid
        // after the loop moves on, and each thread writes its own element.
        threads.emplace_back(
            [&] { outcome = store().moveOrder(id, OrderMove::reopen, "", Actor::admin()).value(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Refusal::none), 1);
    // 20 - 5 = 15. A second charge would leave 10.
    EXPECT_EQ(coinsOfAnn(), 15);
}

PURRVALE_ALL_BACKENDS(ConsoleTest);

/// The static pages need no store: they run on SQLite only.
class ConsolePagesTest : public ConsoleTest {};

TEST_P(ConsolePagesTest, PagesAreServedWithTheirTypesAndNothingOutsideTheFolder) {
    // The files are written after SetUp, when the server is already running, so pages must be read
    // from the folder on request and not loaded at the start.
    std::ofstream(pagesRoot() / "index.html") << "<!doctype html><title>console</title>";
    std::filesystem::create_directories(pagesRoot() / "assets");
    std::ofstream(pagesRoot() / "assets" / "app.js") << "console.log(1)";
    std::ofstream(pagesRoot() / "assets" / "app.css") << "body{}";
    const auto secret = scratch().tempDir() / "secret.txt";
    std::ofstream(secret) << "secret";
    // The link lies inside the folder but its target lies outside, so checking the path's text
    // alone would let it through.
    std::filesystem::create_symlink(secret, pagesRoot() / "assets" / "link.txt");
    struct Case {
        std::string target;
        unsigned status;
        std::string type;
    };
    // /orders has no file behind it and gets the index page, so a console view can be opened by
    // its address. A missing file under assets is a plain 404 instead. The last entries try to
    // climb out with dots, encoded slashes and backslashes.
    const std::vector<Case> cases{
        {"/", 200, "text/html; charset=utf-8"},
        {"/orders", 200, "text/html; charset=utf-8"},
        {"/assets/app.js", 200, "text/javascript; charset=utf-8"},
        {"/assets/app.css", 200, "text/css; charset=utf-8"},
        {"/assets/missing.js", 404, ""},
        {"/assets/link.txt", 404, ""},
        {"/../secret.txt", 404, ""},
        {"/assets/..%2f..%2fsecret.txt", 404, ""},
        {"/assets\\..\\index.html", 404, ""},
    };
    for (const auto& c : cases) {
        const auto reply = request(port(), http::verb::get, c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // Also checked for the 404 replies, so they must not repeat the requested path, which in
        // some cases contains this word.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.target;
        if (!c.type.empty()) {
            EXPECT_EQ(reply.header("content-type"), c.type) << c.target;
        }
        // Expected on refusals as well as on pages, which is why these checks don't depend on the
        // status.
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << c.target;
        EXPECT_NE(reply.header("content-security-policy").find("script-src 'self'"), std::string::npos);
    }
    EXPECT_EQ(request(port(), http::verb::post, "/", "{}").status, 405u);

    // The folder disappears while the server is running. The reply has to name the option that
    // sets it, so an operator knows what to correct. TearDown can cope, as removing a missing
    // folder is no error.
    std::filesystem::remove_all(pagesRoot());
    const auto missing = request(port(), http::verb::get, "/");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_NE(missing.body.find("--console-root"), std::string::npos);
    // The game's port knows nothing of the console, nor the console's of the game.
    EXPECT_EQ(client().get("/api/session").status, 404u);
    EXPECT_EQ(request(port(), http::verb::get, "/LoginData/SelectData.php").status, 404u);
}

// The derived class adds nothing but a suite name of its own, which lets it have other parameters
// than ConsoleTest. The tests inherited from ConsoleTest are not repeated here, since GoogleTest
// ties them to the suite they were written for.
INSTANTIATE_TEST_SUITE_P(Sqlite, ConsolePagesTest, ::testing::Values(Backend::sqlite), backendName);

} // namespace
} // namespace server::test

namespace server::test {
namespace {

TEST(ConsoleSessions, ASessionEndsAfterItsIdleOrItsAbsoluteLifetime) {
    using namespace std::chrono_literals;
    // The first value is the idle limit, the second the absolute one.
    ConsoleSessions sessions({30min, 2h});
    const ConsoleSessions::Clock::time_point start{};
    const auto ann = sessions.start("ann", start);
    EXPECT_NE(ann.token, ann.session.csrf);
    EXPECT_TRUE(sessions.find(ann.token, start + 29min));
    EXPECT_TRUE(sessions.find(ann.token, start + 58min)) << "each request keeps it alive";
    EXPECT_TRUE(sessions.find(ann.token, start + 87min));
    // The last use was at 87 minutes, so this is 31 minutes and a second later and beyond the 30
    // allowed. The three finds before it came 29 minutes apart, and each moved the limit on.
    EXPECT_FALSE(sessions.find(ann.token, start + 118min + 1s)) << "idle too long";
    const auto bob = sessions.start("bob", start);
    // Used at 20, 40, 60, 80 and 100 minutes, so at two hours and a second the session has been
    // idle for just over 20. The idle limit can't be what ends it.
    for (auto at = 20min; at < 2h; at += 20min) {
        ASSERT_TRUE(sessions.find(bob.token, start + at));
    }
    EXPECT_FALSE(sessions.find(bob.token, start + 2h + 1s)) << "past its absolute lifetime";
    EXPECT_FALSE(sessions.find("", start));
}

TEST(LoginThrottle, EachFailureBeyondTheFreeOnesDoublesTheWaitAndAGoodLoginForgetsTheName) {
    using namespace std::chrono_literals;
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start{};
    for (int i = 0; i < LoginThrottle::freeFailures; ++i) {
        ASSERT_FALSE(throttle.waitFor("ann", "10.0.0.1", start));
        throttle.failed("ann", "10.0.0.1", start);
    }
    EXPECT_EQ(throttle.waitFor("ann", "10.0.0.9", start), 1s) << "by name, from any address";
    EXPECT_EQ(throttle.waitFor("bob", "10.0.0.1", start), 1s) << "by address, for any name";
    EXPECT_FALSE(throttle.waitFor("bob", "10.0.0.9", start));
    EXPECT_FALSE(throttle.waitFor("ann", "10.0.0.9", start + 1s));
    throttle.failed("ann", "10.0.0.9", start + 1s);
    EXPECT_EQ(throttle.waitFor("ann", "10.0.0.9", start + 1s), 2s);
    throttle.succeeded("ann");
    EXPECT_FALSE(throttle.waitFor("ann", "10.0.0.9", start + 1s));
    EXPECT_TRUE(throttle.waitFor("ann", "10.0.0.1", start + 500ms)) << "the address's failures stay";
}

TEST(ConsoleSettings, TheConsoleNeverSharesAPortAndTheWebhookNeedsALongSecret) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("purrvale-console-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "short") << "too short\n";
    // Exactly 32 characters before the line break, the shortest length that isn't refused as too
    // short.
    std::ofstream(dir / "long") << std::string(32, 'k') << "\n";
    const std::vector<std::pair<ServeSettingValues, std::string>> cases{
        {{{"listen", {"127.0.0.1:8080"}}, {"console-listen", {"127.0.0.1:8080"}}},
         "--console-listen must not be"},
        {{{"listen", {"0.0.0.0:8080"}}, {"console-listen", {"127.0.0.1:8080"}}},
         "--console-listen must not be"},
        {{{"metrics-listen", {"127.0.0.1:9090"}}, {"console-listen", {"127.0.0.1:9090"}}},
         "--metrics-listen"},
        {{{"console-listen", {"127.0.0.1:8081"}}}, ""},
        {{{"order-webhook", {"http://127.0.0.1:9/x"}}}, "needs --order-webhook-secret-file"},
        {{{"order-webhook", {"ftp://x"}}}, "http:// or https://"},
        {{{"order-webhook-secret-file", {(dir / "short").string()}}}, "shorter than 32 bytes"},
        {{{"order-webhook-secret-file", {(dir / "missing").string()}}}, "cannot read"},
        {{{"order-webhook", {"http://127.0.0.1:9/x"}},
          {"order-webhook-secret-file", {(dir / "long").string()}}},
         ""},
    };
    for (const auto& [values, problem] : cases) {
        // A fresh config for each case, so that settings applied by one can't affect the next.
        ServerConfig config;
        const auto found = applyServeSettings(values, config);
        if (problem.empty()) {
            // The message is evaluated only if the check fails, and then found holds a value, so
            // reading it here is valid.
            EXPECT_EQ(found, std::nullopt) << *found;
        } else {
            ASSERT_TRUE(found) << problem;
            EXPECT_NE(found->find(problem), std::string::npos) << *found;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace server::test
