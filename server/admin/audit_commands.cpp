#include "server/admin/audit_commands.h"

namespace server {

base::Result<std::vector<AuditEntry>> listAudit(const AuditFlags& flags, Store& store) {
    if (flags.since && !readsAsUtcTime(*flags.since)) {
        return usageError(std::string(sinceProblem));
    }
    return store.auditLog(AuditFilter{flags.account, flags.since});
}

void print(std::ostream& out, const std::vector<AuditEntry>& entries) {
    for (const auto& e : entries) {
        out << "#" << e.id << "\t" << e.at << "\t" << shown(e.actor) << "\t" << e.action << "\t"
            << (e.account.empty() ? "-" : shown(e.account)) << "\t#" << e.subject << "\tcoins "
            << optionalNumber(e.coins) << "\tlevel " << optionalNumber(e.level)
            << (e.detail.empty() ? "" : "\t\"" + shown(e.detail) + "\"") << "\n";
    }
}

void addAuditCommands(CLI::App& app, CommandRun& run) {
    auto& audit = addGroup(app, "audit", "Who changed what");
    auto& command =
        *audit.add_subcommand("list", "List changes to coins, level, orders and catalogue: who, when");
    auto flags = std::make_shared<AuditFlags>();
    command.add_option("--account", flags->account, "only changes of this account id")->type_name("ID");
    command.add_option("--since", flags->since, "only changes at or after this UTC time")->type_name("DATE");
    runOnStore(command, run, [flags](Store& store) { return listAudit(*flags, store); });
}

} // namespace server
