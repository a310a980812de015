#include "server/admin/cli.h"

#include "base/base64.h"
#include "base/data_directory.h"
#include "base/log.h"
#include "base/picture.h"
#include "server/admin/demo_catalogue.h"
#include "server/admin/export.h"
#include "server/admin/serve_settings.h"
#include "server/admin/terminal_text.h"
#include "server/http/game_server.h"
#include "server/service/text_rules.h"
#include "server/store/backup.h"

#include <CLI/CLI.hpp>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace server {

namespace {

constexpr std::string_view program = "purrvale-server";
constexpr int badUsage = 2;
constexpr std::size_t maxPictureFileBytes = 512 * 1024;

/// `--data-dir DIR` or `--database URL` as given; neither means the default data directory.
struct StoreFlags {
    std::optional<std::string> dataDir;
    std::optional<std::string> databaseUrl;
};

struct ServeFlags {
    std::map<std::string, std::optional<std::string>, std::less<>> given; ///< by setting key
    std::optional<std::string> settingsFile;
    bool demo = false;
};

struct NewItemFlags {
    std::optional<std::string> title;
    std::optional<std::string> coins;
    std::optional<std::string> price;
    std::optional<std::string> picture;
};

struct AccountFlags {
    std::optional<std::string> name;
    std::optional<std::string> coins;
    std::optional<std::string> level;
};

struct LinkFlags {
    std::optional<std::string> version;
    std::optional<std::string> contact;
    std::optional<std::string> appId;
    std::optional<std::string> adUnit;
};

base::Result<StoreConfig> storeConfig(const StoreFlags& flags) {
    if (flags.databaseUrl) {
        return StoreConfig{"", *flags.databaseUrl};
    }
    auto folder = base::resolveDataDirectory(flags.dataDir, program);
    if (!folder) {
        return folder.error();
    }
    return StoreConfig{folder->string(), ""};
}

std::string describeStore(const StoreConfig& config) {
    return config.databaseUrl.empty() ? "SQLite in " + config.dataDir
                                      : "PostgreSQL at " + redactedUrl(config.databaseUrl);
}

std::optional<std::unique_ptr<Store>> open(const StoreFlags& flags, std::ostream& err,
                                           std::chrono::milliseconds busyTimeout = defaultBusyTimeout) {
    auto config = storeConfig(flags);
    if (!config) {
        err << "purrvale-server: " << config.error().message << "\n";
        return std::nullopt;
    }
    config->busyTimeout = busyTimeout;
    auto store = openStore(*config);
    if (!store) {
        err << "purrvale-server: " << store.error().message << "\n";
        return std::nullopt;
    }
    return std::move(*store);
}

std::optional<std::int64_t> parseId(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (failure != std::errc() || end != text.data() + text.size() || id < 1) {
        return std::nullopt;
    }
    return id;
}

int fail(std::ostream& err, std::string_view problem) {
    err << "purrvale-server: " << problem << "\n";
    return 1;
}

/// Reports a storage error or a refusal; 0 when the operation took place.
int outcome(std::ostream& err, const base::Result<Refusal>& result) {
    if (!result) {
        return fail(err, result.error().message);
    }
    if (*result != Refusal::none) {
        return fail(err, describe(*result));
    }
    return 0;
}

base::Result<std::string> pictureAsBase64(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return base::Error{"cannot read picture file " + path};
    }
    std::vector<std::uint8_t> bytes;
    char chunk[8192];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        if (bytes.size() > maxPictureFileBytes) {
            return base::Error{"picture file is larger than " + std::to_string(maxPictureFileBytes / 1024) +
                               " KiB"};
        }
    }
    if (auto decoded = base::decodePicture(bytes); !decoded) {
        return base::Error{"picture file is not a readable PNG or JPEG: " + decoded.error().message};
    }
    return base::encodeBase64(bytes);
}

// Every text a client or the operator stored goes through `shown`: see escapeForTerminal.
std::string shown(std::string_view text) {
    return escapeForTerminal(text);
}

void printItem(std::ostream& out, const CatalogueItem& item) {
    out << "#" << item.id << "\t" << item.coins << " coins\t" << shown(item.price) << "\t"
        << (item.picture ? std::to_string(item.picture->size()) + " B picture" : "no picture") << "\t"
        << shown(item.title) << "\n";
}

std::string_view stateName(OrderState state) {
    return state == OrderState::complete ? "complete" : "pending";
}

