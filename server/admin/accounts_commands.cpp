/*
 * Implements the operator's account commands. `addAccountsCommands` declares the command line and
 * binds each subcommand to a function that checks its flags, works on the store and returns a
 * plain result, or an error passed up through TRY. The `print` overloads turn those results into
 * text, or hand lists to the csv and json exporters. Edit and delete share a dry-run path that
 * still finds the account but skips the write, and their printing marks which of the two happened.
 */
#include "server/admin/accounts_commands.h"

#include "server/admin/review_commands.h"
#include "server/service/text_rules.h"

#include <array>
#include <tuple>

namespace server {

namespace {

constexpr std::string_view accountHeader = "ACCOUNT\tNAME\tCOINS\tLEVEL\tCODE\tBOUND\tBANNED\n";

// The columns must stay in the order of `accountHeader`. An account that is not banned gets "-",
// so the last column is never blank.
void printAccountLine(std::ostream& out, const Account& a) {
    out << shown(a.accountId) << "\t" << shown(a.name) << "\t" << a.coins << "\t" << a.level << "\t"
        << shown(a.referenceCode) << "\t" << shown(a.boundCode) << "\t" << (a.banned ? "banned" : "-")
        << "\n";
}

/// The account with the id `accountId`, as the listings name it, banned or not.
base::Result<Account> accountNamed(std::string_view accountId, Store& store) {
    // Two different failures: a store error is passed on by TRY, while an empty result means the
    // lookup worked and found nobody.
    auto account = TRY(store.accountForOperator(accountId));
    if (!account) {
        return base::Error{"no account has the id " + shown(accountId)};
    }
    return std::move(*account);
}

// Turns the flags into an edit without touching the store. A field left empty means "leave
// unchanged", so a flag that was not given must not be filled with a default.
base::Result<AccountEdit> accountEdit(const AccountFlags& flags) {
    AccountEdit edit;
    if (flags.name) {
        if (auto refused = checkReplyField("--name", *flags.name, limits::name)) {
            return usageError(*refused);
        }
        edit.name = *flags.name;
    }
    // Each row ties an option's name to its text and, by reference, to the field of `edit` it
    // fills, so assigning `field` in the loop writes straight into the edit.
    const std::array<
        std::tuple<std::string_view, const std::optional<std::string>&, std::optional<std::int32_t>&>, 2>
        numbers{{{"--coins", flags.coins, edit.coins}, {"--level", flags.level, edit.level}}};
    for (const auto& [option, given, field] : numbers) {
        if (given) {
            field = parseWholeNumber(*given);
            // Text that is no number and a negative number get the same message; 0 is accepted.
            if (!field || *field < 0) {
                return usageError(std::string(option) + " wants a whole number of at least 0");
            }
        }
    }
    // Tests presence, not value: `--coins 0` is an edit, and sets the coins to zero.
    if (!edit.name && !edit.coins && !edit.level) {
        return usageError("accounts edit needs at least one of --name, --coins, --level");
    }
    // An empty `--reason` counts as none. Name and level can change without a reason.
    if (edit.coins && flags.reason.value_or("").empty()) {
        return usageError("--coins needs a --reason, which the coin ledger keeps");
    }
    // A reason given without `--coins` is checked and passed on too.
    if (flags.reason) {
        if (auto refused = checkReplyField("--reason", *flags.reason, limits::itemTitle)) {
            return usageError(*refused);
        }
        edit.reason = *flags.reason;
    }
    return edit;
}

} // namespace

base::Result<AccountList> listAccounts(const AccountListFlags& flags, Store& store) {
    // The format is checked before the store is read, so a mistyped one costs no query.
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return usageError("--format wants text, csv or json");
    }
    AccountList list{TRY(store.accounts()), *format};
    // The filter runs over the full list, so an unknown id gives an empty list here, where
    // `showAccount` reports an error.
    std::erase_if(list.accounts,
                  [&](const Account& a) { return flags.account && a.accountId != *flags.account; });
    return list;
}

base::Result<AccountWithFriends> showAccount(std::string_view idText, Store& store) {
    auto account = TRY(accountNamed(idText, store));
    // Friends are looked up by the account's reference code, not its id, and only their number is
    // kept.
    const auto friends = TRY(store.friendsOf(account.referenceCode)).size();
    auto coinChanges = TRY(store.coinLedger(account.accountId));
    return AccountWithFriends{std::move(account), friends, std::move(coinChanges)};
}

