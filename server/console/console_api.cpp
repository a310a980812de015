#include "server/console/console_api.h"

#include "base/base64.h"
#include "base/digest.h"
#include "base/log.h"
#include "base/percent_encoding.h"
#include "server/admin/export.h"
#include "server/console/catalogue_picture.h"
#include "server/console/operator_password.h"
#include "server/http/header_text.h"
#include "server/http/static_files.h"
#include "server/service/text_rules.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unistd.h>

namespace http = boost::beast::http;

namespace server {

namespace {

using Json = nlohmann::json;

constexpr std::string_view cookieName = "purrvale_console";
constexpr std::string_view contentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";
constexpr std::size_t accountsShown = 200;
constexpr std::size_t longestPassword = 1024;
constexpr std::chrono::milliseconds consoleDeadline{30'000};
constexpr std::size_t auditShown = 500;
constexpr int dashboardDays = 14;

Reply withSecurityHeaders(Reply reply, bool api, bool close) {
    reply.headers.push_back({"Content-Security-Policy", std::string(contentSecurityPolicy)});
    reply.headers.push_back({"X-Content-Type-Options", "nosniff"});
    reply.headers.push_back({"Referrer-Policy", "no-referrer"});
    if (api) {
        reply.headers.push_back({"Cache-Control", "no-store"});
    }
    reply.close = reply.close || close;
    return reply;
}

Reply json(unsigned status, const Json& body) {
    return Reply{status, body.dump(-1, ' ', false, Json::error_handler_t::replace), true};
}

Reply ok(const Json& body) {
    return json(200, body);
}

Reply problem(unsigned status, std::string_view sentence) {
    return json(status, Json{{"error", sentence}});
}

Reply noContent() {
    return Reply{204, ""};
}

/// The reply to a refusal of the store, or to its failure.
Reply refused(Refusal refusal) {
    switch (refusal) {
    case Refusal::none:
        return ok(Json::object());
    case Refusal::unknownAccount:
    case Refusal::unknownItem:
    case Refusal::unknownOrder:
    case Refusal::unknownOperator:
        return problem(404, describe(refusal));
    default:
        return problem(409, describe(refusal));
    }
}

Reply failed(const base::Error& error) {
    base::Log::write("console: the store failed: " + error.message, base::Severity::error);
    return problem(500, "the store failed; see the service log");
}

bool unsafe(http::verb method) {
    return method == http::verb::post || method == http::verb::put || method == http::verb::patch ||
           method == http::verb::delete_;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool containsFolded(std::string_view haystack, const std::string& foldedNeedle) {
    return lower(haystack).find(foldedNeedle) != std::string::npos;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

/// The query's parameters, percent-decoded; a malformed one is left out.
std::map<std::string, std::string, std::less<>> queryOf(std::string_view target) {
    std::map<std::string, std::string, std::less<>> query;
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) {
        return query;
    }
    auto rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        std::replace(value.begin(), value.end(), '+', ' ');
        auto key = base::percentDecoded(pair.substr(0, eq));
        auto decoded = base::percentDecoded(value);
        if (key && decoded && !decoded->empty()) {
            query[*key] = *decoded;
        }
    }
    return query;
}

/// The value of cookie `name` in a Cookie header; "" when it is not there.
std::string cookie(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semi = header.find(';');
        const auto pair = trimmed(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return std::string(pair.substr(eq + 1));
        }
    }
    return {};
}

std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        auto part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!part.empty()) {
            auto decoded = base::percentDecoded(part);
            parts.push_back(decoded ? *decoded : std::string());
        }
    }
    return parts;
}

// --- JSON of the store's records ---

Json orderJson(const Order& order, const std::map<std::string, std::string, std::less<>>& names) {
    const auto name = names.find(order.buyerAccountId);
    Json delivery = nullptr;
    if (order.delivery) {
        delivery = {{"name", order.delivery->name},
                    {"city", order.delivery->city},
                    {"phone", order.delivery->phone},
                    {"address", order.delivery->address}};
    }
    return {{"id", order.id},
            {"account", order.buyerAccountId},
            {"referenceCode", order.buyerReferenceCode},
            {"accountName", name == names.end() ? std::string() : name->second},
            {"itemId", order.itemId},
            {"itemTitle", order.itemTitle},
            {"cost", order.itemCost},
            {"state", stateName(order.state)},
            {"createdAt", order.createdAt},
            {"delivery", delivery},
            {"tracking", order.tracking},
            {"updatedAt", order.updatedAt}};
}

