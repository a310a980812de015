#include "server/admin/cli.h"

#include "base/base64.h"
#include "base/data_directory.h"
#include "base/log.h"
#include "base/picture.h"
#include "server/admin/demo_catalogue.h"
#include "server/http/game_server.h"
#include "server/service/text_rules.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace server {

namespace {

constexpr std::string_view storeUsage = "[--data-dir DIR | --database URL]";
constexpr std::size_t maxPictureFileBytes = 512 * 1024;

/// The options of one command: `--name value` pairs, bare `--flag`s and positional words.
struct Options {
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> positional;

    const std::string* value(std::string_view name) const {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
    bool has(std::string_view flag) const { return flags.contains(flag); }
};

class Command {
public:
    Command(std::string usage, std::set<std::string, std::less<>> valueOptions,
            std::set<std::string, std::less<>> flagOptions, std::size_t positionalCount)
        : m_usage(std::move(usage)), m_valueOptions(std::move(valueOptions)),
          m_flagOptions(std::move(flagOptions)), m_positionalCount(positionalCount) {
        m_valueOptions.insert("--data-dir");
        m_valueOptions.insert("--database");
    }

    const std::string& usage() const { return m_usage; }

    /// Parses `args`; on a usage error (or --help) writes to the streams and gives the exit code.
    std::optional<Options> parse(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
                                 int& exitCode) const {
        Options options;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string arg(args[i]);
            if (arg == "--help" || arg == "-h") {
                out << "usage: purrvale-server " << m_usage << "\n";
                exitCode = 0;
                return std::nullopt;
            }
            if (m_flagOptions.contains(arg)) {
                options.flags.insert(arg);
            } else if (m_valueOptions.contains(arg)) {
                if (i + 1 == args.size()) {
                    return usageError(err, arg + " needs a value", exitCode);
                }
                options.values[arg] = std::string(args[++i]);
            } else if (arg.starts_with("--")) {
                return usageError(err, "unknown option " + arg, exitCode);
            } else {
                options.positional.push_back(arg);
            }
        }
        if (options.positional.size() != m_positionalCount) {
            return usageError(err, "wrong number of arguments", exitCode);
        }
        if (options.value("--data-dir") && options.value("--database")) {
            return usageError(err, "give --data-dir or --database, not both", exitCode);
        }
        return options;
    }

private:
    std::optional<Options> usageError(std::ostream& err, const std::string& problem, int& exitCode) const {
        err << "purrvale-server: " << problem << "\nusage: purrvale-server " << m_usage << "\n";
        exitCode = 2;
        return std::nullopt;
    }

