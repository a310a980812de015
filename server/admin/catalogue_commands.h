#pragma once

#include "server/admin/command_line.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

/// `catalogue add`'s options, as given.
struct NewItemFlags {
    std::optional<std::string> title;
    std::optional<std::string> coins;
    std::optional<std::string> price;
    std::optional<std::string> picture; ///< a PNG or JPEG file
};

struct ItemAdded {
    bool dryRun = false;
    std::int64_t id = 0; ///< 0 after a dry run
    NewCatalogueItem item;
};

struct ItemChanged {
    std::int64_t id = 0;
    std::string what; ///< what became of it, for the line printed
};

struct ItemRemoved {
    bool dryRun = false;
    std::int64_t id = 0;
};

/// Checks the item (a title, a cost of at least 1 coin, a price text, a readable picture, scaled
/// down to the game's picture size) and adds it unless `dryRun`.
base::Result<ItemAdded> addItem(const NewItemFlags& flags, bool dryRun, Store& store);
/// Removes the item numbered `idText`; a dry run only checks that it is there.
base::Result<ItemRemoved> removeItem(std::string_view idText, bool dryRun, Store& store);

/// Changes what the flags give of the item numbered `idText`; it keeps its number.
base::Result<ItemChanged> editItem(std::string_view idText, const NewItemFlags& flags, bool noPicture,
                                   Store& store);
/// Moves the item to place `positionText` (1 for the first) of the shop.
base::Result<ItemChanged> moveItem(std::string_view idText, std::string_view positionText, Store& store);
/// Marks the item "in" or "out" of stock.
base::Result<ItemChanged> stockItem(std::string_view idText, std::string_view stock, Store& store);

/// The text lines the command line shows for each result.
void print(std::ostream& out, const ItemAdded& added);
void print(std::ostream& out, const ItemRemoved& removed);
void print(std::ostream& out, const ItemChanged& changed);
void print(std::ostream& out, const std::vector<CatalogueItem>& items);

/// `catalogue add|list|remove|edit|move|stock`: the shop's items.
void addCatalogueCommands(CLI::App& app, CommandRun& run);

} // namespace server
