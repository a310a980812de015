#pragma once

#include "server/admin/command_line.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

/// `audit list`'s filters, as given.
struct AuditFlags {
    std::optional<std::string> account;
    std::optional<std::string> since;
};

/// The audit rows the filters let through, oldest first.
base::Result<std::vector<AuditEntry>> listAudit(const AuditFlags& flags, Store& store);
void print(std::ostream& out, const std::vector<AuditEntry>& entries);

/// `audit list`: who changed what.
void addAuditCommands(CLI::App& app, CommandRun& run);

} // namespace server