Json ledgerJson(const LedgerEntry& entry) {
    return {{"id", entry.id},
            {"at", entry.at},
            {"account", entry.account},
            {"kind", entry.kind},
            {"before", entry.before},
            {"after", entry.after},
            {"level", entry.level ? Json(*entry.level) : Json(nullptr)},
            {"subject", entry.subject},
            {"detail", entry.detail}};
}

Json itemJson(const CatalogueItem& item) {
    return {{"id", item.id},
            {"title", item.title},
            {"coins", item.coins},
            {"price", item.price},
            {"picture", item.picture ? Json(*item.picture) : Json(nullptr)},
            {"position", item.position},
            {"inStock", item.inStock}};
}

Json accountJson(const Account& account, bool heldForReview) {
    return {{"account", account.accountId},
            {"name", account.name},
            {"coins", account.coins},
            {"level", account.level},
            {"referenceCode", account.referenceCode},
            {"boundCode", account.boundCode},
            {"banned", account.banned},
            {"heldForReview", heldForReview}};
}

Json auditJson(const AuditEntry& entry) {
    return {{"id", entry.id},
            {"at", entry.at},
            {"actor", entry.actor},
            {"action", entry.action},
            {"account", entry.account},
            {"subject", entry.subject},
            {"coins", entry.coins ? Json(*entry.coins) : Json(nullptr)},
            {"level", entry.level ? Json(*entry.level) : Json(nullptr)},
            {"detail", entry.detail}};
}

/// A picture as the console sends it (Base64 PNG or JPEG of any size), as the store keeps it.
base::Result<std::string> uploadedPicture(std::string_view base64) {
    const auto bytes = TRY(base::decodeBase64(base64));
    return cataloguePicture(bytes);
}

/// A text member of `body`: absent, a text, or (when it is another type) a problem.
struct TextField {
    std::optional<std::string> value;
    bool wrongType = false;
};

TextField textField(const Json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        return {std::nullopt, true};
    }
    return {found->get<std::string>(), false};
}

std::optional<std::int32_t> int32Field(const Json& body, const char* name, bool& wrongType) {
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_number_integer()) {
        wrongType = true;
        return std::nullopt;
    }
    const auto value = found->get<std::int64_t>();
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
        wrongType = true;
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

/// One API request, owned: it runs later on a store worker.
struct ConsoleApi::Call {
    http::verb method = http::verb::get;
    std::string target;
    std::string path;
    std::vector<std::string> parts; ///< of the path after /api/
    std::map<std::string, std::string, std::less<>> query;
    std::string body;
    std::string clientAddress;
    std::string token;
    ConsoleSessions::Session session;
    Actor actor;

    bool is(http::verb verb) const { return method == verb; }
    /// Whether the path after /api/ has `count` parts, the first `first`.
    bool named(std::size_t count, std::string_view first) const {
        return parts.size() == count && parts[0] == first;
    }

    /// The body as a JSON object; nullopt (a 400) when it is not one. An empty body is {}.
    std::optional<Json> object() const {
        if (trimmed(body).empty()) {
            return Json::object();
        }
        auto parsed = Json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            return std::nullopt;
        }
        return parsed;
    }
};

ConsoleApi::ConsoleApi(Options options, Store& store, const Metrics& metrics)
    : m_options(std::move(options)), m_store(store), m_metrics(metrics),
      m_pages({.root = m_options.root,
               .pageRoutes = true,
               // Built files carry a hash in their names; index.html names them and is revalidated.
               .cacheControl = "max-age=3600",
               .missingRoot = "The operator console's pages are not installed at " + m_options.root.string() +
                              ". Build them, or point --console-root DIR at the folder that holds them.\n"}),
      m_sessions(m_options.lifetimes), m_lastSample(std::chrono::steady_clock::now()) {}

std::filesystem::path ConsoleApi::defaultRoot() {
    std::error_code ec;
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "/usr/share/purrvale-server/console";
    }
    const auto installed = binary.parent_path().parent_path() / "share" / "purrvale-server" / "console";
    if (std::filesystem::is_directory(installed, ec)) {
        return installed;
    }
    // A build tree: build/server/purrvale-server beside build/server/console/web/dist.
    const auto built = binary.parent_path() / "console" / "web" / "dist";
    if (std::filesystem::is_directory(built, ec)) {
        return built;
    }
    return installed;
}

