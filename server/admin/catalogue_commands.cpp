#include "server/admin/catalogue_commands.h"

#include "server/console/catalogue_picture.h"
#include "server/service/text_rules.h"

#include <fstream>

namespace server {

namespace {

// Larger pictures are scaled down; this only keeps a wrong file from filling the memory.
constexpr std::string_view notAnItem = "ID must be a catalogue item number";
constexpr std::size_t maxPictureFileBytes = 64 * 1024 * 1024;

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
            return base::Error{"picture file is larger than " +
                               std::to_string(maxPictureFileBytes / 1024 / 1024) + " MiB"};
        }
    }
    auto picture = cataloguePicture(bytes);
    if (!picture) {
        return base::Error{"picture file is not a readable PNG or JPEG: " + picture.error().message};
    }
    return std::move(*picture);
}

base::Result<NewCatalogueItem> newItem(const NewItemFlags& flags) {
    if (!flags.title || !flags.coins || !flags.price) {
        return usageError("catalogue add needs --title, --coins and --price");
    }
    NewCatalogueItem item{*flags.title, 0, *flags.price, std::nullopt};
    const auto cost = parseWholeNumber(*flags.coins);
    if (!cost || *cost < 1) {
        return usageError("--coins wants a whole number of at least 1");
    }
    item.coins = *cost;
    if (auto refused = checkText("--title", item.title, limits::itemTitle)) {
        return usageError(*refused);
    }
    if (item.title.empty()) {
        return usageError("--title must not be empty");
    }
    if (auto refused = checkText("--price", item.price, limits::price)) {
        return usageError(*refused);
    }
    if (flags.picture) {
        item.picture = TRY(pictureAsBase64(*flags.picture));
    }
    return item;
}

} // namespace

base::Result<ItemAdded> addItem(const NewItemFlags& flags, bool dryRun, Store& store) {
    ItemAdded added{dryRun, 0, TRY(newItem(flags))};
    if (!dryRun) {
        added.id = TRY(store.addCatalogueItem(added.item, Actor::admin()));
    }
    return added;
}

base::Result<ItemRemoved> removeItem(std::string_view idText, bool dryRun, Store& store) {
    const auto id = TRY(parseId(idText, notAnItem));
    TRY(accepted(dryRun ? present(
                              store.catalogue(), [&](const CatalogueItem& i) { return i.id == id; },
                              Refusal::unknownItem)
                        : store.removeCatalogueItem(id, Actor::admin())));
    return ItemRemoved{dryRun, id};
}

void print(std::ostream& out, const ItemAdded& added) {
    if (added.dryRun) {
        out << wouldPrefix(true) << "added catalogue item \"" << shown(added.item.title) << "\" for "
            << added.item.coins << " coins\n";
        return;
    }
    out << "added catalogue item #" << added.id << "\n";
}

void print(std::ostream& out, const ItemRemoved& removed) {
    out << wouldPrefix(removed.dryRun) << "removed catalogue item #" << removed.id << "\n";
}

void print(std::ostream& out, const std::vector<CatalogueItem>& items) {
    out << "ITEM\tCOINS\tPRICE\tSTOCK\tPICTURE\tTITLE\n";
    for (const auto& item : items) {
        out << item.id << "\t" << item.coins << "\t" << shown(item.price) << "\t"
            << (item.inStock ? "in" : "out") << "\t"
            << (item.picture ? std::to_string(item.picture->size()) + " B" : "-") << "\t" << shown(item.title)
            << "\n";
    }
}

base::Result<ItemChanged> editItem(std::string_view idText, const NewItemFlags& flags, bool noPicture,
                                   Store& store) {
    const auto id = TRY(parseId(idText, notAnItem));
    CatalogueEdit edit;
    if (flags.title) {
        if (auto refused = checkText("--title", *flags.title, limits::itemTitle)) {
            return usageError(*refused);
        }
        if (flags.title->empty()) {
            return usageError("--title must not be empty");
        }
        edit.title = *flags.title;
    }
    if (flags.coins) {
        const auto cost = parseWholeNumber(*flags.coins);
        if (!cost || *cost < 1) {
            return usageError("--coins wants a whole number of at least 1");
        }
        edit.coins = *cost;
    }
    if (flags.price) {
        if (auto refused = checkText("--price", *flags.price, limits::price)) {
            return usageError(*refused);
        }
        edit.price = *flags.price;
    }
    if (flags.picture && noPicture) {
        return usageError("--picture and --no-picture exclude each other");
    }
    if (flags.picture) {
        edit.picture = TRY(pictureAsBase64(*flags.picture));
    } else if (noPicture) {
        edit.picture = std::optional<std::string>();
    }
    if (!edit.title && !edit.coins && !edit.price && !edit.picture) {
        return usageError(
            "catalogue edit needs at least one of --title, --coins, --price, --picture, --no-picture");
    }
    TRY(accepted(store.editCatalogueItem(id, edit, Actor::admin())));
    return ItemChanged{id, "changed"};
}

