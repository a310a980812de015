/*
 * Turns the store's enums into the words operators and logs see, picks the back end a
 * configuration asks for, and converts times to and from the stored text form. The state names
 * live in one table read in both directions, so a name written out parses back to the same state.
 * openStore decides by the configuration alone and passes a rejected URL through redactedUrl
 * before it enters an error. The functions share no mutable state.
 */
#include "server/store/store.h"

#include "server/store/postgres_store.h"
#include "server/store/sqlite_store.h"

#include <array>
#include <chrono>
#include <ctime>
#include <utility>

namespace server {

namespace {

// Both lookups scan this table, so a new OrderState needs a row here: without one stateName calls
// it "pending" and stateNamed cannot find it.
constexpr std::array stateNames{std::pair{OrderState::review, std::string_view("review")},
                                std::pair{OrderState::pending, std::string_view("pending")},
                                std::pair{OrderState::shipped, std::string_view("shipped")},
                                std::pair{OrderState::complete, std::string_view("complete")},
                                std::pair{OrderState::cancelled, std::string_view("cancelled")}};

} // namespace

std::string_view stateName(OrderState state) {
    for (const auto& [named, name] : stateNames) {
        if (named == state) {
            return name;
        }
    }
    // Reached only for a value outside the five enumerators, since each has a row.
    return "pending";
}

// The match is exact and case-sensitive: "Shipped" or an empty text gives nullopt.
std::optional<OrderState> stateNamed(std::string_view name) {
    for (const auto& [state, named] : stateNames) {
        if (named == name) {
            return state;
        }
    }
    return std::nullopt;
}

// Without a default label, compilers can warn when a new Refusal has no sentence.
std::string_view describe(Refusal refusal) {
    switch (refusal) {
    case Refusal::none:
        return "accepted";
    case Refusal::accountExists:
        return "the account id is already registered";
    case Refusal::referenceCodeTaken:
        return "the referral code belongs to another account";
    case Refusal::unknownAccount:
        return "no account has that id or referral code";
    case Refusal::alreadyBound:
        return "the account has already bound a referral code";
    case Refusal::unknownReferenceCode:
        return "no account owns the friend's referral code";
    case Refusal::ownReferenceCode:
        return "an account cannot bind its own referral code";
    case Refusal::buyerMismatch:
        return "buyer id and referral code do not belong to one account";
    case Refusal::unknownItem:
        return "no catalogue item has that number";
    case Refusal::itemMismatch:
        return "title or cost differ from the catalogue item";
    case Refusal::unknownOrder:
        return "no order has that number";
    case Refusal::shortBalance:
        return "the account's coins do not cover the cost";
    case Refusal::orderHeld:
        return "the order is held for review or cancelled";
    case Refusal::notMarked:
        return "the account is not marked for review and has no held order";
    case Refusal::otherAccount:
        return "the session is another account's";
    case Refusal::outOfStock:
        return "the catalogue item is out of stock";
    case Refusal::orderState:
        return "the order's state does not allow that";
    case Refusal::operatorExists:
        return "an operator has that name already";
    case Refusal::unknownOperator:
        return "no operator has that name";
    }
    return "unknown refusal";
}

namespace {

bool isPostgresUrl(std::string_view url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

void redactQueryPassword(std::string& url) {
    constexpr std::string_view key = "password=";
    for (auto at = url.find(key); at != std::string::npos; at = url.find(key, at + 1)) {
        // Counts only a whole parameter name: the key must open the text or follow '?' or '&'.
        if (at > 0 && url[at - 1] != '?' && url[at - 1] != '&') {
            continue;
        }
        const auto valueStart = at + key.size();
        // The last parameter has no '&' after it; find then gives npos, and min turns that into
        // the end of the text.
        const auto valueEnd = std::min(url.find('&', valueStart), url.size());
        url.replace(valueStart, valueEnd - valueStart, "***");
    }
}

} // namespace

std::string redactedUrl(std::string_view databaseUrl) {
    std::string url(databaseUrl);
    const auto scheme = url.find("://");
    if (scheme != std::string::npos) {
        const auto authorityStart = scheme + 3;
        const auto authorityEnd = std::min(url.find_first_of("/?", authorityStart), url.size());
        // Searching backwards takes the last '@' of the authority, so a password that itself
        // contains '@' is covered whole.
        const auto at = url.rfind('@', authorityEnd);
        if (at != std::string::npos && at >= authorityStart) {
            const auto colon = url.find(':', authorityStart);
            if (colon != std::string::npos && colon < at) {
                url.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // Runs even when no "://" was found, and searches afresh, so the length change above does not
    // matter.
    redactQueryPassword(url);
    return url;
}

base::Result<std::unique_ptr<Store>> openStore(const StoreConfig& config) {
    // A database URL wins over a data directory when both are set; an unusable one is an error,
    // never a fall back to SQLite.
    if (!config.databaseUrl.empty()) {
        if (!isPostgresUrl(config.databaseUrl)) {
            return base::Error{"database URL must start with postgresql:// (got " +
                               redactedUrl(config.databaseUrl) + ")"};
        }
        return openPostgresStore(config.databaseUrl);
    }
    if (config.dataDir.empty()) {
        return base::Error{"no data directory or database URL given"};
    }
    return openSqliteStore(config.dataDir, config.busyTimeout);
}

std::string utcNow() {
    return utcText(std::chrono::system_clock::now());
}

std::string utcText(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // gmtime_r fills the caller's struct, where gmtime would share one buffer between threads.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::chrono::system_clock::time_point> utcTime(std::string_view text) {
    std::tm parts{};
    // strptime needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    const char* end = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // Null means the text did not fit the form; a character left over means something follows the
    // 'Z'.
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    // timegm reads the parts as UTC; mktime would apply the server's local zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

} // namespace server