Answer ConsoleApi::answer(const HttpRequest& request, std::string_view clientAddress, bool close) {
    const std::string_view target = request.target();
    const auto path = target.substr(0, target.find('?'));
    if (!path.starts_with("/api/")) {
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            Reply refused{405, "method not allowed\n"};
            refused.headers.push_back({"Allow", "GET"});
            return withSecurityHeaders(std::move(refused), false, close);
        }
        return fileAnswer(
            m_pages, request,
            [close](Reply reply) { return withSecurityHeaders(std::move(reply), false, close); },
            consoleDeadline);
    }
    Call call;
    call.method = request.method();
    call.target = std::string(target);
    call.path = std::string(path);
    call.parts = segments(path.substr(5));
    call.query = queryOf(target);
    call.body = request.body();
    call.clientAddress = std::string(clientAddress);
    call.token = cookie(request[http::field::cookie], cookieName);
    const auto finish = [close](Reply reply) { return withSecurityHeaders(std::move(reply), true, close); };
    // With a deadline, a read runs on a store worker, never on the I/O thread that serves the
    // game's reads: a login's hash takes tens of milliseconds, a listing reads whole tables.
    const auto job = [&](StoreAccess access, std::function<Reply()> work) -> Answer {
        return StoreJob{access,
                        std::move(work),
                        finish,
                        {},
                        finish(problem(503, "the service is busy; try again")),
                        consoleDeadline,
                        finish(problem(503, "the store took too long; try again"))};
    };
    if (call.path == "/api/login" && call.method == http::verb::post) {
        return job(StoreAccess::read, [this, call = std::move(call)] { return login(call); });
    }
    const auto session = m_sessions.find(call.token, std::chrono::steady_clock::now());
    if (!session) {
        return finish(problem(401, "log in first"));
    }
    if (unsafe(call.method) && !base::sameSecret(trimmed(request["X-CSRF-Token"]), session->csrf)) {
        return finish(problem(403, "the request lacks the session's CSRF token"));
    }
    call.session = *session;
    call.actor = Actor{"operator " + session->operatorName};
    const auto access = unsafe(call.method) ? StoreAccess::write : StoreAccess::read;
    return job(access, [this, call = std::move(call)] {
        try {
            return route(call);
        } catch (const Json::exception&) {
            return problem(400, "the request's JSON has a value of the wrong type");
        }
    });
}

Reply ConsoleApi::login(const Call& call) {
    const auto body = call.object();
    const auto name = body ? textField(*body, "name") : TextField{};
    const auto password = body ? textField(*body, "password") : TextField{};
    if (!name.value || !password.value) {
        return problem(400, "send {\"name\": ..., \"password\": ...}");
    }
    if (name.value->size() > limits::name || password.value->size() > longestPassword) {
        return problem(400, "the name or the password is too long");
    }
    const auto now = std::chrono::steady_clock::now();
    if (const auto wait = m_throttle.waitFor(*name.value, call.clientAddress, now)) {
        auto slowed = problem(429, "too many failed logins; wait before trying again");
        slowed.headers.push_back({"Retry-After", std::to_string(wait->count())});
        return slowed;
    }
    const auto hash = m_store.operatorPasswordHash(*name.value);
    if (!hash) {
        return failed(hash.error());
    }
    // An unknown name costs as much time as a wrong password, so names cannot be probed.
    static const auto unknownNameHash = hashOperatorPassword("no operator has this name");
    bool good = false;
    if (*hash) {
        good = operatorPasswordMatches(**hash, *password.value);
    } else if (unknownNameHash) {
        (void)operatorPasswordMatches(*unknownNameHash, *password.value);
    }
    if (!good) {
        m_throttle.failed(*name.value, call.clientAddress, now);
        base::Log::write("console: a failed login");
        return problem(401, "wrong name or password");
    }
    m_throttle.succeeded(*name.value);
    const auto started = m_sessions.start(*name.value, now);
    auto reply = ok({{"operator", started.session.operatorName}, {"csrf", started.session.csrf}});
    reply.headers.push_back({"Set-Cookie", std::string(cookieName) + "=" + started.token +
                                               "; HttpOnly; SameSite=Strict; Path=/" +
                                               (m_options.secureCookie ? "; Secure" : "")});
    base::Log::write("console: operator " + started.session.operatorName + " logged in");
    return reply;
}

