/*
 * Answers the game's HTTP calls from a fixed table of paths. The table row found for a path goes
 * to answer, which first holds the form to the session's account when there is one and then runs
 * the row's handler. Handlers share one course: read all fields, reject a form that lacks one,
 * check the texts, call m_store and turn its outcome into a reply. Missing fields get 400, storage
 * errors 503 or 500, and many rule refusals a plain "0" with status 200. The catalogue reply is
 * kept between calls under a mutex.
 */
#include "server/service/game_service.h"

#include "base/log.h"
#include "server/service/text_rules.h"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

namespace server {

namespace {

using Json = nlohmann::ordered_json;

/// Reads the named fields of a form; any missing one makes the request malformed.
class Fields {
public:
    // Holds a reference, so the form must outlive this object and the views read through it.
    explicit Fields(const Form& form) : m_form(form) {}

    // A missing field reads as empty and the first missing name is remembered, which lets a
    // handler read everything before it tests once. A field that is present but empty does not
    // count as missing.
    std::string_view operator[](std::string_view name) {
        const auto* value = m_form.find(name);
        if (!value) {
            if (m_missing.empty()) {
                m_missing = name;
            }
            return {};
        }
        return *value;
    }

    // Knows only of fields already read, so it belongs after the last read and before any value is
    // used.
    std::optional<Reply> malformed() const {
        if (m_missing.empty()) {
            return std::nullopt;
        }
        return Reply{400, "missing form field " + m_missing + "\n"};
    }

private:
    const Form& m_form;
    std::string m_missing;
};

// Gives the first failed check in argument order. All checks in the list are evaluated before the
// call, so none may rely on an earlier one having passed.
std::optional<std::string> firstOf(std::initializer_list<std::optional<std::string>> checks) {
    for (const auto& check : checks) {
        if (check) {
            return check;
        }
    }
    return std::nullopt;
}

// A "0" is still status 200: the client has to read the body to tell a refusal from success.
Reply flag(bool accepted) {
    return Reply{200, accepted ? "1" : "0"};
}

// The reason goes to the log only; the client sees a bare "0".
Reply refuse(std::string_view endpoint, std::string_view reason) {
    base::Log::write(std::string(endpoint) + " refused: " + std::string(reason));
    return flag(false);
}

// The store's own message goes to the log, while the client gets just the general text of
// storageFailure. The limiter is static because one made per call would remember no earlier
// failure.
Reply storageFailed(std::string_view endpoint, const base::Error& error) {
    // A store that fails every call (a full disk, a database down) would flood the log.
    static base::RateLimitedLog failures(std::chrono::seconds(5));
    const std::string line = std::string(endpoint) + " failed: " + error.message;
    failures.write(line, line, base::Severity::error);
    return storageFailure(error);
}

Reply sessionRequired() {
    return Reply{401, "session required\n"};
}

/// "1" for a write that took place, else "0" with the rule's log line; 401 for a session's
/// write of another account.
Reply verdict(std::string_view endpoint, const base::Result<Refusal>& outcome) {
    if (!outcome) {
        return storageFailed(endpoint, outcome.error());
    }
    // Tested ahead of the other refusals, which would otherwise turn it into a 200 with "0".
    if (*outcome == Refusal::otherAccount) {
        base::Log::write(std::string(endpoint) + " refused: " + std::string(describe(*outcome)));
        return sessionRequired();
    }
    if (*outcome != Refusal::none) {
        return refuse(endpoint, describe(*outcome));
    }
    return flag(true);
}

Reply jsonReply(const Json& array) {
    // Stored texts are checked UTF-8; replacing keeps a hand-edited database from throwing.
    return Reply{200, array.dump(-1, ' ', false, Json::error_handler_t::replace), true};
}

/// An order that cannot be carried out (an item that is not the catalogue's, a delivery that does
/// not say where it goes) is answered with an error status, so a client that takes any plain reply
/// as a placed order cannot spend coins on it.
Reply refuseOrder(std::string_view endpoint, std::string_view reason) {
    base::Log::write(std::string(endpoint) + " refused: " + std::string(reason));
    return Reply{409, "0"};
}

// Like the other rules here, returns nothing when the text passes and the log or reply text when
// it does not.
std::optional<std::string> requiredRule(std::string_view field, std::string_view text) {
    if (!text.empty()) {
        return std::nullopt;
    }
    return std::string(field) + " is empty";
}

// placeOrder dereferences parseWholeNumber on the same text without a test, which holds only
// because this rule ran first.
std::optional<std::string> numberRule(std::string_view field, std::string_view text) {
    if (parseWholeNumber(text)) {
        return std::nullopt;
    }
    return std::string(field) + " is not a whole number";
}

/// For a progress report, whose numbers are checked rather than refused when they do not fit.
std::optional<std::string> decimalRule(std::string_view field, std::string_view text) {
    // The parser must be the one updateData uses later, since its result is dereferenced there
    // unchecked.
    if (parseDecimal(text)) {
        return std::nullopt;
    }
    return std::string(field) + " is not a whole number";
}

} // namespace

// A temporary error gets 503, which invites a retry; any other gets 500. Nothing is logged here,
// storageFailed does that for the handlers.
Reply storageFailure(const base::Error& error) {
    return error.temporary ? Reply{503, "storage cannot take writes now, try again later\n"}
                           : Reply{500, "internal error\n"};
}

// Matches the path exactly, escapes included: the GetFriend row is found by "%20", not by a
// decoded space. The row's HTTP method is not compared here. The pointer stays valid for the life
// of the program, and an unknown path gives null.
const GameService::Endpoint* GameService::find(std::string_view path) {
    // The count has to grow with the table. Too small does not compile; too large leaves blank
    // rows whose empty path would match an empty request path.
    static const std::array<Endpoint, 11> endpoints{{
        {"/LoginData/checkuser.php", HttpMethod::post, "checkuser", StoreAccess::read,
         &GameService::checkUser, AccountBy::id, "fbid"},
        {"/LoginData/InsertData.php", HttpMethod::post, "InsertData", StoreAccess::write,
         &GameService::insertData, AccountBy::id, "fbid", "referencecode"},
        {"/LoginData/SelectUserData.php", HttpMethod::post, "SelectUserData", StoreAccess::read,
         &GameService::selectUserData, AccountBy::id, "repeatuserid"},
        {"/LoginData/UpdateData.php", HttpMethod::post, "UpdateData", StoreAccess::write,
         &GameService::updateData, AccountBy::code, "referencecode", "referencecode"},
        {"/LoginData/referencebind.php", HttpMethod::post, "referencebind", StoreAccess::write,
         &GameService::referenceBind, AccountBy::code, "userreference", "userreference"},
        {"/LoginData/SelectData.php", HttpMethod::get, "SelectData", StoreAccess::read,
         &GameService::selectData, AccountBy::none, ""},
        {"/LoginData/GetBuyerOrder.php", HttpMethod::post, "GetBuyerOrder", StoreAccess::read,
         &GameService::getBuyerOrder, AccountBy::id, "fbid"},
        {"/LoginData/InsertBuyerOrder.php", HttpMethod::post, "InsertBuyerOrder", StoreAccess::write,
         &GameService::insertBuyerOrder, AccountBy::id, "buyerfbid", "buyerreferencecode"},
        {"/LoginData/InsertBuyerOrderOnlineDelivery.php", HttpMethod::post, "InsertBuyerOrderOnlineDelivery",
         StoreAccess::write, &GameService::insertBuyerOrderOnlineDelivery, AccountBy::id, "buyerfbid",
         "buyerreferencecode"},
        {"/LoginData/SelectNewURLs.php", HttpMethod::get, "SelectNewURLs", StoreAccess::read,
         &GameService::selectNewUrls, AccountBy::none, ""},
        {"/Purrvale%20DataBase%20Manager/GetFriend.php", HttpMethod::post, "GetFriend", StoreAccess::read,
         &GameService::getFriend, AccountBy::code, "referenceid"},
    }};
    for (const auto& endpoint : endpoints) {
        if (endpoint.path == path) {
            return &endpoint;
        }
    }
    return nullptr;
}

// Without a session the handler runs as the plain client and no account is compared. With one, the
// form must name the session's own account or the handler is never reached, and the actor passed
// on carries that account so the store can hold writes to it.
Reply GameService::answer(const Endpoint& endpoint, const Form& form,
                          const std::optional<std::string>& sessionAccount, std::string_view orderKey) {
    if (!sessionAccount) {
        return (this->*endpoint.answer)({endpoint, form, Actor::client(), orderKey});
    }
    auto own = names(endpoint, form, *sessionAccount);
    if (!own) {
        return storageFailed(endpoint.name, own.error());
    }
    if (!*own) {
        base::Log::write(std::string(endpoint.name) +
                         " refused: " + std::string(describe(Refusal::otherAccount)));
        return sessionRequired();
    }
    return (this->*endpoint.answer)(
        {endpoint, form, Actor{"session " + *sessionAccount, *sessionAccount}, orderKey});
}

// True lets the request go on. An id is compared directly, so fbid "7" passes only for account
// "7". A code says nothing about its owner by itself: for a read such as GetFriend the store is
// asked, and for a write such as UpdateData the question is left to the write.
base::Result<bool> GameService::names(const Endpoint& endpoint, const Form& form,
                                      const std::string& account) {
    const auto* named = endpoint.accountBy == AccountBy::none ? nullptr : form.find(endpoint.accountField);
    if (!named) {
        return true; // names no account: nothing to hold the session to (a missing field gets 400)
    }
    if (endpoint.accountBy == AccountBy::id) {
        return *named == account;
    }
    if (endpoint.access == StoreAccess::write) {
        return true; // the write's own statement holds it to the session's account (otherAccount)
    }
    return m_store.accountHasCode(account, *named);
}

// Here "1" and "0" mean that the account exists or does not, so faults in the request need a
// status of their own.
Reply GameService::checkUser(const Call& call) {
    Fields fields(call.form);
    const auto field = call.endpoint.accountField;
    const auto accountId = fields[field];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    // "0" would tell the game "new account" and send it into a registration that must fail.
    if (auto refused = checkText(field, accountId, limits::accountId)) {
        return Reply{400, *refused + "\n"};
    }
    if (accountId.empty()) {
        return Reply{400, std::string(field) + " is empty\n"};
    }
    auto exists = m_store.accountExists(accountId);
    if (!exists) {
        return storageFailed("checkuser", exists.error());
    }
    return flag(*exists);
}

Reply GameService::insertData(const Call& call) {
    constexpr std::string_view endpoint = "InsertData";
    Fields fields(call.form);
    const auto field = call.endpoint.accountField;
    // The views are copied into strings because the account record owns its texts.
    NewAccount account{std::string(fields[field]), std::string(fields["name"]),
                       std::string(fields["userimage"]), std::string(fields["referencecode"])};
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    // These texts come back in selectUserData's reply, where fields are told apart only by "|"; a
    // stray one inside a name would shift all that follow.
    if (auto refused = firstOf({
            checkReplyField(field, account.accountId, limits::accountId),
            checkReplyField("name", account.name, limits::name),
            checkReplyField("userimage", account.image, limits::picture),
            checkReplyField("referencecode", account.referenceCode, limits::referenceCode),
        })) {
        return refuse(endpoint, *refused);
    }
    if (account.accountId.empty()) {
        return refuse(endpoint, std::string(field) + " is empty");
    }
    // "0" stands for "no code bound" in the account record, so no account may own it.
    if (account.referenceCode.empty() || account.referenceCode == "0") {
        return refuse(endpoint, "referencecode is empty or \"0\"");
    }
    return verdict(endpoint, m_store.registerAccount(account));
}

Reply GameService::selectUserData(const Call& call) {
    constexpr std::string_view endpoint = "SelectUserData";
    Fields fields(call.form);
    const auto field = call.endpoint.accountField;
    const auto accountId = fields[field];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    if (auto refused = checkText(field, accountId, limits::accountId)) {
        return refuse(endpoint, *refused);
    }
    auto found = m_store.findAccount(accountId);
    if (!found) {
        return storageFailed(endpoint, found.error());
    }
    // The outer result says whether the store could answer, the inner optional whether the account
    // exists. An unknown account is a refusal, not an error.
    if (!*found) {
        return refuse(endpoint, describe(Refusal::unknownAccount));
    }
    const Account& a = **found;
    // Eight fields by position, for example "7|u1|n|120|3|pic|AB|0": row id, account, name, coins,
    // level, image, own code, bound code. A client splitting on "|" depends on this order and
    // count.
    return Reply{200, std::to_string(a.rowId) + "|" + a.accountId + "|" + a.name + "|" +
                          std::to_string(a.coins) + "|" + std::to_string(a.level) + "|" + a.image + "|" +
                          a.referenceCode + "|" + a.boundCode};
}

Reply GameService::updateData(const Call& call) {
    constexpr std::string_view endpoint = "UpdateData";
    Fields fields(call.form);
    const auto code = fields["referencecode"];
    const auto coins = fields["updatecoins"];
    const auto level = fields["updatelevel"];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    if (auto refused = firstOf({checkText("referencecode", code, limits::referenceCode),
                                decimalRule("updatecoins", coins), decimalRule("updatelevel", level)})) {
        return refuse(endpoint, *refused);
    }
    // Both numbers passed decimalRule above, so the dereferences hold. The store gets the earn
    // check mode as well, and can return a finding beside its refusal.
    const auto reported =
        m_store.reportProgress({code, *parseDecimal(coins), *parseDecimal(level), m_earnCheck}, call.by);
    // Logged before the verdict so that a finding is recorded whatever the refusal says. The test
    // of reported comes first because a failed call has no finding to look at.
    if (reported && reported->finding) {
        // Numbers only: the evidence names no account.
        m_findingsLog.write("finding",
                            std::string(endpoint) +
                                (m_earnCheck == EarnCheck::hold
                                     ? ": account marked for review, its orders held: "
                                     : ": a report play could not have paid (not held): ") +
                                *reported->finding,
                            base::Severity::warning);
    }
    if (!reported) {
        return storageFailed(endpoint, reported.error());
    }
    return verdict(endpoint, reported->refusal);
}

Reply GameService::referenceBind(const Call& call) {
    constexpr std::string_view endpoint = "referencebind";
    Fields fields(call.form);
    const auto friendCode = fields["referencebind"];
    const auto ownCode = fields["userreference"];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    if (auto refused = firstOf({checkText("referencebind", friendCode, limits::referenceCode),
                                checkText("userreference", ownCode, limits::referenceCode)})) {
        return refuse(endpoint, *refused);
    }
    // Own code first, friend's second. Both are views of the same type, so swapping them would
    // compile and bind the wrong way round.
    return verdict(endpoint, m_store.bindReferral(ownCode, friendCode, call.by));
}

// Serves the kept reply while it is younger than m_catalogueCacheTime. The lock covers only the
// look and the swap, never the build, so a slow store does not block readers of a fresh copy.
// Requests that miss together may each build one, and the last to finish is kept.
Reply GameService::selectData(const Call&) {
    // Taken before the store is read, so the age of the copy includes the time spent building it.
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<const std::string> cached;
    {
        std::lock_guard lock(m_catalogueMutex);
        if (now - m_catalogueBuilt < m_catalogueCacheTime) {
            cached = m_catalogueReply;
        }
    }
    // Empty when the copy is too old or none was built yet; both lead to a build.
    if (cached) {
        return Reply{200, {}, true, std::move(cached)};
    }
    Reply reply = buildCatalogueReply();
    // A failure is returned but not kept, so the next request asks the store again.
    if (reply.status != 200) {
        return reply;
    }
    // Shared and constant from here on: a reply still being sent keeps its text alive after a
    // newer one replaces it.
    auto built = std::make_shared<const std::string>(std::move(reply.body));
    {
        std::lock_guard lock(m_catalogueMutex);
        m_catalogueReply = built;
        m_catalogueBuilt = now;
    }
    return Reply{200, {}, true, std::move(built)};
}

// Items out of stock are left out. Ids and coins are sent as strings, and the keys keep the order
// in which they are added.
Reply GameService::buildCatalogueReply() {
    auto items = m_store.catalogue();
    if (!items) {
        return storageFailed("SelectData", items.error());
    }
    // Made an array explicitly, since an untouched Json value would be written as null and not as
    // [] when nothing is in stock.
    Json array = Json::array();
    for (const auto& item : *items) {
        if (!item.inStock) {
            continue;
        }
        Json entry{{"id", std::to_string(item.id)}};
        // An item without a picture has no images key at all, rather than an empty one.
        if (item.picture) {
            entry["images"] = *item.picture;
        }
        entry["title"] = item.title;
        entry["coins"] = std::to_string(item.coins);
        entry["price"] = item.price;
        array.push_back(std::move(entry));
    }
    return jsonReply(array);
}

namespace {

/// The state the game's orders list knows: it shows pending (0) and complete (1) and no other
/// state, so a held order reads as pending, a shipped one as complete and a cancelled one as a
/// state it does not show.
int wireState(OrderState state) {
    // No default label, so a compiler that warns about switches can point out a new state left
    // without a case. The return after it covers values outside the enum.
    switch (state) {
    case OrderState::review:
    case OrderState::pending:
        return 0;
    case OrderState::shipped:
    case OrderState::complete:
        return 1;
    case OrderState::cancelled:
        return 2;
    }
    return 0;
}

} // namespace

// Sends the item id and wire state of each order as strings: a shipped order for item 12 becomes
// buyitemid "12" with confirmation "1". A buyer without orders gets an empty array.
Reply GameService::getBuyerOrder(const Call& call) {
    constexpr std::string_view endpoint = "GetBuyerOrder";
    Fields fields(call.form);
    const auto field = call.endpoint.accountField;
    const auto accountId = fields[field];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    if (auto refused = checkText(field, accountId, limits::accountId)) {
        return refuse(endpoint, *refused);
    }
    auto orders = m_store.ordersOfBuyer(accountId);
    if (!orders) {
        return storageFailed(endpoint, orders.error());
    }
    Json array = Json::array();
    for (const auto& order : *orders) {
        array.push_back({{"buyitemid", std::to_string(order.itemId)},
                         {"confirmation", std::to_string(wireState(order.state))}});
    }
    return jsonReply(array);
}

Reply GameService::insertBuyerOrder(const Call& call) {
    return placeOrder(call, false);
}

Reply GameService::insertBuyerOrderOnlineDelivery(const Call& call) {
    return placeOrder(call, true);
}

// Both order endpoints end here. The checks run from request to buyer to item to delivery, and
// their order decides the answer when several fail: a missing field gives 400, a bad buyer text
// "0" with 200, a bad item number 409.
Reply GameService::placeOrder(const Call& call, bool withDelivery) {
    const auto endpoint = call.endpoint.name;
    const auto field = call.endpoint.accountField;
    Fields fields(call.form);
    // The two zeros hold the places of item id and cost, which are filled in only after their
    // texts have passed numberRule.
    NewOrder order{std::string(fields[field]),
                   std::string(fields["buyerreferencecode"]),
                   0,
                   std::string(fields["buyitemtitle"]),
                   0,
                   std::nullopt,
                   std::string(call.orderKey)};
    const auto itemId = fields["buyitemid"];
    const auto itemCost = fields["itemcost"];
    // Read only for the delivery endpoint, so a plain order is not malformed for lacking an
    // address. It must stay ahead of the malformed test, which would otherwise miss these four.
    if (withDelivery) {
        order.delivery = Delivery{std::string(fields["UserName"]), std::string(fields["UserCity"]),
                                  std::string(fields["UserPhone"]), std::string(fields["UserAddress"])};
    }
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    // A bad key is a fault of the request, not of the order, and so gets 400 with the reason.
    if (auto bad = checkText("Idempotency-Key", order.key, limits::orderKey)) {
        return Reply{400, *bad + "\n"};
    }
    if (auto refused = firstOf({
            checkText(field, order.buyerAccountId, limits::accountId),
            checkText("buyerreferencecode", order.buyerReferenceCode, limits::referenceCode),
        })) {
        return refuse(endpoint, *refused);
    }
    if (auto refused = firstOf({
            numberRule("buyitemid", itemId),
            checkText("buyitemtitle", order.itemTitle, limits::itemTitle),
            numberRule("itemcost", itemCost),
        })) {
        return refuseOrder(endpoint, *refused);
    }
    if (order.delivery) {
        const Delivery& d = *order.delivery;
        if (auto refused = firstOf({
                checkText("UserName", d.name, limits::deliveryName),
                checkText("UserCity", d.city, limits::deliveryCity),
                checkText("UserPhone", d.phone, limits::deliveryPhone),
                checkText("UserAddress", d.address, limits::deliveryAddress),
            })) {
            return refuse(endpoint, *refused);
        }
        // Nothing can be sent without these; the city may be part of the address.
        if (auto missing = firstOf({requiredRule("UserName", d.name), requiredRule("UserPhone", d.phone),
                                    requiredRule("UserAddress", d.address)})) {
            return refuseOrder(endpoint, *missing);
        }
    }
    // numberRule has accepted both texts, so neither result is empty.
    order.itemId = *parseWholeNumber(itemId);
    order.itemCost = *parseWholeNumber(itemCost);
    // Zero means that the store reported no placed order.
    std::int64_t placedId = 0;
    const auto placed = m_store.placeOrder(order, call.by, &placedId);
    // These four concern the item, its price or the balance, and take the 409 route so that the
    // reply cannot pass for a placed order. Other refusals go on to verdict, where otherAccount
    // becomes 401.
    if (placed && (*placed == Refusal::unknownItem || *placed == Refusal::itemMismatch ||
                   *placed == Refusal::shortBalance || *placed == Refusal::outOfStock)) {
        return refuseOrder(endpoint, describe(*placed));
    }
    // Runs on the request's own thread before the reply is returned, so a slow callback delays the
    // answer. It is optional, and an order without a reported id does not trigger it.
    if (placedId != 0 && m_orderPlaced) {
        m_orderPlaced(placedId);
    }
    return verdict(endpoint, placed);
}

Reply GameService::selectNewUrls(const Call&) {
    auto links = m_store.links();
    if (!links) {
        return storageFailed("SelectNewURLs", links.error());
    }
    // Four values told apart by position alone: version, contact, app id, ad unit.
    return Reply{200, links->version + "|" + links->contact + "|" + links->appId + "|" + links->adUnit};
}

// Lists the accounts the store returns for a code, with name, image and coins but no account id.
// With a session, names has already asked the store whether the code belongs to that account.
Reply GameService::getFriend(const Call& call) {
    constexpr std::string_view endpoint = "GetFriend";
    Fields fields(call.form);
    const auto code = fields["referenceid"];
    if (auto malformed = fields.malformed()) {
        return *malformed;
    }
    if (auto refused = checkText("referenceid", code, limits::referenceCode)) {
        return refuse(endpoint, *refused);
    }
    auto friends = m_store.friendsOf(code);
    if (!friends) {
        return storageFailed(endpoint, friends.error());
    }
    Json array = Json::array();
    for (const auto& account : *friends) {
        array.push_back(
            {{"username", account.name}, {"image", account.image}, {"coins", std::to_string(account.coins)}});
    }
    return jsonReply(array);
}

} // namespace server
