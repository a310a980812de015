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

/// An order as a move left it (after a dry run: as it is, in the state the move leads to).
struct OrderMoved {
    bool dryRun = false;
    Order order;
};

/// An order and its buyer's coin ledger, oldest first.
struct OrderWithCoinHistory {
    Order order;
    std::vector<LedgerEntry> coinChanges;
};

/// The orders the filters let through, oldest first, and the format to show them in.
base::Result<OrderList> listOrders(const OrderListFlags& flags, Store& store);
/// Moves the order numbered `idText` (the store's moveOrder, audited as the admin); a dry run
/// only checks that it is there.
base::Result<OrderMoved> moveOrder(std::string_view idText, OrderMove move, std::string_view text,
                                   bool dryRun, Store& store);
base::Result<OrderWithCoinHistory> showOrder(std::string_view idText, Store& store);

/// The text lines the command line shows for each result.
void print(std::ostream& out, const OrderList& list);
void print(std::ostream& out, const OrderMoved& moved);
/// With each change's difference to the one before, so a jump that no play explains shows
/// before the goods ship.
void print(std::ostream& out, const OrderWithCoinHistory& shown);

/// `orders list|show|ship|complete|cancel|reopen`: the players' orders.
void addOrdersCommands(CLI::App& app, CommandRun& run);

} // namespace server