double ConsoleApi::writesPerSecond() {
    const auto writes = m_metrics.count([](std::string_view endpoint, unsigned) {
        const auto* found = GameService::find(endpoint);
        return found && found->access == StoreAccess::write;
    });
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_rateMutex);
    const std::chrono::duration<double> elapsed = now - m_lastSample;
    // A sample a second or more after the last one gives the rate since; closer ones reuse it.
    if (elapsed.count() >= 1.0) {
        m_lastRate = static_cast<double>(writes - m_lastWrites) / elapsed.count();
        m_lastWrites = writes;
        m_lastSample = now;
    }
    return m_lastRate;
}

namespace {

struct OrderFilter {
    std::optional<OrderState> state;
    std::string from, to, account, query;
    std::optional<std::int64_t> item;
};

std::optional<OrderFilter> orderFilter(const std::map<std::string, std::string, std::less<>>& query) {
    OrderFilter filter;
    const auto at = [&](std::string_view key) {
        const auto found = query.find(key);
        return found == query.end() ? std::string() : found->second;
    };
    if (const auto state = at("state"); !state.empty()) {
        filter.state = stateNamed(state);
        if (!filter.state) {
            return std::nullopt;
        }
    }
    if (const auto item = at("item"); !item.empty()) {
        filter.item = wholeNumber(item);
        if (!filter.item) {
            return std::nullopt;
        }
    }
    filter.from = at("from");
    filter.to = at("to");
    filter.account = at("account");
    filter.query = lower(at("q"));
    return filter;
}

bool passes(const OrderFilter& filter, const Order& order, const std::string& name) {
    if ((filter.state && order.state != *filter.state) || (filter.item && order.itemId != *filter.item) ||
        (!filter.account.empty() && order.buyerAccountId != filter.account) ||
        (!filter.from.empty() && order.createdAt < filter.from) ||
        (!filter.to.empty() && order.createdAt.substr(0, filter.to.size()) > filter.to)) {
        return false;
    }
    if (filter.query.empty()) {
        return true;
    }
    const auto& q = filter.query;
    return containsFolded(order.buyerAccountId, q) || containsFolded(name, q) ||
           containsFolded(order.buyerReferenceCode, q) || containsFolded(order.itemTitle, q) ||
           (order.delivery &&
            (containsFolded(order.delivery->name, q) || containsFolded(order.delivery->city, q)));
}

/// The names of every account by id, for the orders' JSON.
base::Result<std::map<std::string, std::string, std::less<>>> accountNames(Store& store) {
    std::map<std::string, std::string, std::less<>> names;
    for (auto& account : TRY(store.accounts())) {
        names.emplace(std::move(account.accountId), std::move(account.name));
    }
    return names;
}

/// The orders the filter lets through, newest first.
base::Result<std::vector<Order>>
filteredOrders(Store& store, const OrderFilter& filter,
               const std::map<std::string, std::string, std::less<>>& names) {
    auto orders = TRY(store.orders());
    std::erase_if(orders, [&](const Order& order) {
        const auto name = names.find(order.buyerAccountId);
        return !passes(filter, order, name == names.end() ? std::string() : name->second);
    });
    std::reverse(orders.begin(), orders.end());
    return orders;
}

/// The accounts marked for review by the earn check, by id.
base::Result<std::map<std::string, ReviewMark, std::less<>>> reviewMarks(Store& store) {
    std::map<std::string, ReviewMark, std::less<>> marks;
    for (auto& mark : TRY(store.reviewMarks())) {
        marks.emplace(mark.account, std::move(mark));
    }
    return marks;
}

Json reviewJson(const ReviewMark& mark, const std::map<std::string, std::string, std::less<>>& names) {
    const auto name = names.find(mark.account);
    return {{"account", mark.account},   {"name", name == names.end() ? std::string() : name->second},
            {"markedAt", mark.markedAt}, {"evidence", mark.evidence},
            {"findings", mark.findings}, {"heldOrders", mark.heldOrders}};
}

std::optional<OrderMove> moveNamed(std::string_view name) {
    if (name == "ship") {
        return OrderMove::ship;
    }
    if (name == "complete") {
        return OrderMove::complete;
    }
    if (name == "cancel") {
        return OrderMove::cancel;
    }
    if (name == "reopen") {
        return OrderMove::reopen;
    }
    return std::nullopt;
}

} // namespace

