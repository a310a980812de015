/*
 * Implements the links set command: it reads the stored links, replaces those given on the command
 * line and writes the whole set back. addLinksCommands binds the options and hands setLinks to
 * runOnStore, which opens the store and prints the returned LinksSet.
 */
#include "server/admin/links_commands.h"

#include "server/service/text_rules.h"

#include <array>
#include <tuple>

namespace server {

// Nothing is written until the given values have passed their checks, so one refused value leaves
// the stored links as they were, even if others were fine.
base::Result<LinksSet> setLinks(const LinkFlags& flags, bool dryRun, Store& store) {
    LinksSet set{dryRun, TRY(store.links())};
    // The last element of each tuple is a reference into set.links. Assigning to field in the loop
    // therefore changes the result itself, although the array is const.
    const std::array<std::tuple<std::string_view, const std::optional<std::string>&, std::string&>, 4> fields{
        {
            {"--version", flags.version, set.links.version},
            {"--contact", flags.contact, set.links.contact},
            {"--app-id", flags.appId, set.links.appId},
            {"--ad-unit", flags.adUnit, set.links.adUnit},
        }};
    bool any = false;
    for (const auto& [option, given, field] : fields) {
        if (given) {
            if (auto refused = checkReplyField(option, *given, limits::link)) {
                return usageError(*refused);
            }
            field = *given;
            any = true;
        }
    }
    // This applies to a dry run as well, so a call without options is refused in both modes.
    if (!any) {
        return usageError("links set needs at least one of --version, --contact, --app-id, --ad-unit");
    }
    if (!dryRun) {
        TRY(store.setLinks(set.links));
    }
    return set;
}

// Prints the four links in a fixed order with | between them; an empty link leaves nothing between
// its separators.
void print(std::ostream& out, const LinksSet& set) {
    const Links& l = set.links;
    out << (set.dryRun ? "dry run: links would be: " : "links: ") << shown(l.version) << "|"
        << shown(l.contact) << "|" << shown(l.appId) << "|" << shown(l.adUnit) << "\n";
}

void addLinksCommands(CLI::App& app, CommandRun& run) {
    auto& links = addGroup(app, "links", "The links the game asks the service for");
    auto& command = *links.add_subcommand("set", "Change the links the game asks for; others stay");
    // Parsing happens after this function has returned, and the options write into this object.
    // The callback's copy of the pointer keeps it alive until then.
    auto flags = std::make_shared<LinkFlags>();
    command
        .add_option("--version", flags->version, "1 while the build is current, else a newer build's link")
        ->type_name("TEXT");
    command.add_option("--contact", flags->contact, "the contact page")->type_name("URL");
    command.add_option("--app-id", flags->appId, "the advertising app id")->type_name("TEXT");
    command.add_option("--ad-unit", flags->adUnit, "the advertising unit")->type_name("TEXT");
    auto dryRun = addDryRun(command);
    runOnStore(command, run, [flags, dryRun](Store& store) { return setLinks(*flags, *dryRun, store); });
}

} // namespace server
