/*
 * Lists, shows and moves orders from the command line. Each command binds its options to shared
 * objects and gives runOnStore an operation; the operation returns a value, and the print overload
 * for that type writes it. Listing filters the full order list in memory and prints it as text or
 * through exportOrders. The four moves (ship, complete, cancel, reopen) share addOrderMove for
 * their options and moveOrder for their work.
 */
#include "server/admin/orders_commands.h"

#include "server/admin/accounts_commands.h"
#include "server/service/text_rules.h"

#include <array>

namespace server {

namespace {

constexpr std::string_view notAnOrder = "ID must be an order number";

// Nine tab-separated columns, in the order printOrder writes them; the two must change together.
constexpr std::string_view orderHeader = "ORDER\tSTATE\tPLACED\tITEM\tTITLE\tCOST\tBUYER\tCODE\tTRACKING\n";

// Writes one line per order, plus an indented line when there are delivery details. An empty
// tracking text is shown as - so that the last column is never blank. Text that came from clients
// goes through shown.
void printOrder(std::ostream& out, const Order& order) {
    out << order.id << "\t" << stateName(order.state) << "\t" << order.createdAt << "\t" << order.itemId
        << "\t" << shown(order.itemTitle) << "\t" << order.itemCost << "\t" << shown(order.buyerAccountId)
        << "\t" << shown(order.buyerReferenceCode) << "\t"
        << (order.tracking.empty() ? "-" : shown(order.tracking)) << "\n";
    if (order.delivery) {
        const Delivery& d = *order.delivery;
        out << "\tdeliver to: " << shown(d.name) << ", " << shown(d.address) << ", " << shown(d.city)
            << ", phone " << shown(d.phone) << "\n";
    }
}

} // namespace

// The options are checked before the store is read, so a mistyped one gives a usage error without
// loading the orders.
base::Result<OrderList> listOrders(const OrderListFlags& flags, Store& store) {
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return usageError("--format wants text, csv or json");
    }
    if (flags.status && !stateNamed(*flags.status)) {
        return usageError("--status wants review, pending, shipped, complete or cancelled");
    }
    if (flags.since && !readsAsUtcTime(*flags.since)) {
        return usageError(std::string(sinceProblem));
    }
    OrderList list{TRY(store.orders()), *format};
    // An order goes if it fails one of the filters that were given, so the filters combine with
    // and. A filter that was not given removes nothing.
    std::erase_if(list.orders, [&](const Order& o) {
        return (flags.status && stateName(o.state) != *flags.status) ||
               (flags.since && o.createdAt < *flags.since) ||
               (flags.account && o.buyerAccountId != *flags.account);
    });
    return list;
}

// For a real run the store makes the move and the order is read afterwards, so the reported state
// is what the store now holds. A dry run only reads the order and changes the local copy.
base::Result<OrderMoved> moveOrder(std::string_view idText, OrderMove move, std::string_view text,
                                   bool dryRun, Store& store) {
    const auto id = TRY(parseId(idText, notAnOrder));
    if (!dryRun) {
        TRY(accepted(store.moveOrder(id, move, text, Actor::admin())));
    }
    auto order = TRY(store.findOrder(id));
    // In a dry run this is where an unknown number is noticed, since the store was not asked to
    // move anything.
    if (!order) {
        return base::Error{std::string(describe(Refusal::unknownOrder))};
    }
    if (dryRun) {
        // The numeric value of move is the index, so this list must follow the order of OrderMove
        // and have an entry for each of its values. Index 0 gives shipped, and indexes 3 and 4
        // both give pending. Reordering the enum without this list would make dry runs report the
        // wrong state.
        constexpr std::array targets{OrderState::shipped, OrderState::complete, OrderState::cancelled,
                                     OrderState::pending, OrderState::pending};
        order->state = targets[static_cast<std::size_t>(move)];
    }
    return OrderMoved{dryRun, std::move(*order)};
}

// Searches the full order list for the number, then loads the coin ledger of that order's buyer.
base::Result<OrderWithCoinHistory> showOrder(std::string_view idText, Store& store) {
    const auto id = TRY(parseId(idText, notAnOrder));
    auto orders = TRY(store.orders());
    const auto found = std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return o.id == id; });
    if (found == orders.end()) {
        return base::Error{std::string(describe(Refusal::unknownOrder))};
    }
    // The order is moved out of the list, so from here on found must not be read. The buyer's id
    // is taken from the new object for that reason.
    OrderWithCoinHistory shown{std::move(*found), {}};
    shown.coinChanges = TRY(store.coinLedger(shown.order.buyerAccountId));
    return shown;
}

