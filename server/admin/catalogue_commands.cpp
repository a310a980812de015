#include "server/admin/catalogue_commands.h"

#include "base/base64.h"
#include "base/picture.h"
#include "server/service/text_rules.h"

#include <fstream>

namespace server {

namespace {

constexpr std::size_t maxPictureFileBytes = 512 * 1024;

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
    const auto id = TRY(parseId(idText, "ID must be a catalogue item number"));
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
    for (const auto& item : items) {
        out << "#" << item.id << "\t" << item.coins << " coins\t" << shown(item.price) << "\t"
            << (item.picture ? std::to_string(item.picture->size()) + " B picture" : "no picture") << "\t"
            << shown(item.title) << "\n";
    }
}

void addCatalogueCommands(CLI::App& app, CommandRun& run) {
    auto& catalogue = addGroup(app, "catalogue", "The shop's items");

    auto& add = *catalogue.add_subcommand("add", "Add an item; it prints the item's number");
    auto flags = std::make_shared<NewItemFlags>();
    add.add_option("--title", flags->title, "the item's name in the shop (needed)")->type_name("T");
    add.add_option("--coins", flags->coins, "its cost in coins, at least 1 (needed)")->type_name("N");
    add.add_option("--price", flags->price, "the price text shown with it, e.g. $9.99 (needed)")
        ->type_name("TEXT");
    add.add_option("--picture", flags->picture, "a PNG or JPEG of at most 512 KiB")->type_name("FILE");
    auto addDry = addDryRun(add);
    runOnStore(add, run, [flags, addDry](Store& store) { return addItem(*flags, *addDry, store); });

    auto& list = *catalogue.add_subcommand("list", "List the items: number, coins, price, picture, title");
    runOnStore(list, run, [](Store& store) { return store.catalogue(); });

    auto& remove = *catalogue.add_subcommand("remove", "Remove an item; its number is never reused");
    auto id = addId(remove, "the item's number");
    auto removeDry = addDryRun(remove);
    runOnStore(remove, run, [id, removeDry](Store& store) { return removeItem(*id, *removeDry, store); });
}

} // namespace server