void printOrder(std::ostream& out, const Order& order) {
    out << "#" << order.id << "\t" << stateName(order.state) << "\t" << order.createdAt << "\titem "
        << order.itemId << " \"" << shown(order.itemTitle) << "\"\t" << order.itemCost << " coins\tbuyer "
        << shown(order.buyerAccountId) << " (" << shown(order.buyerReferenceCode) << ")\n";
    if (order.delivery) {
        const Delivery& d = *order.delivery;
        out << "\tdeliver to: " << shown(d.name) << ", " << shown(d.address) << ", " << shown(d.city)
            << ", phone " << shown(d.phone) << "\n";
    }
}

void printAccountLine(std::ostream& out, const Account& a) {
    out << "#" << a.rowId << "\t" << shown(a.accountId) << "\t" << shown(a.name) << "\t" << a.coins
        << " coins\tlevel " << a.level << "\tcode " << shown(a.referenceCode) << "\tbound "
        << shown(a.boundCode) << "\n";
}

std::string optionalNumber(const std::optional<std::int32_t>& number) {
    return number ? std::to_string(*number) : "-";
}

void printAuditEntry(std::ostream& out, const AuditEntry& e) {
    out << "#" << e.id << "\t" << e.at << "\t" << shown(e.actor) << "\t" << e.action << "\t"
        << (e.account.empty() ? "-" : shown(e.account)) << "\t#" << e.subject << "\tcoins "
        << optionalNumber(e.coins) << "\tlevel " << optionalNumber(e.level)
        << (e.detail.empty() ? "" : "\t\"" + shown(e.detail) + "\"") << "\n";
}

// --- what the commands do ---

/// The serve settings: the settings file, then the command line over it.
std::optional<std::string> serverConfig(const ServeFlags& flags, ServerConfig& config) {
    ServeSettingValues values;
    if (flags.settingsFile) {
        auto fromFile = readServeSettingsFile(*flags.settingsFile);
        if (!fromFile) {
            return fromFile.error().message;
        }
        values = std::move(*fromFile);
    }
    for (const auto& [key, value] : flags.given) {
        if (value) {
            values[key] = *value;
        }
    }
    return applyServeSettings(values, config);
}

int serve(const ServeFlags& flags, const StoreFlags& storeFlags, std::ostream& out, std::ostream& err) {
    ServerConfig config;
    if (auto problem = serverConfig(flags, config)) {
        return fail(err, *problem);
    }
    auto store = open(storeFlags, err, config.storeBusyTimeout);
    if (!store) {
        return 1;
    }
    const auto where = storeConfig(storeFlags).value();
    if (flags.demo) {
        auto seeded = seedDemoCatalogue(**store);
        if (!seeded) {
            return fail(err, seeded.error().message);
        }
        base::Log::write("demo catalogue: " + std::to_string(*seeded) + " items added");
    }
    // Installed before the server starts, so a stop signal during start-up is not lost to the
    // default action.
    boost::asio::io_context signals;
    boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    auto server = GameServer::start(config, std::move(*store));
    if (!server) {
        return fail(err, server.error().message);
    }
    const bool ipv6 = config.address.find(':') != std::string::npos;
    const auto host = ipv6 ? "[" + config.address + "]" : config.address;
    base::Log::write("purrvale-server listening on " + host + ":" + std::to_string((*server)->port()) +
                     " with " + describeStore(where) + ", " + std::to_string(config.threads) + " threads");
    int received = 0;
    stopSignals.async_wait([&received](const boost::system::error_code&, int number) { received = number; });
    signals.run();
    base::Log::write(std::string("purrvale-server stopping on ") +
                     (received == SIGINT ? "SIGINT" : "SIGTERM") + ", finishing requests in flight");
    (*server)->stop();
    base::Log::write("purrvale-server stopped");
    out.flush();
    return 0;
}

/// `--dry-run`: the change is checked as it would be, and said, but not made.
struct Change {
    bool dryRun = false;
};

/// "dry run: would " before what a dry run reports.
std::string_view wouldPrefix(const Change& change) {
    return change.dryRun ? "dry run: would have " : "";
}