Reply ConsoleApi::route(const Call& call) {
    const auto& p = call.parts;
    const bool get = call.is(http::verb::get);
    const bool post = call.is(http::verb::post);
    const auto named = [&](std::size_t count, std::string_view first) { return call.named(count, first); };
    // An operator removed from the store is logged out at once.
    const auto stillOperator = m_store.operatorPasswordHash(call.session.operatorName);
    if (!stillOperator) {
        return failed(stillOperator.error());
    }
    if (!*stillOperator) {
        m_sessions.end(call.token);
        return problem(401, "log in first");
    }

    if (named(1, "session") && get) {
        return ok({{"operator", call.session.operatorName}, {"csrf", call.session.csrf}});
    }
    if (named(1, "logout") && post) {
        m_sessions.end(call.token);
        auto reply = noContent();
        reply.headers.push_back({"Set-Cookie", std::string(cookieName) +
                                                   "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0" +
                                                   (m_options.secureCookie ? "; Secure" : "")});
        return reply;
    }

    if (p.empty()) {
        return problem(404, "no such API path");
    }
    if (p[0] == "orders" || p[0] == "orders.csv") {
        return orders(call);
    }
    if (p[0] == "review") {
        return review(call);
    }
    if (p[0] == "catalogue") {
        return catalogue(call);
    }
    if (p[0] == "accounts") {
        return accounts(call);
    }
    return auditAndDashboard(call);
}

/// /api/orders…: lists, the CSV export, one order and its moves.
Reply ConsoleApi::orders(const Call& call) {
    const auto& p = call.parts;
    const bool get = call.is(http::verb::get);
    const bool post = call.is(http::verb::post);
    const auto named = [&](std::size_t count, std::string_view first) { return call.named(count, first); };
    if ((named(1, "orders") || named(1, "orders.csv")) && get) {
        const auto filter = orderFilter(call.query);
        if (!filter) {
            return problem(400, "state wants review, pending, shipped, complete or cancelled; item a number");
        }
        const auto names = accountNames(m_store);
        if (!names) {
            return failed(names.error());
        }
        const auto orders = filteredOrders(m_store, *filter, *names);
        if (!orders) {
            return failed(orders.error());
        }
        if (p[0] == "orders.csv") {
            std::ostringstream out;
            exportOrders(out, *orders, ListFormat::csv);
            Reply csv{200, std::move(out).str()};
            csv.headers.push_back({"Content-Type", "text/csv; charset=utf-8"});
            csv.headers.push_back({"Content-Disposition", "attachment; filename=\"orders.csv\""});
            return csv;
        }
        Json list = Json::array();
        for (const auto& order : *orders) {
            list.push_back(orderJson(order, *names));
        }
        return ok({{"orders", list}});
    }
    if (p.size() >= 2 && p[0] == "orders") {
        const auto id = wholeNumber(p[1]);
        if (!id) {
            return problem(404, describe(Refusal::unknownOrder));
        }
        if (p.size() == 3 && post) {
            const auto move = moveNamed(p[2]);
            const auto body = call.object();
            if (!move || !body) {
                return move ? problem(400, "the body is not a JSON object") : problem(404, "no such move");
            }
            const auto text = textField(*body, *move == OrderMove::ship ? "tracking" : "reason");
            if (text.wrongType) {
                return problem(400, "tracking and reason are texts");
            }
            const auto note = text.value.value_or("");
            if (auto bad = checkText(*move == OrderMove::ship ? "tracking" : "reason", note,
                                     limits::deliveryAddress)) {
                return problem(400, *bad);
            }
            const auto moved = m_store.moveOrder(*id, *move, note, call.actor);
            if (!moved) {
                return failed(moved.error());
            }
            if (*moved != Refusal::none) {
                return refused(*moved);
            }
        } else if (p.size() != 2 || !get) {
            return problem(404, "no such API path");
        }
        const auto order = m_store.findOrder(*id);
        const auto names = accountNames(m_store);
        if (!order || !names) {
            return failed(!order ? order.error() : names.error());
        }
        if (!*order) {
            return problem(404, describe(Refusal::unknownOrder));
        }
        if (p.size() == 3) {
            return ok({{"order", orderJson(**order, *names)}});
        }
        const auto ledger = m_store.coinLedger((*order)->buyerAccountId);
        if (!ledger) {
            return failed(ledger.error());
        }
        Json entries = Json::array();
        for (const auto& entry : *ledger) {
            entries.push_back(ledgerJson(entry));
        }
        const auto marks = reviewMarks(m_store);
        if (!marks) {
            return failed(marks.error());
        }
        const auto mark = marks->find((*order)->buyerAccountId);
        const Json review = mark == marks->end() ? Json(nullptr) : reviewJson(mark->second, *names);
        return ok({{"order", orderJson(**order, *names)}, {"ledger", entries}, {"review", review}});
    }

    return problem(404, "no such API path");
}

