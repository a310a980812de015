#pragma once

#include "server/http/form.h"
#include "server/store/store.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

enum class HttpMethod { get, post };

/// What an endpoint answers: the game compares `body` as exact text.
struct Reply {
    /// 200; 400 for a malformed request; 409 for an order of an item not in the catalogue; 500
    /// when storage failed, 503 when it failed for a while (full disk, read-only)
    unsigned status = 200;
    std::string body;
    bool json = false;
    /// When set, the body instead of `body`: bytes shared with a cache, sent without a copy.
    std::shared_ptr<const std::string> sharedBody = nullptr;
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
    struct Endpoint {
        std::string_view path;
        HttpMethod method;
        std::string_view name; ///< short name for log lines
        StoreAccess access;    ///< which store workers answer it
        Reply (GameService::*answer)(const Form&);
    };

    /// `store` must outlive the service. The catalogue reply, the largest by far, is built at
    /// most once per `catalogueCacheTime` (0: for every request).
    GameService(Store& store, std::chrono::milliseconds catalogueCacheTime)
        : m_store(store), m_catalogueCacheTime(catalogueCacheTime) {}

    /// The endpoint at `path` (without query), or nullptr when there is none.
    static const Endpoint* find(std::string_view path);

    /// Answers one request; `form` is empty for GET endpoints.
    Reply answer(const Endpoint& endpoint, const Form& form) { return (this->*endpoint.answer)(form); }

private:
    Reply checkUser(const Form& form);
    Reply insertData(const Form& form);
    Reply selectUserData(const Form& form);
    Reply updateData(const Form& form);
    Reply referenceBind(const Form& form);
    Reply selectData(const Form& form);
    Reply getBuyerOrder(const Form& form);
    Reply insertBuyerOrder(const Form& form);
    Reply insertBuyerOrderOnlineDelivery(const Form& form);
    Reply selectNewUrls(const Form& form);
    Reply getFriend(const Form& form);

    Reply placeOrder(std::string_view endpoint, const Form& form, bool withDelivery);

    Reply buildCatalogueReply();

    Store& m_store;
    const std::chrono::milliseconds m_catalogueCacheTime;
    std::mutex m_catalogueMutex;
    std::shared_ptr<const std::string> m_catalogueReply; ///< last good reply body
    std::chrono::steady_clock::time_point m_catalogueBuilt;
};

} // namespace server