int catalogueAdd(const NewItemFlags& flags, const Change& change, Store& store, std::ostream& out,
                 std::ostream& err) {
    if (!flags.title || !flags.coins || !flags.price) {
        return fail(err, "catalogue add needs --title, --coins and --price");
    }
    NewCatalogueItem item{*flags.title, 0, *flags.price, std::nullopt};
    const auto cost = parseWholeNumber(*flags.coins);
    if (!cost || *cost < 1) {
        return fail(err, "--coins wants a whole number of at least 1");
    }
    item.coins = *cost;
    if (auto refused = checkText("--title", item.title, limits::itemTitle)) {
        return fail(err, *refused);
    }
    if (item.title.empty()) {
        return fail(err, "--title must not be empty");
    }
    if (auto refused = checkText("--price", item.price, limits::price)) {
        return fail(err, *refused);
    }
    if (flags.picture) {
        auto picture = pictureAsBase64(*flags.picture);
        if (!picture) {
            return fail(err, picture.error().message);
        }
        item.picture = std::move(*picture);
    }
    if (change.dryRun) {
        out << wouldPrefix(change) << "added catalogue item \"" << shown(item.title) << "\" for "
            << item.coins << " coins\n";
        return 0;
    }
    auto id = store.addCatalogueItem(item, Actor::admin());
    if (!id) {
        return fail(err, id.error().message);
    }
    out << "added catalogue item #" << *id << "\n";
    return 0;
}

int catalogueList(Store& store, std::ostream& out, std::ostream& err) {
    auto items = store.catalogue();
    if (!items) {
        return fail(err, items.error().message);
    }
    for (const auto& item : *items) {
        printItem(out, item);
    }
    return 0;
}

/// Whether a row the dry run of a change names is there: Refusal::none or `whenMissing`.
template <typename T, typename Matches>
base::Result<Refusal> present(const base::Result<std::vector<T>>& rows, Matches matches,
                              Refusal whenMissing) {
    if (!rows) {
        return rows.error();
    }
    return std::any_of(rows->begin(), rows->end(), matches) ? Refusal::none : whenMissing;
}

int catalogueRemove(std::string_view idText, const Change& change, Store& store, std::ostream& out,
                    std::ostream& err) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be a catalogue item number");
    }
    const auto done = change.dryRun
                          ? present(
                                store.catalogue(), [&](const CatalogueItem& i) { return i.id == *id; },
                                Refusal::unknownItem)
                          : store.removeCatalogueItem(*id, Actor::admin());
    if (int code = outcome(err, done); code != 0) {
        return code;
    }
    out << wouldPrefix(change) << "removed catalogue item #" << *id << "\n";
    return 0;
}

base::Result<std::optional<Order>> orderById(Store& store, std::int64_t id) {
    auto orders = store.orders();
    if (!orders) {
        return orders.error();
    }
    const auto found =
        std::find_if(orders->begin(), orders->end(), [&](const Order& o) { return o.id == id; });
    return found == orders->end() ? std::nullopt : std::optional<Order>(*found);
}

bool changesCoins(const AuditEntry& entry) {
    return entry.action == audit::progress || entry.action == audit::accountEdit ||
           entry.action == audit::accountDelete;
}

/// An order, then the coins of its buyer as every audited change left them, with each change's
/// difference, so a jump that no play explains shows before the goods ship.
int ordersShow(std::string_view idText, Store& store, std::ostream& out, std::ostream& err) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be an order number");
    }
    auto order = orderById(store, *id);
    if (!order) {
        return fail(err, order.error().message);
    }
    if (!*order) {
        return fail(err, describe(Refusal::unknownOrder));
    }
    printOrder(out, **order);
    auto history = store.auditLog(AuditFilter{(*order)->buyerAccountId, std::nullopt});
    if (!history) {
        return fail(err, history.error().message);
    }
    out << "coin history of buyer " << shown((*order)->buyerAccountId) << ":\n";
    std::optional<std::int32_t> previous;
    for (const auto& entry : *history) {
        if (!changesCoins(entry) || !entry.coins) {
            continue;
        }
        const auto change = previous ? *entry.coins - static_cast<std::int64_t>(*previous) : 0;
        out << "\t" << entry.at << "\t" << entry.action << " by " << shown(entry.actor) << "\tcoins "
            << *entry.coins
            << (previous ? " (" + std::string(change >= 0 ? "+" : "") + std::to_string(change) + ")" : "")
            << "\tlevel " << optionalNumber(entry.level) << "\n";
        previous = entry.coins;
    }
    if (!previous) {
        out << "\tno recorded change\n";
    }
    return 0;
}

/// The filters and format of `orders list` and `accounts list`, as given.
struct ListFlags {
    std::optional<std::string> status;
    std::optional<std::string> since;
    std::optional<std::string> account;
    std::string format = "text";
};

