#include "server/admin/cli.h"

#include "base/base64.h"
#include "base/data_directory.h"
#include "base/log.h"
#include "base/picture.h"
#include "server/admin/demo_catalogue.h"
#include "server/http/game_server.h"
#include "server/service/text_rules.h"

#include <CLI/CLI.hpp>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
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
    std::optional<std::string> listen;
    std::optional<std::string> threads;
    std::optional<std::string> queueDepth;
    std::optional<std::string> bodyLimit;
    bool demo = false;
};

struct NewItemFlags {
    std::optional<std::string> title;
    std::optional<std::string> coins;
    std::optional<std::string> price;
    std::optional<std::string> picture;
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

std::optional<std::unique_ptr<Store>> open(const StoreFlags& flags, std::ostream& err) {
    const auto config = storeConfig(flags);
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

// --- what the commands do ---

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
std::optional<std::string> serverConfig(const ServeFlags& flags, ServerConfig& config) {
    if (flags.listen && !parseListen(*flags.listen, config)) {
        return "--listen wants HOST:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
    }
    if (flags.threads) {
        const auto count = parseWholeNumber(*flags.threads);
        if (!count || *count < 1 || *count > 256) {
            return "--threads wants a number from 1 to 256";
        }
        config.threads = static_cast<unsigned>(*count);
    }
    if (flags.queueDepth) {
        const auto count = parseWholeNumber(*flags.queueDepth);
        if (!count || *count < 1) {
            return "--queue-depth wants a number of requests, at least 1";
        }
        config.queueDepth = static_cast<std::size_t>(*count);
    }
    if (flags.bodyLimit) {
        const auto bytes = parseWholeNumber(*flags.bodyLimit);
        if (!bytes || *bytes < 1024) {
            return "--body-limit wants a number of bytes, at least 1024";
        }
        config.bodyLimit = static_cast<std::size_t>(*bytes);
    }
    return std::nullopt;
}

int serve(const ServeFlags& flags, const StoreFlags& storeFlags, std::ostream& out, std::ostream& err) {
    ServerConfig config;
    if (auto problem = serverConfig(flags, config)) {
        return fail(err, *problem);
    }
    auto store = open(storeFlags, err);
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

int catalogueAdd(const NewItemFlags& flags, Store& store, std::ostream& out, std::ostream& err) {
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
    auto id = store.addCatalogueItem(item);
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

int catalogueRemove(std::string_view idText, Store& store, std::ostream& out, std::ostream& err) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be a catalogue item number");
    }
    if (int code = outcome(err, store.removeCatalogueItem(*id)); code != 0) {
        return code;
    }
    out << "removed catalogue item #" << *id << "\n";
    return 0;
}

int ordersList(Store& store, std::ostream& out, std::ostream& err) {
    auto orders = store.orders();
    if (!orders) {
        return fail(err, orders.error().message);
    }
    for (const auto& order : *orders) {
        printOrder(out, order);
    }
    return 0;
}

int ordersSetState(std::string_view idText, OrderState state, Store& store, std::ostream& out,
                   std::ostream& err) {
    const auto id = parseId(idText);
    if (!id) {
        return fail(err, "ID must be an order number");
    }
    if (int code = outcome(err, store.setOrderState(*id, state)); code != 0) {
        return code;
    }
    out << "order #" << *id << " is " << (state == OrderState::complete ? "complete" : "pending") << "\n";
    return 0;
}

int linksSet(const LinkFlags& flags, Store& store, std::ostream& out, std::ostream& err) {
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
    if (auto saved = store.setLinks(*links); !saved) {
        return fail(err, saved.error().message);
    }
    out << "links: " << links->version << "|" << links->contact << "|" << links->appId << "|" << links->adUnit
        << "\n";
    return 0;
}

int accountsList(Store& store, std::ostream& out, std::ostream& err) {
    auto accounts = store.accounts();
    if (!accounts) {
        return fail(err, accounts.error().message);
    }
    for (const auto& account : *accounts) {
        printAccountLine(out, account);
    }
    return 0;
}

int accountsShow(std::string_view idText, Store& store, std::ostream& out, std::ostream& err) {
    const auto id = parseId(idText);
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

void addServe(CLI::App& app, Session& session) {
    auto& command = *app.add_subcommand("serve", "Run the game service until SIGINT or SIGTERM");
    auto flags = std::make_shared<ServeFlags>();
    const ServerConfig defaults;
    command
        .add_option("--listen", flags->listen,
                    "address and port, e.g. [::1]:8080 (default " + defaults.address + ":" +
                        std::to_string(defaults.port) + ")")
        ->type_name("HOST:PORT");
    command
        .add_option("--threads", flags->threads,
                    "worker threads, 1 to 256 (default " + std::to_string(defaults.threads) + ")")
        ->type_name("N");
    command
        .add_option("--queue-depth", flags->queueDepth,
                    "store requests each lane holds waiting before it answers 503, at least 1 (default " +
                        std::to_string(defaults.queueDepth) + ")")
        ->type_name("N");
    command.add_flag("--demo", flags->demo, "add demo items with pictures when the catalogue is empty");
    command
        .add_option("--body-limit", flags->bodyLimit,
                    "largest request body, at least 1024 (default " + std::to_string(defaults.bodyLimit) +
                        ")")
        ->type_name("BYTES");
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
    runOnStore(command, session, [flags](Store& store, std::ostream& out, std::ostream& err) {
        return catalogueAdd(*flags, store, out, err);
    });
}

void addCatalogueList(CLI::App& catalogue, Session& session) {
    auto& command = *catalogue.add_subcommand("list", "List the items: number, coins, price, picture, title");
    runOnStore(command, session, catalogueList);
}

void addCatalogueRemove(CLI::App& catalogue, Session& session) {
    auto& command = *catalogue.add_subcommand("remove", "Remove an item; its number is never reused");
    auto id = addId(command, "the item's number");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return catalogueRemove(*id, store, out, err);
    });
}

void addOrdersList(CLI::App& orders, Session& session) {
    auto& command = *orders.add_subcommand("list", "List the orders with their delivery details");
    runOnStore(command, session, ordersList);
}

void addOrdersComplete(CLI::App& orders, Session& session) {
    auto& command = *orders.add_subcommand("complete", "Mark an order complete; the buyer's game shows it");
    auto id = addId(command, "the order's number");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return ordersSetState(*id, OrderState::complete, store, out, err);
    });
}

void addOrdersReopen(CLI::App& orders, Session& session) {
    auto& command = *orders.add_subcommand("reopen", "Mark a completed order pending again");
    auto id = addId(command, "the order's number");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return ordersSetState(*id, OrderState::pending, store, out, err);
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
    runOnStore(command, session, [flags](Store& store, std::ostream& out, std::ostream& err) {
        return linksSet(*flags, store, out, err);
    });
}

void addAccountsList(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand("list", "List the accounts, one line each");
    runOnStore(command, session, accountsList);
}

void addAccountsShow(CLI::App& accounts, Session& session) {
    auto& command = *accounts.add_subcommand("show", "Show one account and how many friends it has");
    auto id = addId(command, "the account's row number, as accounts list shows it");
    runOnStore(command, session, [id](Store& store, std::ostream& out, std::ostream& err) {
        return accountsShow(*id, store, out, err);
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
    addOrdersComplete(orders, session);
    addOrdersReopen(orders, session);
    auto& links = addGroup(app, "links", "The links the game asks the service for");
    addLinksSet(links, session);
    auto& accounts = addGroup(app, "accounts", "The players' accounts");
    addAccountsList(accounts, session);
    addAccountsShow(accounts, session);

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