/// /api/review…: the accounts whose orders the earn check holds.
Reply ConsoleApi::review(const Call& call) {
    const auto& p = call.parts;
    const bool get = call.is(http::verb::get);
    const bool post = call.is(http::verb::post);
    const auto named = [&](std::size_t count, std::string_view first) { return call.named(count, first); };
    if (named(1, "review") && get) {
        const auto marks = m_store.reviewMarks();
        const auto names = accountNames(m_store);
        if (!marks || !names) {
            return failed(!marks ? marks.error() : names.error());
        }
        Json list = Json::array();
        for (const auto& mark : *marks) {
            list.push_back(reviewJson(mark, *names));
        }
        return ok({{"accounts", list}});
    }
    if (p.size() == 3 && p[0] == "review" && post && (p[2] == "clear" || p[2] == "reject")) {
        const auto body = call.object();
        const auto reason = body ? textField(*body, "reason") : TextField{};
        if (!body || reason.wrongType) {
            return problem(400, "send {\"reason\": \"text\"}");
        }
        const bool clear = p[2] == "clear";
        if (!clear && trimmed(reason.value.value_or("")).empty()) {
            return problem(400, "a reject needs a reason");
        }
        const auto outcome = clear ? m_store.clearReview(p[1], call.actor)
                                   : m_store.rejectReview(p[1], *reason.value, call.actor);
        if (!outcome) {
            return failed(outcome.error());
        }
        if (outcome->refusal != Refusal::none) {
            return refused(outcome->refusal);
        }
        return ok({{"account", p[1]}, {"orders", outcome->orders}, {"coins", outcome->coins}});
    }

    return problem(404, "no such API path");
}

/// /api/catalogue…: the shop's items.
Reply ConsoleApi::catalogue(const Call& call) {
    const auto& p = call.parts;
    const auto method = call.method;
    const bool get = call.is(http::verb::get);
    const bool post = call.is(http::verb::post);
    const auto named = [&](std::size_t count, std::string_view first) { return call.named(count, first); };
    const auto catalogueReply = [&](unsigned status, std::optional<std::int64_t> only) -> Reply {
        const auto items = m_store.catalogue();
        if (!items) {
            return failed(items.error());
        }
        Json list = Json::array();
        for (const auto& item : *items) {
            if (only && item.id == *only) {
                return json(status, {{"item", itemJson(item)}});
            }
            list.push_back(itemJson(item));
        }
        return only ? problem(404, describe(Refusal::unknownItem)) : json(status, {{"items", list}});
    };
    if (named(1, "catalogue") && get) {
        return catalogueReply(200, std::nullopt);
    }
    if ((named(1, "catalogue") && post) ||
        (p.size() == 2 && p[0] == "catalogue" && method == http::verb::put && p[1] != "order")) {
        const auto body = call.object();
        if (!body) {
            return problem(400, "the body is not a JSON object");
        }
        bool wrongType = false;
        const auto title = textField(*body, "title");
        const auto price = textField(*body, "price");
        const auto picture = textField(*body, "picture");
        const auto coins = int32Field(*body, "coins", wrongType);
        const auto inStock = body->find("inStock");
        if (wrongType || title.wrongType || price.wrongType || picture.wrongType ||
            (inStock != body->end() && !inStock->is_boolean() && !inStock->is_null())) {
            return problem(400, "title, price and picture are texts, coins a whole number of at least 0, "
                                "inStock true or false");
        }
        for (const auto& [field, text, limit] :
             {std::tuple{"title", &title, limits::itemTitle}, std::tuple{"price", &price, limits::price}}) {
            if (text->value) {
                if (auto bad = checkText(field, *text->value, limit)) {
                    return problem(400, *bad);
                }
                if (trimmed(*text->value).empty()) {
                    return problem(400, std::string(field) + " is empty");
                }
            }
        }
        std::optional<std::string> stored;
        if (picture.value && !picture.value->empty()) {
            auto scaled = uploadedPicture(*picture.value);
            if (!scaled) {
                return problem(400,
                               "the picture is no PNG or JPEG this service reads: " + scaled.error().message);
            }
            stored = std::move(*scaled);
        }
        if (post) {
            if (!title.value || !price.value || !coins) {
                return problem(400, "a new item needs title, coins and price");
            }
            const auto id = m_store.addCatalogueItem(
                NewCatalogueItem{*title.value, *coins, *price.value, stored}, call.actor);
            if (!id) {
                return failed(id.error());
            }
            if (inStock != body->end() && inStock->is_boolean() && !inStock->get<bool>()) {
                CatalogueEdit outOfStock;
                outOfStock.inStock = false;
                (void)m_store.editCatalogueItem(*id, outOfStock, call.actor);
            }
            return catalogueReply(201, *id);
        }
        const auto id = wholeNumber(p[1]);
        if (!id) {
            return problem(404, describe(Refusal::unknownItem));
        }
        CatalogueEdit edit{title.value, coins, price.value, std::nullopt, std::nullopt};
        if (body->contains("picture")) {
            edit.picture = stored;
        }
        if (inStock != body->end() && inStock->is_boolean()) {
            edit.inStock = inStock->get<bool>();
        }
        const auto edited = m_store.editCatalogueItem(*id, edit, call.actor);
        if (!edited) {
            return failed(edited.error());
        }
        return *edited == Refusal::none ? catalogueReply(200, *id) : refused(*edited);
    }
    if (p.size() == 2 && p[0] == "catalogue" && method == http::verb::delete_) {
        const auto id = wholeNumber(p[1]);
        const auto removed =
            id ? m_store.removeCatalogueItem(*id, call.actor) : base::Result<Refusal>(Refusal::unknownItem);
        if (!removed) {
            return failed(removed.error());
        }
        return *removed == Refusal::none ? noContent() : refused(*removed);
    }
    if (p.size() == 2 && p[0] == "catalogue" && p[1] == "order" && post) {
        const auto body = call.object();
        const auto ids = body ? body->find("ids") : Json::const_iterator();
        if (!body || ids == body->end() || !ids->is_array()) {
            return problem(400, "send {\"ids\": [3, 1, 2]}");
        }
        std::vector<std::int64_t> order;
        for (const auto& id : *ids) {
            if (!id.is_number_integer()) {
                return problem(400, "ids are item numbers");
            }
            order.push_back(id.get<std::int64_t>());
        }
        const auto arranged = m_store.arrangeCatalogue(order, call.actor);
        if (!arranged) {
            return failed(arranged.error());
        }
        return *arranged == Refusal::none ? catalogueReply(200, std::nullopt) : refused(*arranged);
    }

    return problem(404, "no such API path");
}