/// YYYY-MM-DD, optionally followed by THH:MM:SSZ or a part of it: a prefix of the stored times.
bool readsAsUtcTime(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() < 10 || text.size() > shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view sinceProblem = "--since wants a UTC date, e.g. 2026-12-24 or 2026-12-24T18:00:00Z";

int ordersList(const ListFlags& flags, Store& store, std::ostream& out, std::ostream& err) {
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return fail(err, "--format wants text, csv or json");
    }
    if (flags.status && *flags.status != "pending" && *flags.status != "complete") {
        return fail(err, "--status wants pending or complete");
    }
    if (flags.since && !readsAsUtcTime(*flags.since)) {
        return fail(err, sinceProblem);
    }
    auto orders = store.orders();
    if (!orders) {
        return fail(err, orders.error().message);
    }
    std::erase_if(*orders, [&](const Order& o) {
        return (flags.status && stateName(o.state) != *flags.status) ||
               (flags.since && o.createdAt < *flags.since) ||
               (flags.account && o.buyerAccountId != *flags.account);
    });
    if (*format != ListFormat::text) {
        exportOrders(out, *orders, *format);
        return 0;
    }
    for (const auto& order : *orders) {
        printOrder(out, order);
    }
    return 0;
}

int ordersSetState(std::string_view idText, OrderState state, const Change& change, Store& store,
                   std::ostream& out, std::ostream& err) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be an order number");
    }
    const auto done = change.dryRun ? present(
                                          store.orders(), [&](const Order& o) { return o.id == *id; },
                                          Refusal::unknownOrder)
                                    : store.setOrderState(*id, state, Actor::admin());
    if (int code = outcome(err, done); code != 0) {
        return code;
    }
    out << (change.dryRun ? "dry run: " : "") << "order #" << *id << (change.dryRun ? " would be " : " is ")
        << stateName(state) << "\n";
    return 0;
}

int linksSet(const LinkFlags& flags, const Change& change, Store& store, std::ostream& out,
             std::ostream& err) {
    auto links = store.links();
    if (!links) {
        return fail(err, links.error().message);
    }
    const std::array<std::tuple<std::string_view, const std::optional<std::string>&, std::string&>, 4> fields{
        {
            {"--version", flags.version, links->version},
            {"--contact", flags.contact, links->contact},
            {"--app-id", flags.appId, links->appId},
            {"--ad-unit", flags.adUnit, links->adUnit},
        }};
    bool any = false;
    for (const auto& [option, given, field] : fields) {
        if (given) {
            if (auto refused = checkReplyField(option, *given, limits::link)) {
                return fail(err, *refused);
            }
            field = *given;
            any = true;
        }
    }
    if (!any) {
        return fail(err, "links set needs at least one of --version, --contact, --app-id, --ad-unit");
    }
    if (!change.dryRun) {
        if (auto saved = store.setLinks(*links); !saved) {
            return fail(err, saved.error().message);
        }
    }
    out << (change.dryRun ? "dry run: links would be: " : "links: ") << shown(links->version) << "|"
        << shown(links->contact) << "|" << shown(links->appId) << "|" << shown(links->adUnit) << "\n";
    return 0;
}

int accountsList(const ListFlags& flags, Store& store, std::ostream& out, std::ostream& err) {
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return fail(err, "--format wants text, csv or json");
    }
    auto accounts = store.accounts();
    if (!accounts) {
        return fail(err, accounts.error().message);
    }
    std::erase_if(*accounts,
                  [&](const Account& a) { return flags.account && a.accountId != *flags.account; });
    if (*format != ListFormat::text) {
        exportAccounts(out, *accounts, *format);
        return 0;
    }
    for (const auto& account : *accounts) {
        printAccountLine(out, account);
    }
    return 0;
}

/// The account of row `idText`; a failure's exit code otherwise, saying `missing` when no
/// account has that row.
std::variant<Account, int> accountAtRow(std::string_view idText, Store& store, std::ostream& err,
                                        std::string_view missing) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be an account row number");
    }
    auto account = store.accountByRowId(*id);
    if (!account) {
        return fail(err, account.error().message);
    }
    if (!*account) {
        return fail(err, missing);
    }
    return **account;
}

int accountsShow(std::string_view idText, Store& store, std::ostream& out, std::ostream& err) {
    auto account = accountAtRow(idText, store, err, "no account has that row number");
    if (const int* failed = std::get_if<int>(&account)) {
        return *failed;
    }
    const Account& a = std::get<Account>(account);
    out << "row id:         " << a.rowId << "\naccount id:     " << shown(a.accountId)
        << "\nname:           " << shown(a.name) << "\ncoins:          " << a.coins
        << "\nlevel:          " << a.level << "\nreferral code:  " << shown(a.referenceCode)
        << "\nbound code:     " << shown(a.boundCode) << "\npicture:        " << a.image.size()
        << " B of Base64\n";
    auto friends = store.friendsOf(a.referenceCode);
    if (!friends) {
        return fail(err, friends.error().message);
    }
    out << "friends:        " << friends->size() << "\n";
    return 0;
}