base::Result<AccountBanned> banAccount(std::string_view accountId, bool banned, std::string_view reason,
                                       Store& store) {
    // The id goes to the store as given, without the `accountNamed` lookup that edit and delete
    // make first; `accepted` turns the store's answer into success or an error.
    TRY(accepted(store.setBanned(accountId, banned, reason, Actor::admin())));
    return AccountBanned{std::string(accountId), banned};
}

void print(std::ostream& out, const AccountBanned& banned) {
    out << "account " << shown(banned.accountId)
        << (banned.banned ? " is banned: its game calls are refused" : " is no longer banned") << "\n";
}

base::Result<Ledger> listLedger(const LedgerFlags& flags, Store& store) {
    const auto format = parseListFormat(flags.format);
    if (!format) {
        return usageError("--format wants text, csv or json");
    }
    // Without `--account` the store is asked for the changes of all accounts. The view points into
    // `flags`, which outlives the call.
    const auto account = flags.account ? std::optional<std::string_view>(*flags.account) : std::nullopt;
    return Ledger{TRY(store.coinLedger(account)), *format};
}

base::Result<AccountChanged> editAccount(std::string_view idText, const AccountFlags& flags, bool dryRun,
                                         Store& store) {
    // Flags are checked first, then the account is looked up, both before the dry-run test, so a
    // dry run reports bad flags and unknown ids as a real run does.
    const auto edit = TRY(accountEdit(flags));
    auto account = TRY(accountNamed(idText, store));
    if (!dryRun) {
        TRY(accepted(store.editAccount(account.rowId, edit, Actor::admin())));
    }
    // The result is the account as read, overlaid with the edit, and not a second read. With 50
    // coins at level 3, `--coins 80` alone reports 80 coins and level 3, in a dry run too.
    account.name = edit.name.value_or(account.name);
    account.coins = edit.coins.value_or(account.coins);
    account.level = edit.level.value_or(account.level);
    return AccountChanged{dryRun, std::move(account)};
}

base::Result<AccountDeleted> deleteAccount(std::string_view idText, bool dryRun, Store& store) {
    // Read before the deletion, because the message printed afterwards still needs the account's
    // id.
    auto account = TRY(accountNamed(idText, store));
    if (!dryRun) {
        TRY(accepted(store.deleteAccount(account.rowId, Actor::admin())));
    }
    return AccountDeleted{dryRun, std::move(account)};
}

void print(std::ostream& out, const AccountList& list) {
    // The exporters write the whole output for csv and json, so the text header must not come
    // before them.
    if (list.format != ListFormat::text) {
        return exportAccounts(out, list.accounts, list.format);
    }
    out << accountHeader;
    for (const auto& account : list.accounts) {
        printAccountLine(out, account);
    }
}

void print(std::ostream& out, const AccountWithFriends& shownAccount) {
    const Account& a = shownAccount.account;
    // The picture is reported by the length of its encoded text, not by its decoded size.
    out << "account id:     " << shown(a.accountId) << "\nname:           " << shown(a.name)
        << "\ncoins:          " << a.coins << "\nlevel:          " << a.level
        << "\nreferral code:  " << shown(a.referenceCode) << "\nbound code:     " << shown(a.boundCode)
        << "\npicture:        " << a.image.size()
        << " B of Base64\nbanned:         " << (a.banned ? "yes" : "no") << "\n";
    out << "friends:        " << shownAccount.friends << "\ncoin ledger:\n";
    printCoinChanges(out, shownAccount.coinChanges);
}

void printCoinChanges(std::ostream& out, const std::vector<LedgerEntry>& entries) {
    for (const auto& e : entries) {
        // Widened before subtracting, so the difference of two 32-bit amounts cannot overflow.
        // From 50 to 80 prints "50 -> 80 (+30)"; a negative change brings its own minus sign.
        const auto change = static_cast<std::int64_t>(e.after) - e.before;
        out << "\t" << e.at << "\t" << e.kind << "\t" << e.before << " -> " << e.after << " ("
            << (change >= 0 ? "+" : "") << change << ")";
        if (e.level) {
            out << "\tlevel " << *e.level;
        }
        // Only for these two kinds is the subject printed as an order number.
        if (e.kind == ledger::order || e.kind == ledger::refund) {
            out << "\torder #" << e.subject;
        }
        if (!e.detail.empty()) {
            out << "\t\"" << shown(e.detail) << "\"";
        }
        out << "\n";
    }
    if (entries.empty()) {
        out << "\tno recorded change\n";
    }
}