/// /api/accounts…: search, one account, its changes and bans.
Reply ConsoleApi::accounts(const Call& call) {
    const auto& p = call.parts;
    const auto method = call.method;
    const bool get = call.is(http::verb::get);
    const bool post = call.is(http::verb::post);
    const auto named = [&](std::size_t count, std::string_view first) { return call.named(count, first); };
    if (named(1, "accounts") && get) {
        const auto accounts = m_store.accounts();
        const auto held = reviewMarks(m_store);
        if (!accounts || !held) {
            return failed(!accounts ? accounts.error() : held.error());
        }
        const auto q = call.query.count("q") ? lower(call.query.at("q")) : std::string();
        Json list = Json::array();
        for (const auto& account : *accounts) {
            if (list.size() >= accountsShown) {
                break;
            }
            if (q.empty() || containsFolded(account.name, q) || containsFolded(account.accountId, q) ||
                containsFolded(account.referenceCode, q)) {
                list.push_back(accountJson(account, held->count(account.accountId) > 0));
            }
        }
        return ok({{"accounts", list}});
    }
    if (p.size() >= 2 && p[0] == "accounts") {
        const auto& accountId = p[1];
        const auto found = m_store.accountForOperator(accountId);
        if (!found) {
            return failed(found.error());
        }
        if (!*found) {
            return problem(404, describe(Refusal::unknownAccount));
        }
        const auto body = call.object();
        if (unsafe(method) && !body) {
            return problem(400, "the body is not a JSON object");
        }
        if (p.size() == 3 && post && (p[2] == "ban" || p[2] == "unban")) {
            const auto reason = textField(*body, "reason");
            if (reason.wrongType) {
                return problem(400, "reason is a text");
            }
            const auto banned =
                m_store.setBanned(accountId, p[2] == "ban", reason.value.value_or(""), call.actor);
            if (!banned) {
                return failed(banned.error());
            }
        } else if (p.size() == 2 && method == http::verb::patch) {
            bool wrongType = false;
            AccountEdit edit;
            const auto name = textField(*body, "name");
            const auto reason = textField(*body, "reason");
            edit.coins = int32Field(*body, "coins", wrongType);
            edit.level = int32Field(*body, "level", wrongType);
            if (wrongType || name.wrongType || reason.wrongType) {
                return problem(400, "coins and level are whole numbers of at least 0, name and reason texts");
            }
            if (name.value) {
                if (auto bad = checkText("name", *name.value, limits::name)) {
                    return problem(400, *bad);
                }
            }
            edit.name = name.value;
            edit.reason = reason.value.value_or("");
            if ((edit.coins || edit.level) && trimmed(edit.reason).empty()) {
                return problem(400, "a change of coins or level needs a reason");
            }
            const auto edited = m_store.editAccount((*found)->rowId, edit, call.actor);
            if (!edited) {
                return failed(edited.error());
            }
            if (*edited != Refusal::none) {
                return refused(*edited);
            }
        } else if (p.size() != 2 || !get) {
            return problem(404, "no such API path");
        }
        const auto account = m_store.accountForOperator(accountId);
        const auto orders = m_store.orders();
        const auto held = reviewMarks(m_store);
        if (!account || !orders || !held || !*account) {
            return !account  ? failed(account.error())
                   : !orders ? failed(orders.error())
                   : !held   ? failed(held.error())
                             : problem(404, "gone");
        }
        const Json accountBody = accountJson(**account, held->count(accountId) > 0);
        if (unsafe(method)) {
            return ok({{"account", accountBody}});
        }
        const auto ledger = m_store.coinLedger(accountId);
        if (!ledger) {
            return failed(ledger.error());
        }
        Json entries = Json::array();
        for (const auto& entry : *ledger) {
            entries.push_back(ledgerJson(entry));
        }
        const std::map<std::string, std::string, std::less<>> names{{accountId, (*account)->name}};
        Json theirs = Json::array();
        for (auto o = orders->rbegin(); o != orders->rend(); ++o) {
            if (o->buyerAccountId == accountId) {
                theirs.push_back(orderJson(*o, names));
            }
        }
        return ok({{"account", accountBody}, {"ledger", entries}, {"orders", theirs}});
    }

    return problem(404, "no such API path");
}