/// The account of row `idText` for a change; a failure's exit code otherwise.
std::variant<Account, int> accountToChange(std::string_view idText, Store& store, std::ostream& err) {
    return accountAtRow(idText, store, err, describe(Refusal::unknownAccount));
}

base::Result<AccountEdit> accountEdit(const AccountFlags& flags) {
    AccountEdit edit;
    if (flags.name) {
        if (auto refused = checkReplyField("--name", *flags.name, limits::name)) {
            return base::Error{*refused};
        }
        edit.name = *flags.name;
    }
    const std::array<
        std::tuple<std::string_view, const std::optional<std::string>&, std::optional<std::int32_t>&>, 2>
        numbers{{{"--coins", flags.coins, edit.coins}, {"--level", flags.level, edit.level}}};
    for (const auto& [option, given, field] : numbers) {
        if (given) {
            field = parseWholeNumber(*given);
            if (!field || *field < 0) {
                return base::Error{std::string(option) + " wants a whole number of at least 0"};
            }
        }
    }
    if (!edit.name && !edit.coins && !edit.level) {
        return base::Error{"accounts edit needs at least one of --name, --coins, --level"};
    }
    return edit;
}

int accountsEdit(std::string_view idText, const AccountFlags& flags, const Change& change, Store& store,
                 std::ostream& out, std::ostream& err) {
    const auto edit = accountEdit(flags);
    if (!edit) {
        return fail(err, edit.error().message);
    }
    auto account = accountToChange(idText, store, err);
    if (const int* failed = std::get_if<int>(&account)) {
        return *failed;
    }
    Account a = std::get<Account>(account);
    if (!change.dryRun) {
        if (int code = outcome(err, store.editAccount(a.rowId, *edit, Actor::admin())); code != 0) {
            return code;
        }
    }
    a.name = edit->name.value_or(a.name);
    a.coins = edit->coins.value_or(a.coins);
    a.level = edit->level.value_or(a.level);
    out << wouldPrefix(change) << "changed account #" << a.rowId << " to:\n";
    printAccountLine(out, a);
    return 0;
}

int accountsDelete(std::string_view idText, const Change& change, Store& store, std::ostream& out,
                   std::ostream& err) {
    auto account = accountToChange(idText, store, err);
    if (const int* failed = std::get_if<int>(&account)) {
        return *failed;
    }
    const Account& a = std::get<Account>(account);
    if (!change.dryRun) {
        if (int code = outcome(err, store.deleteAccount(a.rowId, Actor::admin())); code != 0) {
            return code;
        }
    }
    out << wouldPrefix(change) << "deleted account #" << a.rowId << " (" << shown(a.accountId)
        << "); its orders stay without delivery details\n";
    return 0;
}

struct AuditFlags {
    std::optional<std::string> account;
    std::optional<std::string> since;
};

int auditList(const AuditFlags& flags, Store& store, std::ostream& out, std::ostream& err) {
    if (flags.since && !readsAsUtcTime(*flags.since)) {
        return fail(err, sinceProblem);
    }
    auto entries = store.auditLog(AuditFilter{flags.account, flags.since});
    if (!entries) {
        return fail(err, entries.error().message);
    }
    for (const auto& entry : *entries) {
        printAuditEntry(out, entry);
    }
    return 0;
}

int backup(const std::string& file, const StoreConfig& config, std::ostream& out, std::ostream& err) {
    if (auto made = backupStore(config, file); !made) {
        return fail(err, made.error().message);
    }
    out << "backed up " << describeStore(config) << " to " << file << "\n";
    return 0;
}

int restore(const std::string& file, const Change& change, const StoreConfig& config, std::ostream& out,
            std::ostream& err) {
    if (change.dryRun) {
        if (auto usable = checkBackup(config, file); !usable) {
            return fail(err, usable.error().message);
        }
        out << "dry run: " << file << " is a readable backup; restoring it would replace every row of "
            << describeStore(config) << "\n";
        return 0;
    }
    if (auto restored = restoreStore(config, file); !restored) {
        return fail(err, restored.error().message);
    }
    out << "restored " << describeStore(config) << " from " << file << "\n";
    return 0;
}

// --- the command line ---

/// What every command shares: the streams, the store flags (each command declares them; only
/// the chosen one fills them) and the exit code the command that ran leaves.
struct Session {
    std::ostream& out;
    std::ostream& err;
    StoreFlags store;
    int exitCode = 0;
};