base::Result<ItemChanged> moveItem(std::string_view idText, std::string_view positionText, Store& store) {
    const auto id = TRY(parseId(idText, notAnItem));
    const auto position = parseWholeNumber(positionText);
    if (!position || *position < 1) {
        return usageError("POSITION wants a whole number of at least 1");
    }
    const auto items = TRY(store.catalogue());
    std::vector<std::int64_t> ids;
    for (const auto& item : items) {
        if (item.id != id) {
            ids.push_back(item.id);
        }
    }
    if (ids.size() == items.size()) {
        return base::Error{std::string(describe(Refusal::unknownItem))};
    }
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(*position - 1), ids.size());
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
    TRY(accepted(store.arrangeCatalogue(ids, Actor::admin())));
    return ItemChanged{id, "moved to place " + std::to_string(at + 1)};
}

base::Result<ItemChanged> stockItem(std::string_view idText, std::string_view stock, Store& store) {
    const auto id = TRY(parseId(idText, notAnItem));
    if (stock != "in" && stock != "out") {
        return usageError("catalogue stock wants in or out");
    }
    CatalogueEdit edit;
    edit.inStock = stock == "in";
    TRY(accepted(store.editCatalogueItem(id, edit, Actor::admin())));
    return ItemChanged{id, stock == "in" ? "in stock" : "out of stock: the shop leaves it out"};
}

void print(std::ostream& out, const ItemChanged& changed) {
    out << "catalogue item #" << changed.id << " " << changed.what << "\n";
}

void addCatalogueCommands(CLI::App& app, CommandRun& run) {
    auto& catalogue = addGroup(app, "catalogue", "The shop's items");

    auto& add = *catalogue.add_subcommand("add", "Add an item; it prints the item's number");
    auto flags = std::make_shared<NewItemFlags>();
    add.add_option("--title", flags->title, "the item's name in the shop (needed)")->type_name("T");
    add.add_option("--coins", flags->coins, "its cost in coins, at least 1 (needed)")->type_name("N");
    add.add_option("--price", flags->price, "the price text shown with it, e.g. $9.99 (needed)")
        ->type_name("TEXT");
    add.add_option("--picture", flags->picture, "a PNG or JPEG, scaled down to the game's picture size")
        ->type_name("FILE");
    auto addDry = addDryRun(add);
    runOnStore(add, run, [flags, addDry](Store& store) { return addItem(*flags, *addDry, store); });

    auto& list = *catalogue.add_subcommand("list", "List the items: number, coins, price, picture, title");
    runOnStore(list, run, [](Store& store) { return store.catalogue(); });

    auto& remove = *catalogue.add_subcommand("remove", "Remove an item; its number is never reused");
    auto id = addId(remove, "the item's number");
    auto removeDry = addDryRun(remove);
    runOnStore(remove, run, [id, removeDry](Store& store) { return removeItem(*id, *removeDry, store); });

    auto& edit = *catalogue.add_subcommand("edit", "Change an item in place; it keeps its number");
    auto editId = addId(edit, "the item's number");
    auto editFlags = std::make_shared<NewItemFlags>();
    auto noPicture = std::make_shared<bool>(false);
    edit.add_option("--title", editFlags->title, "the item's name in the shop")->type_name("T");
    edit.add_option("--coins", editFlags->coins, "its cost in coins, at least 1")->type_name("N");
    edit.add_option("--price", editFlags->price, "the price text shown with it")->type_name("TEXT");
    edit.add_option("--picture", editFlags->picture, "a PNG or JPEG, scaled down to the game's picture size")
        ->type_name("FILE");
    edit.add_flag("--no-picture", *noPicture, "remove the item's picture");
    runOnStore(edit, run, [editId, editFlags, noPicture](Store& store) {
        return editItem(*editId, *editFlags, *noPicture, store);
    });

    auto& move = *catalogue.add_subcommand("move", "Move an item to another place in the shop");
    auto moveId = addId(move, "the item's number");
    auto position = std::make_shared<std::string>();
    move.add_option("POSITION", *position, "its place in the shop, 1 for the first")->required();
    runOnStore(move, run, [moveId, position](Store& store) { return moveItem(*moveId, *position, store); });

    auto& stock = *catalogue.add_subcommand("stock", "Mark an item in or out of stock");
    auto stockId = addId(stock, "the item's number");
    auto inOrOut = std::make_shared<std::string>();
    stock.add_option("STOCK", *inOrOut, "in, or out: the shop leaves it out and refuses its orders")
        ->required();
    runOnStore(stock, run, [stockId, inOrOut](Store& store) { return stockItem(*stockId, *inOrOut, store); });
}

} // namespace server