/// /api/audit and /api/dashboard.
Reply ConsoleApi::auditAndDashboard(const Call& call) {
    const auto& p = call.parts;
    const auto method = call.method;
    const bool get = method == http::verb::get;
    const auto named = [&](std::size_t count, std::string_view first) {
        return p.size() == count && p[0] == first;
    };
    if (named(1, "audit") && get) {
        AuditFilter filter;
        if (call.query.count("account")) {
            filter.account = call.query.at("account");
        }
        if (call.query.count("since")) {
            filter.since = call.query.at("since");
        }
        std::size_t limit = auditShown;
        if (call.query.count("limit")) {
            const auto given = wholeNumber(call.query.at("limit"));
            if (!given || *given == 0 || *given > 10'000) {
                return problem(400, "limit wants 1 to 10000");
            }
            limit = static_cast<std::size_t>(*given);
        }
        const auto entries = m_store.auditLog(filter);
        if (!entries) {
            return failed(entries.error());
        }
        Json list = Json::array();
        for (auto e = entries->rbegin(); e != entries->rend() && list.size() < limit; ++e) {
            list.push_back(auditJson(*e));
        }
        return ok({{"entries", list}});
    }
    if (named(1, "dashboard") && get) {
        const auto orders = m_store.orders();
        const auto marks = m_store.reviewMarks();
        if (!orders || !marks) {
            return failed(!orders ? orders.error() : marks.error());
        }
        std::map<std::string, int> perDay;
        const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        for (int back = dashboardDays - 1; back >= 0; --back) {
            perDay[utcText(today - std::chrono::days(back)).substr(0, 10)] = 0;
        }
        int pending = 0;
        for (const auto& order : *orders) {
            if (const auto day = perDay.find(order.createdAt.substr(0, 10)); day != perDay.end()) {
                ++day->second;
            }
            pending += order.state == OrderState::pending ? 1 : 0;
        }
        Json days = Json::array();
        for (const auto& [day, count] : perDay) {
            days.push_back({{"day", day}, {"orders", count}});
        }
        const auto errors = m_metrics.count([](std::string_view, unsigned status) { return status >= 500; });
        return ok({{"ordersPerDay", days},
                   {"pendingOrders", pending},
                   {"reviewAccounts", marks->size()},
                   {"writesPerSecond", writesPerSecond()},
                   {"errors", errors}});
    }
    return problem(404, "no such API path");
}

} // namespace server
