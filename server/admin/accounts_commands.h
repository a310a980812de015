#pragma once

#include "server/admin/command_line.h"
#include "server/admin/export.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

/// `accounts list`'s filter and format, as given.
struct AccountListFlags {
    std::optional<std::string> account;
    std::string format = "text";
};

/// `accounts edit`'s changes, as given.
struct AccountFlags {
    std::optional<std::string> name;
    std::optional<std::string> coins;
    std::optional<std::string> level;
    std::optional<std::string> reason;
};

/// `accounts ledger`'s filter and format, as given.
struct LedgerFlags {
    std::optional<std::string> account;
    std::string format = "text";
};

struct Ledger {
    std::vector<LedgerEntry> entries;
    ListFormat format = ListFormat::text;
};

struct AccountList {
    std::vector<Account> accounts;
    ListFormat format = ListFormat::text;
};

struct AccountWithFriends {
    Account account;
    std::size_t friends = 0;
    std::vector<LedgerEntry> coinChanges; ///< oldest first
};

/// An account as a change left it (or would leave it, after a dry run).
struct AccountChanged {
    bool dryRun = false;
    Account account;
};

struct AccountBanned {
    std::string accountId;
    bool banned = false;
};

struct AccountDeleted {
    bool dryRun = false;
    Account account; ///< as it was
};

base::Result<AccountList> listAccounts(const AccountListFlags& flags, Store& store);
/// `idText` is an account's id, as the list shows it; so for the changes below.
base::Result<AccountWithFriends> showAccount(std::string_view idText, Store& store);
/// Changes what the flags give (audited) unless `dryRun`.
base::Result<AccountChanged> editAccount(std::string_view idText, const AccountFlags& flags, bool dryRun,
                                         Store& store);
base::Result<Ledger> listLedger(const LedgerFlags& flags, Store& store);
/// Deletes the account (audited; its orders stay without delivery details) unless `dryRun`.
base::Result<AccountDeleted> deleteAccount(std::string_view idText, bool dryRun, Store& store);

/// Bans or unbans the account (audited, with `reason`).
base::Result<AccountBanned> banAccount(std::string_view accountId, bool banned, std::string_view reason,
                                       Store& store);

/// The text lines the command line shows for each result.
void print(std::ostream& out, const AccountList& list);
void print(std::ostream& out, const AccountWithFriends& shown);
void print(std::ostream& out, const AccountChanged& changed);
void print(std::ostream& out, const AccountDeleted& deleted);
void print(std::ostream& out, const AccountBanned& banned);
void print(std::ostream& out, const Ledger& ledger);
/// One indented line per change of coins, or a line saying there is none.
void printCoinChanges(std::ostream& out, const std::vector<LedgerEntry>& entries);

/// `accounts list|show|ledger|edit|delete|ban|unban`: the players' accounts.
void addAccountsCommands(CLI::App& app, CommandRun& run);

} // namespace server