// The text layout is made here; CSV and JSON go to exportOrders, which has no text form.
void print(std::ostream& out, const OrderList& list) {
    if (list.format != ListFormat::text) {
        return exportOrders(out, list.orders, list.format);
    }
    out << orderHeader;
    for (const auto& order : list.orders) {
        printOrder(out, order);
    }
}

// Gives, for order 7, either "order 7 is shipped" or "dry run: order 7 would be shipped".
void print(std::ostream& out, const OrderMoved& moved) {
    out << (moved.dryRun ? "dry run: order " : "order ") << moved.order.id
        << (moved.dryRun ? " would be " : " is ") << stateName(moved.order.state) << "\n";
}

void print(std::ostream& out, const OrderWithCoinHistory& shownOrder) {
    out << orderHeader;
    printOrder(out, shownOrder.order);
    out << "coin history of buyer " << shown(shownOrder.order.buyerAccountId) << ":\n";
    printCoinChanges(out, shownOrder.coinChanges);
}

namespace {

/// A command that moves an order; `textOption` (--tracking, --reason), when given, is required
/// or optional as `textRequired` says.
void addOrderMove(CLI::App& orders, CommandRun& run, const std::string& name, const std::string& description,
                  OrderMove move, const std::string& textOption = {}, bool textRequired = false) {
    auto& command = *orders.add_subcommand(name, description);
    auto id = addId(command, "the order's number");
    // Stays empty when the move has no text option or the user left it out, and is passed on to
    // moveOrder either way.
    auto text = std::make_shared<std::string>();
    if (!textOption.empty()) {
        // The help text depends on the option's name: a name other than --tracking is described as
        // a reason.
        auto* option =
            command.add_option(textOption, *text,
                               textOption == "--tracking" ? "the shipment's tracking text"
                                                          : "why; the coin ledger and the audit log keep it");
        option->type_name("T");
        if (textRequired) {
            option->required();
        }
    }
    auto dryRun = addDryRun(command);
    runOnStore(command, run, [id, text, dryRun, move](Store& store) -> base::Result<OrderMoved> {
        // The length and content check comes before moveOrder, so a dry run refuses a bad text
        // just as a real run does.
        if (auto bad = checkText("text", *text, limits::deliveryAddress)) {
            return usageError(*bad);
        }
        return moveOrder(*id, move, *text, *dryRun, store);
    });
}

} // namespace

void addOrdersCommands(CLI::App& app, CommandRun& run) {
    auto& orders = addGroup(app, "orders", "The players' orders");

    auto& list = *orders.add_subcommand("list", "List the orders with their delivery details");
    // Shared with the callback because the options are filled during parsing, after this function
    // has returned.
    auto flags = std::make_shared<OrderListFlags>();
    list.add_option("--status", flags->status, "only pending, complete, review (held) or cancelled orders")
        ->type_name("STATE");
    list.add_option("--since", flags->since, "only orders placed at or after this UTC time")
        ->type_name("DATE");
    list.add_option("--account", flags->account, "only orders of this account id")->type_name("ID");
    addFormat(list, flags->format);
    runOnStore(list, run, [flags](Store& store) { return listOrders(*flags, store); });

    // Shipping is the one move that requires a text. Cancelling accepts a reason but works without
    // one, and complete and reopen have no text option.
    addOrderMove(orders, run, "ship", "Mark a pending order shipped, with its tracking text", OrderMove::ship,
                 "--tracking", true);
    addOrderMove(orders, run, "complete", "Mark a pending or shipped order complete", OrderMove::complete);
    addOrderMove(orders, run, "cancel", "Cancel an order; its cost goes back to the buyer", OrderMove::cancel,
                 "--reason");
    addOrderMove(orders, run, "reopen",
                 "Make an order pending again; a cancelled one takes its cost from the buyer again",
                 OrderMove::reopen);

    auto& show = *orders.add_subcommand("show", "Show an order and its buyer's coin history");
    auto id = addId(show, "the order's number");
    runOnStore(show, run, [id](Store& store) { return showOrder(*id, store); });
}

} // namespace server
