#include "server/admin/orders_commands.h"

#include "server/admin/accounts_commands.h"

namespace server {

namespace {

constexpr std::string_view notAnOrder = "ID must be an order number";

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

} // namespace

base::Result<OrderList> listOrders(const OrderListFlags& flags, Store& store) {
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return usageError("--format wants text, csv or json");
    }
    if (flags.status && *flags.status != "pending" && *flags.status != "complete" &&
        *flags.status != "review" && *flags.status != "cancelled") {
        return usageError("--status wants pending, complete, review or cancelled");
    }
    if (flags.since && !readsAsUtcTime(*flags.since)) {
        return usageError(std::string(sinceProblem));
    }
    OrderList list{TRY(store.orders()), *format};
    std::erase_if(list.orders, [&](const Order& o) {
        return (flags.status && stateName(o.state) != *flags.status) ||
               (flags.since && o.createdAt < *flags.since) ||
               (flags.account && o.buyerAccountId != *flags.account);
    });
    return list;
}

base::Result<OrderStateSet> setOrderState(std::string_view idText, OrderState state, bool dryRun,
                                          Store& store) {
    const auto id = TRY(parseId(idText, notAnOrder));
    TRY(accepted(dryRun
                     ? present(
                           store.orders(), [&](const Order& o) { return o.id == id; }, Refusal::unknownOrder)
                     : store.setOrderState(id, state, Actor::admin())));
    return OrderStateSet{dryRun, id, state};
}

base::Result<OrderWithCoinHistory> showOrder(std::string_view idText, Store& store) {
    const auto id = TRY(parseId(idText, notAnOrder));
    auto orders = TRY(store.orders());
    const auto found = std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return o.id == id; });
    if (found == orders.end()) {
        return base::Error{std::string(describe(Refusal::unknownOrder))};
    }
    OrderWithCoinHistory shown{std::move(*found), {}};
    shown.coinChanges = TRY(store.coinLedger(shown.order.buyerAccountId));
    return shown;
}

void print(std::ostream& out, const OrderList& list) {
    if (list.format != ListFormat::text) {
        return exportOrders(out, list.orders, list.format);
    }
    for (const auto& order : list.orders) {
        printOrder(out, order);
    }
}

void print(std::ostream& out, const OrderStateSet& set) {
    out << (set.dryRun ? "dry run: " : "") << "order #" << set.id << (set.dryRun ? " would be " : " is ")
        << stateName(set.state) << "\n";
}

void print(std::ostream& out, const OrderWithCoinHistory& shownOrder) {
    printOrder(out, shownOrder.order);
    out << "coin history of buyer " << shown(shownOrder.order.buyerAccountId) << ":\n";
    printCoinChanges(out, shownOrder.coinChanges);
}

namespace {

/// `orders complete` and `orders reopen`: the order's state set, as the buyer's game shows it.
void addOrderState(CLI::App& orders, CommandRun& run, const std::string& name, const std::string& description,
                   OrderState state) {
    auto& command = *orders.add_subcommand(name, description);
    auto id = addId(command, "the order's number");
    auto dryRun = addDryRun(command);
    runOnStore(command, run,
               [id, dryRun, state](Store& store) { return setOrderState(*id, state, *dryRun, store); });
}

} // namespace

void addOrdersCommands(CLI::App& app, CommandRun& run) {
    auto& orders = addGroup(app, "orders", "The players' orders");

    auto& list = *orders.add_subcommand("list", "List the orders with their delivery details");
    auto flags = std::make_shared<OrderListFlags>();
    list.add_option("--status", flags->status, "only pending, complete, review (held) or cancelled orders")
        ->type_name("STATE");
    list.add_option("--since", flags->since, "only orders placed at or after this UTC time")
        ->type_name("DATE");
    list.add_option("--account", flags->account, "only orders of this account id")->type_name("ID");
    addFormat(list, flags->format);
    runOnStore(list, run, [flags](Store& store) { return listOrders(*flags, store); });

    addOrderState(orders, run, "complete", "Mark an order complete; the buyer's game shows it",
                  OrderState::complete);
    addOrderState(orders, run, "reopen", "Mark a completed order pending again", OrderState::pending);

    auto& show = *orders.add_subcommand("show", "Show an order and its buyer's coin history");
    auto id = addId(show, "the order's number");
    runOnStore(show, run, [id](Store& store) { return showOrder(*id, store); });
}

} // namespace server