void print(std::ostream& out, const Ledger& ledger) {
    if (ledger.format != ListFormat::text) {
        return exportLedger(out, ledger.entries, ledger.format);
    }
    for (const auto& entry : ledger.entries) {
        out << shown(entry.account);
        // Each entry goes in as a list of one, and its leading tab separates it from the account
        // id. The "no recorded change" line thus never appears here: an empty ledger prints
        // nothing.
        printCoinChanges(out, {entry});
    }
}

void print(std::ostream& out, const AccountChanged& changed) {
    out << wouldPrefix(changed.dryRun) << "changed account " << shown(changed.account.accountId) << " to:\n"
        << accountHeader;
    printAccountLine(out, changed.account);
}

void print(std::ostream& out, const AccountDeleted& deleted) {
    out << wouldPrefix(deleted.dryRun) << "deleted account " << shown(deleted.account.accountId)
        << "; its orders stay without delivery details\n";
}

void addAccountsCommands(CLI::App& app, CommandRun& run) {
    auto& accounts = addGroup(app, "accounts", "The players' accounts");

    auto& list = *accounts.add_subcommand("list", "List the accounts, one line each");
    // The flags live in a shared_ptr because parsing and the command run after this function has
    // returned. The option writes into the object, and the lambda's copy of the pointer keeps it
    // alive; the other subcommands do the same.
    auto listFlags = std::make_shared<AccountListFlags>();
    list.add_option("--account", listFlags->account, "only the account with this id")->type_name("ID");
    addFormat(list, listFlags->format);
    runOnStore(list, run, [listFlags](Store& store) { return listAccounts(*listFlags, store); });

    auto& show = *accounts.add_subcommand("show", "Show one account and how many friends it has");
    auto shownId = addId(show, "the account's id, as accounts list shows it");
    runOnStore(show, run, [shownId](Store& store) { return showAccount(*shownId, store); });

    auto& ledger = *accounts.add_subcommand("ledger", "List every change of coins, oldest first");
    auto ledgerFlags = std::make_shared<LedgerFlags>();
    ledger.add_option("--account", ledgerFlags->account, "only the changes of this account id")
        ->type_name("ID");
    addFormat(ledger, ledgerFlags->format);
    runOnStore(ledger, run, [ledgerFlags](Store& store) { return listLedger(*ledgerFlags, store); });

    auto& edit = *accounts.add_subcommand("edit", "Change an account's name, coins or level (audited)");
    auto editedId = addId(edit, "the account's id");
    auto flags = std::make_shared<AccountFlags>();
    edit.add_option("--name", flags->name, "the name the game shows")->type_name("T");
    edit.add_option("--coins", flags->coins, "coins, at least 0")->type_name("N");
    edit.add_option("--level", flags->level, "level, at least 0")->type_name("N");
    edit.add_option("--reason", flags->reason, "why the coins change; the coin ledger keeps it")
        ->type_name("T");
    auto editDry = addDryRun(edit);
    // The pointers are captured by value but read only when the command runs, after parsing has
    // filled them.
    runOnStore(edit, run, [editedId, flags, editDry](Store& store) {
        return editAccount(*editedId, *flags, *editDry, store);
    });

    auto& remove = *accounts.add_subcommand(
        "delete", "Delete an account at its player's request; its orders stay without delivery details");
    auto deletedId = addId(remove, "the account's id");
    auto deleteDry = addDryRun(remove);
    runOnStore(remove, run,
               [deletedId, deleteDry](Store& store) { return deleteAccount(*deletedId, *deleteDry, store); });

    addReviewCommands(accounts, run);

    // Registers both commands with one handler. `banned` is captured by value, so each keeps its
    // own direction; `unban` has no `--reason` and passes an empty one.
    for (const bool banned : {true, false}) {
        auto& command = *accounts.add_subcommand(
            banned ? "ban" : "unban",
            banned ? "Ban an account: the game's calls treat it as unknown" : "Lift an account's ban");
        auto id = addId(command, "the account's id");
        auto reason = std::make_shared<std::string>();
        if (banned) {
            command.add_option("--reason", *reason, "why; the audit log keeps it")->type_name("T");
        }
        runOnStore(command, run,
                   [id, reason, banned](Store& store) { return banAccount(*id, banned, *reason, store); });
    }
}

} // namespace server