/// An admin command's work on the opened store.
using StoreWork = std::function<int(Store&, std::ostream& out, std::ostream& err)>;

void addStoreOptions(CLI::App& command, StoreFlags& flags) {
    auto* dataDir = command.add_option(
        "--data-dir", flags.dataDir,
        "SQLite in DIR (default $XDG_DATA_HOME/purrvale-server, else ~/.local/share/purrvale-server)");
    auto* database = command.add_option("--database", flags.databaseUrl,
                                        "PostgreSQL at URL, e.g. postgresql://purrvale@db.example/purrvale");
    dataDir->type_name("DIR")->group("Store");
    database->type_name("URL")->group("Store")->excludes(dataDir);
}

/// Gives `command` the store options and makes it run `work` on the store they name.
void runOnStore(CLI::App& command, Session& session, StoreWork work) {
    addStoreOptions(command, session.store);
    command.callback([&session, work = std::move(work)] {
        auto store = open(session.store, session.err);
        session.exitCode = store ? work(**store, session.out, session.err) : 1;
    });
}

/// Gives `command` the store options and makes it run `work` with the store's configuration.
void runOnStoreConfig(CLI::App& command, Session& session,
                      std::function<int(const StoreConfig&, std::ostream& out, std::ostream& err)> work) {
    addStoreOptions(command, session.store);
    command.callback([&session, work = std::move(work)] {
        const auto config = storeConfig(session.store);
        session.exitCode =
            config ? work(*config, session.out, session.err) : fail(session.err, config.error().message);
    });
}

/// The ID argument of `command`, kept as text: the command says why a text is no ID.
std::shared_ptr<std::string> addId(CLI::App& command, const std::string& description) {
    auto id = std::make_shared<std::string>();
    command.add_option("ID", *id, description)->required()->type_name("");
    return id;
}

/// A word that only groups commands, such as `orders`. Exactly one of its commands: that also
/// keeps CLI11 from reading a value that names a command (`--title list`) as that command.
CLI::App& addGroup(CLI::App& app, const std::string& name, const std::string& description) {
    auto& group = *app.add_subcommand(name, description);
    group.require_subcommand(1);
    return group;
}

/// `--dry-run` on a command that changes data.
std::shared_ptr<Change> addDryRun(CLI::App& command) {
    auto change = std::make_shared<Change>();
    command.add_flag("--dry-run", change->dryRun, "check and show the change without making it");
    return change;
}

void addServe(CLI::App& app, Session& session) {
    auto& command = *app.add_subcommand("serve", "Run the game service until SIGINT or SIGTERM");
    auto flags = std::make_shared<ServeFlags>();
    for (const auto& setting : serveSettings()) {
        auto& value = flags->given[std::string(setting.key)];
        command.add_option("--" + std::string(setting.key), value, setting.help)
            ->type_name(std::string(setting.typeName));
    }
    command
        .add_option("--settings", flags->settingsFile,
                    "a JSON object of these settings by name without --, e.g. {\"threads\": 8}; "
                    "options given here win")
        ->type_name("FILE");
    command.add_flag("--demo", flags->demo, "add demo items with pictures when the catalogue is empty");
    addStoreOptions(command, session.store);
    command.callback(
        [&session, flags] { session.exitCode = serve(*flags, session.store, session.out, session.err); });
}

void addCatalogueAdd(CLI::App& catalogue, Session& session) {
    auto& command = *catalogue.add_subcommand("add", "Add an item; it prints the item's number");
    auto flags = std::make_shared<NewItemFlags>();
    command.add_option("--title", flags->title, "the item's name in the shop (needed)")->type_name("T");
    command.add_option("--coins", flags->coins, "its cost in coins, at least 1 (needed)")->type_name("N");
    command.add_option("--price", flags->price, "the price text shown with it, e.g. $9.99 (needed)")
        ->type_name("TEXT");
    command.add_option("--picture", flags->picture, "a PNG or JPEG of at most 512 KiB")->type_name("FILE");
    auto change = addDryRun(command);
    runOnStore(command, session, [flags, change](Store& store, std::ostream& out, std::ostream& err) {
        return catalogueAdd(*flags, *change, store, out, err);
    });
}

void addCatalogueList(CLI::App& catalogue, Session& session) {
    auto& command = *catalogue.add_subcommand("list", "List the items: number, coins, price, picture, title");
    runOnStore(command, session, catalogueList);
}