    std::string m_usage;
    std::set<std::string, std::less<>> m_valueOptions;
    std::set<std::string, std::less<>> m_flagOptions;
    std::size_t m_positionalCount;
};

base::Result<StoreConfig> storeConfig(const Options& options) {
    if (const auto* url = options.value("--database")) {
        return StoreConfig{"", *url};
    }
    const auto* dir = options.value("--data-dir");
    auto folder = base::resolveDataDirectory(dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt,
                                             "purrvale-server");
    if (!folder) {
        return folder.error();
    }
    return StoreConfig{folder->string(), ""};
}

std::string describeStore(const StoreConfig& config) {
    return config.databaseUrl.empty() ? "SQLite in " + config.dataDir
                                      : "PostgreSQL at " + redactedUrl(config.databaseUrl);
}

std::optional<std::unique_ptr<Store>> open(const Options& options, std::ostream& err) {
    const auto config = storeConfig(options);
    if (!config) {
        err << "purrvale-server: " << config.error().message << "\n";
        return std::nullopt;
    }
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

void printItem(std::ostream& out, const CatalogueItem& item) {
    out << "#" << item.id << "\t" << item.coins << " coins\t" << item.price << "\t"
        << (item.picture ? std::to_string(item.picture->size()) + " B picture" : "no picture") << "\t"
        << item.title << "\n";
}

void printOrder(std::ostream& out, const Order& order) {
    out << "#" << order.id << "\t" << (order.state == OrderState::complete ? "complete" : "pending") << "\t"
        << order.createdAt << "\titem " << order.itemId << " \"" << order.itemTitle << "\"\t"
        << order.itemCost << " coins\tbuyer " << order.buyerFbid << " (" << order.buyerReferenceCode << ")\n";
    if (order.delivery) {
        const Delivery& d = *order.delivery;
        out << "\tdeliver to: " << d.name << ", " << d.address << ", " << d.city << ", phone " << d.phone
            << "\n";
    }
}

void printAccountLine(std::ostream& out, const Account& a) {
    out << "#" << a.rowId << "\t" << a.fbid << "\t" << a.name << "\t" << a.coins << " coins\tlevel "
        << a.level << "\tcode " << a.referenceCode << "\tbound " << a.boundCode << "\n";
}

// --- commands ---

/// HOST:PORT (an IPv6 host in brackets) into `config`; false when it does not read.
bool parseListen(std::string_view listen, ServerConfig& config) {
    const auto colon = listen.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto portText = listen.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || failure != std::errc() || end != portText.data() + portText.size()) {
        return false;
    }
    auto host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    config.address = std::string(host);
    config.port = port;
    return true;
}

/// The serve options into a server configuration; the problem text when one is wrong.
std::optional<std::string> serverConfig(const Options& options, ServerConfig& config) {
    if (const auto* listen = options.value("--listen"); listen && !parseListen(*listen, config)) {
        return "--listen wants HOST:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
    }
    if (const auto* threads = options.value("--threads")) {
        const auto count = parseWholeNumber(*threads);
        if (!count || *count < 1 || *count > 256) {
            return "--threads wants a number from 1 to 256";
        }
        config.threads = static_cast<unsigned>(*count);
    }
    if (const auto* depth = options.value("--queue-depth")) {
        const auto count = parseWholeNumber(*depth);
        if (!count || *count < 1) {
            return "--queue-depth wants a number of requests, at least 1";
        }
        config.queueDepth = static_cast<std::size_t>(*count);
    }
    if (const auto* limit = options.value("--body-limit")) {
        const auto bytes = parseWholeNumber(*limit);
        if (!bytes || *bytes < 1024) {
            return "--body-limit wants a number of bytes, at least 1024";
        }
        config.bodyLimit = static_cast<std::size_t>(*bytes);
    }
    return std::nullopt;
}

int serve(const Options& options, std::ostream& out, std::ostream& err) {
    ServerConfig config;
    if (auto problem = serverConfig(options, config)) {
        return fail(err, *problem);
    }
    auto store = open(options, err);
    if (!store) {
        return 1;
    }
    const auto where = storeConfig(options).value();
    if (options.has("--demo")) {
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

int catalogueAdd(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    const auto* title = options.value("--title");
    const auto* coins = options.value("--coins");
    const auto* price = options.value("--price");
    if (!title || !coins || !price) {
        return fail(err, "catalogue add needs --title, --coins and --price");
    }
    NewCatalogueItem item{*title, 0, *price, std::nullopt};
    const auto cost = parseWholeNumber(*coins);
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
    if (const auto* path = options.value("--picture")) {
        auto picture = pictureAsBase64(*path);
        if (!picture) {
            return fail(err, picture.error().message);
        }
        item.picture = std::move(*picture);
    }
    auto id = store.addCatalogueItem(item);
    if (!id) {
        return fail(err, id.error().message);
    }
    out << "added catalogue item #" << *id << "\n";
    return 0;
}

int catalogueList(const Options&, Store& store, std::ostream& out, std::ostream& err) {
    auto items = store.catalogue();
    if (!items) {
        return fail(err, items.error().message);
    }
    for (const auto& item : *items) {
        printItem(out, item);
    }
    return 0;
}

int catalogueRemove(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    const auto id = parseId(options.positional[0]);
    if (!id) {
        return fail(err, "ID must be a catalogue item number");
    }
    if (int code = outcome(err, store.removeCatalogueItem(*id)); code != 0) {
        return code;
    }
    out << "removed catalogue item #" << *id << "\n";
    return 0;
}

int ordersList(const Options&, Store& store, std::ostream& out, std::ostream& err) {
    auto orders = store.orders();
    if (!orders) {
        return fail(err, orders.error().message);
    }
    for (const auto& order : *orders) {
        printOrder(out, order);
    }
    return 0;
}

int ordersSetState(const Options& options, Store& store, OrderState state, std::ostream& out,
                   std::ostream& err) {
    const auto id = parseId(options.positional[0]);
    if (!id) {
        return fail(err, "ID must be an order number");
    }
    if (int code = outcome(err, store.setOrderState(*id, state)); code != 0) {
        return code;
    }
    out << "order #" << *id << " is " << (state == OrderState::complete ? "complete" : "pending") << "\n";
    return 0;
}

int ordersComplete(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    return ordersSetState(options, store, OrderState::complete, out, err);
}

int ordersReopen(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    return ordersSetState(options, store, OrderState::pending, out, err);
}

int linksSet(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    auto links = store.links();
    if (!links) {
        return fail(err, links.error().message);
    }
    const std::array<std::pair<const char*, std::string*>, 4> fields{{
        {"--version", &links->version},
        {"--contact", &links->contact},
        {"--app-id", &links->appId},
        {"--ad-unit", &links->adUnit},
    }};
    bool any = false;
    for (const auto& [option, field] : fields) {
        if (const auto* value = options.value(option)) {
            if (auto refused = checkReplyField(option, *value, limits::link)) {
                return fail(err, *refused);
            }
            *field = *value;
            any = true;
        }
    }
    if (!any) {
        return fail(err, "links set needs at least one of --version, --contact, --app-id, --ad-unit");
    }
    if (auto saved = store.setLinks(*links); !saved) {
        return fail(err, saved.error().message);
    }
    out << "links: " << links->version << "|" << links->contact << "|" << links->appId << "|" << links->adUnit
        << "\n";
    return 0;
}

int accountsList(const Options&, Store& store, std::ostream& out, std::ostream& err) {
    auto accounts = store.accounts();
    if (!accounts) {
        return fail(err, accounts.error().message);
    }
    for (const auto& account : *accounts) {
        printAccountLine(out, account);
    }
    return 0;
}

int accountsShow(const Options& options, Store& store, std::ostream& out, std::ostream& err) {
    const auto id = parseId(options.positional[0]);
    if (!id) {
        return fail(err, "ID must be an account row number");
    }
    auto account = store.accountByRowId(*id);
    if (!account) {
        return fail(err, account.error().message);
    }
    if (!*account) {
        return fail(err, "no account has that row number");
    }
    const Account& a = **account;
    out << "row id:         " << a.rowId << "\naccount id:     " << a.fbid << "\nname:           " << a.name
        << "\ncoins:          " << a.coins << "\nlevel:          " << a.level
        << "\nreferral code:  " << a.referenceCode << "\nbound code:     " << a.boundCode
        << "\npicture:        " << a.image.size() << " B of Base64\n";
    auto friends = store.friendsOf(a.referenceCode);
    if (!friends) {
        return fail(err, friends.error().message);
    }
    out << "friends:        " << friends->size() << "\n";
    return 0;
}

/// An admin command's work on the opened store.
using AdminAction = int (*)(const Options&, Store&, std::ostream& out, std::ostream& err);

struct CommandEntry {
    std::string_view group;
    std::string_view action; ///< empty for `serve`
    Command command;
    AdminAction run; ///< nullptr for `serve`, which opens the store itself
};

const std::vector<CommandEntry>& commands() {
    const std::string s(storeUsage);
    static const std::vector<CommandEntry> table{
        {"serve", "",
         Command("serve [--listen HOST:PORT] " + s +
                     " [--threads N] [--queue-depth N] [--demo] [--body-limit BYTES]",
                 {"--listen", "--threads", "--queue-depth", "--body-limit"}, {"--demo"}, 0),
         nullptr},
        {"catalogue", "add",
         Command("catalogue add --title T --coins N --price TEXT [--picture FILE] " + s,
                 {"--title", "--coins", "--price", "--picture"}, {}, 0),
         catalogueAdd},
        {"catalogue", "list", Command("catalogue list " + s, {}, {}, 0), catalogueList},
        {"catalogue", "remove", Command("catalogue remove ID " + s, {}, {}, 1), catalogueRemove},
        {"orders", "list", Command("orders list " + s, {}, {}, 0), ordersList},
        {"orders", "complete", Command("orders complete ID " + s, {}, {}, 1), ordersComplete},
        {"orders", "reopen", Command("orders reopen ID " + s, {}, {}, 1), ordersReopen},
        {"links", "set",
         Command("links set [--version TEXT] [--contact URL] [--app-id TEXT] [--ad-unit TEXT] " + s,
                 {"--version", "--contact", "--app-id", "--ad-unit"}, {}, 0),
         linksSet},
        {"accounts", "list", Command("accounts list " + s, {}, {}, 0), accountsList},
        {"accounts", "show", Command("accounts show ID " + s, {}, {}, 1), accountsShow},
    };
    return table;
}

int run(const CommandEntry& entry, const Options& options, std::ostream& out, std::ostream& err) {
    if (!entry.run) {
        return serve(options, out, err);
    }
    auto opened = open(options, err);
    if (!opened) {
        return 1;
    }
    return entry.run(options, **opened, out, err);
}

/// Usage lines of every command, or of one group's commands.
void printUsage(std::ostream& out, std::string_view group = {}) {
    out << "usage: purrvale-server COMMAND ...   (each command takes --help)\n";
    for (const auto& entry : commands()) {
        if (group.empty() || entry.group == group) {
            out << "  purrvale-server " << entry.command.usage() << "\n";
        }
    }
}

} // namespace

int runCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    const auto isHelp = [](std::string_view arg) { return arg == "--help" || arg == "-h"; };
    if (args.empty() || isHelp(args[0]) || args[0] == "help") {
        printUsage(args.empty() ? err : out);
        return args.empty() ? 2 : 0;
    }
    for (const auto& entry : commands()) {
        if (args[0] != entry.group) {
            continue;
        }
        auto rest = args.subspan(1);
        if (!entry.action.empty()) {
            if (rest.empty() || rest[0] != entry.action) {
                continue;
            }
            rest = rest.subspan(1);
        }
        int exitCode = 0;
        auto options = entry.command.parse(rest, out, err, exitCode);
        if (!options) {
            return exitCode;
        }
        return run(entry, *options, out, err);
    }
    const bool knownGroup = std::any_of(commands().begin(), commands().end(),
                                        [&](const auto& entry) { return entry.group == args[0]; });
    if (knownGroup && args.size() == 2 && isHelp(args[1])) {
        printUsage(out, args[0]);
        return 0;
    }
    err << "purrvale-server: unknown command\n";
    printUsage(err, knownGroup ? args[0] : std::string_view());
    return 2;
}

} // namespace server
