#pragma once

#include "server/admin/command_line.h"
#include "server/admin/export.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

/// `orders list`'s filters and format, as given.
struct OrderListFlags {
    std::optional<std::string> status;
    std::optional<std::string> since;
    std::optional<std::string> account;
    std::string format = "text";
};

struct OrderList {
    std::vector<Order> orders;
    ListFormat format = ListFormat::text;
};

struct OrderStateSet {
    bool dryRun = false;
    std::int64_t id = 0;
    OrderState state = OrderState::pending;
};

/// An order and its buyer's coin ledger, oldest first.
struct OrderWithCoinHistory {
    Order order;
    std::vector<LedgerEntry> coinChanges;
};

/// The orders the filters let through, oldest first, and the format to show them in.
base::Result<OrderList> listOrders(const OrderListFlags& flags, Store& store);
/// Sets the state of the order numbered `idText`; a dry run only checks that it is there.
base::Result<OrderStateSet> setOrderState(std::string_view idText, OrderState state, bool dryRun,
                                          Store& store);
base::Result<OrderWithCoinHistory> showOrder(std::string_view idText, Store& store);

/// The text lines the command line shows for each result.
void print(std::ostream& out, const OrderList& list);
void print(std::ostream& out, const OrderStateSet& set);
/// With each change's difference to the one before, so a jump that no play explains shows
/// before the goods ship.
void print(std::ostream& out, const OrderWithCoinHistory& shown);

/// `orders list|complete|reopen|show`: the players' orders.
void addOrdersCommands(CLI::App& app, CommandRun& run);

} // namespace server
