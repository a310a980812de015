#pragma once

#include "server/admin/command_line.h"

#include <optional>
#include <ostream>
#include <string>

namespace server {

/// `links set`'s options, as given; the links not given stay.
struct LinkFlags {
    std::optional<std::string> version;
    std::optional<std::string> contact;
    std::optional<std::string> appId;
    std::optional<std::string> adUnit;
};

struct LinksSet {
    bool dryRun = false;
    Links links; ///< as they are now (or would be, after a dry run)
};

/// Sets the links given (at least one) unless `dryRun`.
base::Result<LinksSet> setLinks(const LinkFlags& flags, bool dryRun, Store& store);
void print(std::ostream& out, const LinksSet& set);

/// `links set`: the links the game asks the service for.
void addLinksCommands(CLI::App& app, CommandRun& run);

} // namespace server
