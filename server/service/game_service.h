#pragma once

#include "base/log.h"
#include "server/http/form.h"
#include "server/store/store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class HttpMethod { get, post };

/// How a call names the one account it reads or changes, if it names one.
enum class AccountBy { none, id, code };

/// One header field of a reply.
struct ReplyHeader {
    std::string_view name;
    std::string value;
};

/// What an endpoint answers: the game compares `body` as exact text.
struct Reply {
    /// 200; 400 for a malformed request; 409 for an order of an item not in the catalogue; 500
    /// when storage failed, 503 when it failed for a while (full disk, read-only)
    unsigned status = 200;
    std::string body;
    bool json = false;
    /// When set, the body instead of `body`: bytes shared with a cache, sent without a copy.
    std::shared_ptr<const std::string> sharedBody = nullptr;
    /// Header fields of the reply's own (Retry-After, Allow, …); one named Content-Type replaces
    /// the text or JSON type.
    std::vector<ReplyHeader> headers = {};
    bool close = false; ///< the connection closes once the reply is written
};

/// The reply to a request whose storage failed: 503 (retry later) when the failure can pass (a
/// full disk, read-only storage), else 500. Never carries the error's text.
Reply storageFailure(const base::Error& error);

/// The game's endpoints over a Store: checks each request against the service's rules and
/// answers the texts the game compares. Every refusal is the reply "0" with status 200 (409 for
/// an order whose item, title or cost is not the catalogue's) and one log line naming the rule
/// (never the request's data). Safe to call from any number of threads
/// at once: its only state of its own is the catalogue reply cache, behind a mutex.
class GameService {
public:
    struct Call;

    struct Endpoint {
        std::string_view path;
        HttpMethod method;
        std::string_view name; ///< short name for log lines
        StoreAccess access;    ///< which store workers answer it
        Reply (GameService::*answer)(const Call&);
        AccountBy accountBy = AccountBy::none;
        /// The form field naming that account: the one place that knows the wire's name for
        /// an account id (fbid, buyerfbid, …).
        std::string_view accountField;
        /// For a write, the form field with the own code of the account it changes (every
        /// write names one): what its rate is counted under when no session names the account.
        std::string_view codeField = {};
    };

    /// One call of an endpoint: its row of the table, the request's form, who makes it, and the
    /// order's Idempotency-Key ("" without one).
    struct Call {
        const Endpoint& endpoint;
        const Form& form;
        const Actor& by;
        std::string_view orderKey;
    };

    /// `store` must outlive the service. The catalogue reply, the largest by far, is built at
    /// most once per `catalogueCacheTime` (0: for every request). `earnCheck`: what a progress
    /// report that play could not have paid does.
    GameService(Store& store, std::chrono::milliseconds catalogueCacheTime,
                EarnCheck earnCheck = EarnCheck::hold)
        : m_store(store), m_catalogueCacheTime(catalogueCacheTime), m_earnCheck(earnCheck) {}

    /// Called with the number of each order placed, on the store worker that placed it; it must
    /// not block (the webhook queues it). Set before the service answers its first request.
    void setOrderPlaced(std::function<void(std::int64_t)> orderPlaced) {
        m_orderPlaced = std::move(orderPlaced);
    }

    /// The endpoint at `path` (without query), or nullptr when there is none.
    static const Endpoint* find(std::string_view path);

    /// Answers one request; `form` is empty for GET endpoints. `sessionAccount` is the account of
    /// the caller's verified session, if it sent one: a call that names another account is then
    /// answered 401 and changes nothing. `orderKey` is the request's Idempotency-Key, if any.
    Reply answer(const Endpoint& endpoint, const Form& form, const std::optional<std::string>& sessionAccount,
                 std::string_view orderKey = {});

private:
    Reply checkUser(const Call& call);
    Reply insertData(const Call& call);
    Reply selectUserData(const Call& call);
    Reply updateData(const Call& call);
    Reply referenceBind(const Call& call);
    Reply selectData(const Call& call);
    Reply getBuyerOrder(const Call& call);
    Reply insertBuyerOrder(const Call& call);
    Reply insertBuyerOrderOnlineDelivery(const Call& call);
    Reply selectNewUrls(const Call& call);
    Reply getFriend(const Call& call);

    Reply placeOrder(const Call& call, bool withDelivery);
    /// Whether `account` is the one `endpoint`'s call in `form` names; a storage error otherwise.
    /// A write that names it by code is held by the store instead, in the write itself.
    base::Result<bool> names(const Endpoint& endpoint, const Form& form, const std::string& account);

    Reply buildCatalogueReply();

    Store& m_store;
    std::function<void(std::int64_t)> m_orderPlaced;
    const std::chrono::milliseconds m_catalogueCacheTime;
    const EarnCheck m_earnCheck;
    base::RateLimitedLog m_findingsLog{std::chrono::seconds(5)};
    std::mutex m_catalogueMutex;
    std::shared_ptr<const std::string> m_catalogueReply; ///< last good reply body
    std::chrono::steady_clock::time_point m_catalogueBuilt;
};

} // namespace server