void addCatalogueRemove(CLI::App& catalogue, Session& session) {
    auto& command = *catalogue.add_subcommand("remove", "Remove an item; its number is never reused");
    auto id = addId(command, "the item's number");
    auto change = addDryRun(command);
    runOnStore(command, session, [id, change](Store& store, std::ostream& out, std::ostream& err) {
        return catalogueRemove(*id, *change, store, out, err);
    });
}

void addFormat(CLI::App& command, ListFlags& flags) {
    command.add_option("--format", flags.format, "text (default), csv or json")->type_name("FORMAT");
}

void addOrdersList(CLI::App& orders, Session& session) {
    auto& command = *orders.add_subcommand("list", "List the orders with their delivery details");
    auto flags = std::make_shared<ListFlags>();
    command.add_option("--status", flags->status, "only pending or only complete orders")->type_name("STATE");
    command.add_option("--since", flags->since, "only orders placed at or after this UTC time")
        ->type_name("DATE");
    command.add_option("--account", flags->account, "only orders of this account id")->type_name("ID");
    addFormat(command, *flags);
    runOnStore(command, session, [flags](Store& store, std::ostream& out, std::ostream& err) {
        return ordersList(*flags, store, out, err);
    });
}

/// `orders complete` and `orders reopen`: the order's state set, as the buyer's game shows it.
void addOrderState(CLI::App& orders, Session& session, const std::string& name,
                   const std::string& description, OrderState state) {
    auto& command = *orders.add_subcommand(name, description);
    auto id = addId(command, "the order's number");
    auto change = addDryRun(command);
    runOnStore(command, session, [id, change, state](Store& store, std::ostream& out, std::ostream& err) {
        return ordersSetState(*id, state, *change, store, out, err);
    });
}

void addOrdersShow(CLI::App& orders, Session& session) {
    auto& command = *orders.add_subcommand("show", "Show an order and its buyer's coin history");
    auto id = addId(command, "the order's number");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return ordersShow(*id, store, out, err);
    });
}

void addLinksSet(CLI::App& links, Session& session) {
    auto& command = *links.add_subcommand("set", "Change the links the game asks for; others stay");
    auto flags = std::make_shared<LinkFlags>();
    command
        .add_option("--version", flags->version, "1 while the build is current, else a newer build's link")
        ->type_name("TEXT");
    command.add_option("--contact", flags->contact, "the contact page")->type_name("URL");
    command.add_option("--app-id", flags->appId, "the advertising app id")->type_name("TEXT");
    command.add_option("--ad-unit", flags->adUnit, "the advertising unit")->type_name("TEXT");
    auto change = addDryRun(command);
    runOnStore(command, session, [flags, change](Store& store, std::ostream& out, std::ostream& err) {
        return linksSet(*flags, *change, store, out, err);
    });
}

void addAccountsList(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand("list", "List the accounts, one line each");
    auto flags = std::make_shared<ListFlags>();
    command.add_option("--account", flags->account, "only the account with this id")->type_name("ID");
    addFormat(command, *flags);
    runOnStore(command, session, [flags](Store& store, std::ostream& out, std::ostream& err) {
        return accountsList(*flags, store, out, err);
    });
}

void addAccountsShow(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand("show", "Show one account and how many friends it has");
    auto id = addId(command, "the account's row number, as accounts list shows it");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return accountsShow(*id, store, out, err);
    });
}

void addAccountsEdit(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand("edit", "Change an account's name, coins or level (audited)");
    auto id = addId(command, "the account's row number");
    auto flags = std::make_shared<AccountFlags>();
    command.add_option("--name", flags->name, "the name the game shows")->type_name("T");
    command.add_option("--coins", flags->coins, "coins, at least 0")->type_name("N");
    command.add_option("--level", flags->level, "level, at least 0")->type_name("N");
    auto change = addDryRun(command);
    runOnStore(command, session, [id, flags, change](Store& store, std::ostream& out, std::ostream& err) {
        return accountsEdit(*id, *flags, *change, store, out, err);
    });
}

void addAccountsDelete(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand(
        "delete", "Delete an account at its player's request; its orders stay without delivery details");
    auto id = addId(command, "the account's row number");
    auto change = addDryRun(command);
    runOnStore(command, session, [id, change](Store& store, std::ostream& out, std::ostream& err) {
        return accountsDelete(*id, *change, store, out, err);
    });
}

void addBackup(CLI::App& app, Session& session) {
    auto& command = *app.add_subcommand("backup", "Copy the whole store to FILE while it serves");
    auto file = std::make_shared<std::string>();
    command.add_option("FILE", *file, "where the copy goes; it must not exist")->required()->type_name("");
    runOnStoreConfig(command, session,
                     [file](const StoreConfig& config, std::ostream& out, std::ostream& err) {
                         return backup(*file, config, out, err);
                     });
}

