#include "server/admin/backup_commands.h"

#include "server/store/backup.h"

namespace server {

namespace {

struct BackedUp {
    StoreConfig from;
    std::string file;
};

/// A restore made, or checked by a dry run.
struct Restored {
    bool dryRun = false;
    StoreConfig into;
    std::string file;
};

void print(std::ostream& out, const BackedUp& backedUp) {
    out << "backed up " << describeStore(backedUp.from) << " to " << backedUp.file << "\n";
}

void print(std::ostream& out, const Restored& restored) {
    if (restored.dryRun) {
        out << "dry run: " << restored.file
            << " is a readable backup; restoring it would replace every row of "
            << describeStore(restored.into) << "\n";
        return;
    }
    out << "restored " << describeStore(restored.into) << " from " << restored.file << "\n";
}

base::Result<BackedUp> backup(const std::string& file, const StoreConfig& config) {
    TRY(backupStore(config, file));
    return BackedUp{config, file};
}

base::Result<Restored> restore(const std::string& file, bool dryRun, const StoreConfig& config) {
    TRY(dryRun ? checkBackup(config, file) : restoreStore(config, file));
    return Restored{dryRun, config, file};
}

} // namespace

void addBackupCommands(CLI::App& app, CommandRun& run) {
    auto& backupCommand = *app.add_subcommand("backup", "Copy the whole store to FILE while it serves");
    auto backupFile = std::make_shared<std::string>();
    backupCommand.add_option("FILE", *backupFile, "where the copy goes; it must not exist")
        ->required()
        ->type_name("");
    runOnStoreConfig(backupCommand, run,
                     [backupFile](const StoreConfig& config) { return backup(*backupFile, config); });

    auto& restoreCommand = *app.add_subcommand(
        "restore", "Replace every row of the store by a backup's; stop the servers on it first");
    auto restoreFile = std::make_shared<std::string>();
    restoreCommand.add_option("FILE", *restoreFile, "a copy that backup made")->required()->type_name("");
    auto dryRun = addDryRun(restoreCommand);
    runOnStoreConfig(restoreCommand, run, [restoreFile, dryRun](const StoreConfig& config) {
        return restore(*restoreFile, *dryRun, config);
    });
}

} // namespace server