void addRestore(CLI::App& app, Session& session) {
    auto& command = *app.add_subcommand(
        "restore", "Replace every row of the store by a backup's; stop the servers on it first");
    auto file = std::make_shared<std::string>();
    command.add_option("FILE", *file, "a copy that backup made")->required()->type_name("");
    auto change = addDryRun(command);
    runOnStoreConfig(command, session,
                     [file, change](const StoreConfig& config, std::ostream& out, std::ostream& err) {
                         return restore(*file, *change, config, out, err);
                     });
}

void addAuditList(CLI::App& audit, Session& session) {
    auto& command =
        *audit.add_subcommand("list", "List changes to coins, level, orders and catalogue: who, when");
    auto flags = std::make_shared<AuditFlags>();
    command.add_option("--account", flags->account, "only changes of this account id")->type_name("ID");
    command.add_option("--since", flags->since, "only changes at or after this UTC time")->type_name("DATE");
    runOnStore(command, session, [flags](Store& store, std::ostream& out, std::ostream& err) {
        return auditList(*flags, store, out, err);
    });
}

/// CLI11's help with the usage line first, where readers and scripts look for it.
class UsageFirstFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) {
            return make_expanded(app);
        }
        return make_usage(app, name) + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

/// Why a command line does not parse; `chain` holds the commands it chose, outermost first.
/// Left-over words are named here because CLI11 lists them last first and, where a command
/// is missing, would only say that a subcommand is required.
std::string usageReason(const std::vector<const CLI::App*>& chain, const CLI::Error& problem) {
    const auto wantsCommand = [](const CLI::App& command) {
        return command.get_require_subcommand_min() > 0 && command.get_subcommands().empty();
    };
    for (const auto* command : chain) {
        if (const auto extra = command->remaining(); !extra.empty()) {
            if (extra.front().starts_with("-")) {
                return "unknown option " + extra.front();
            }
            return (wantsCommand(*command) ? "unknown command " : "unexpected argument ") + extra.front();
        }
    }
    return wantsCommand(*chain.back()) ? "a command is missing" : problem.what();
}

/// The one-line reason of a usage mistake and where the usage of its command is.
std::string usageProblem(const CLI::App* app, const CLI::Error& problem) {
    std::vector<const CLI::App*> chain{app};
    std::string path = app->get_name();
    for (auto chosen = app->get_subcommands(); !chosen.empty(); chosen = chosen.front()->get_subcommands()) {
        chain.push_back(chosen.front());
        path += " " + chosen.front()->get_name();
    }
    return std::string(program) + ": " + usageReason(chain, problem) + "\nRun '" + path +
           " --help' for usage.\n";
}

} // namespace

int runCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    Session session{out, err, {}};
    CLI::App app("The Purrvale game service and its admin commands.", std::string(program));
    app.formatter(std::make_shared<UsageFirstFormatter>());
    app.get_formatter()->label("Usage", "usage");
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.group("Commands"); // inherited: the heading commands are listed under in their group's help
    app.set_version_flag("--version", std::string(program) + " " + PURRVALE_VERSION);
    app.failure_message(usageProblem);
    app.require_subcommand(1); // see addGroup

    addServe(app, session);
    auto& catalogue = addGroup(app, "catalogue", "The shop's items");
    addCatalogueAdd(catalogue, session);
    addCatalogueList(catalogue, session);
    addCatalogueRemove(catalogue, session);
    auto& orders = addGroup(app, "orders", "The players' orders");
    addOrdersList(orders, session);
    addOrderState(orders, session, "complete", "Mark an order complete; the buyer's game shows it",
                  OrderState::complete);
    addOrderState(orders, session, "reopen", "Mark a completed order pending again", OrderState::pending);
    addOrdersShow(orders, session);
    auto& links = addGroup(app, "links", "The links the game asks the service for");
    addLinksSet(links, session);
    auto& accounts = addGroup(app, "accounts", "The players' accounts");
    addAccountsList(accounts, session);
    addAccountsShow(accounts, session);
    addAccountsEdit(accounts, session);
    addAccountsDelete(accounts, session);
    auto& auditLog = addGroup(app, "audit", "Who changed what");
    addAuditList(auditLog, session);
    addBackup(app, session);
    addRestore(app, session);

    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    try {
        app.parse(words);
    } catch (const CLI::ParseError& problem) {
        return app.exit(problem, out, err) == 0 ? 0 : badUsage;
    }
    return session.exitCode;
}

} // namespace server
