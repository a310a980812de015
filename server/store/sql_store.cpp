/*
 * Implements the store's operations as SQL run through a driver. Each operation hands a body to
 * read() or write(), which picks the connection: the one of a group commit or snapshot open on
 * this thread, or else one leased from the reader or writer pool. Those open groups and snapshots
 * are kept in thread-local variables tagged with their store, so operations need no extra
 * parameter to join them. A body that returns a base::Error has its changes undone, while one that
 * returns a Refusal counts as successful and is committed. openSqlStore brings the schema up to
 * date before it hands out the store.
 */
#include "server/store/sql_store.h"

#include "base/log.h"
#include "server/store/connection_pool.h"
#include "server/store/earn_check.h"
#include "server/store/rounds.h"
#include "server/store/sql_records.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace server {

namespace {

using sql::Connection;
using sql::Statement;
using sql::Value;

/// Runs a write of sql.h; whether it changed a row.
base::Result<bool> changedRow(Connection& db, Statement statement, std::initializer_list<Value> values) {
    // changes() is valid only after step(), so the statement is stepped even though no row is
    // wanted. Changing nothing is not an error here: most callers turn false into a Refusal,
    // others ignore it.
    auto q = TRY(db.query(statement, values));
    TRY(q->step());
    return q->changes() > 0;
}

/// The first column of the first row of `statement` as an integer; nullopt without a row.
base::Result<std::optional<std::int64_t>> firstInteger(Connection& db, Statement statement,
                                                       std::initializer_list<Value> values = {}) {
    // The run ends when `q` leaves scope, so the caller may use the same statement again on this
    // connection; only one run per statement is allowed at a time.
    auto q = TRY(db.query(statement, values));
    const bool row = TRY(q->step());
    return row ? std::optional<std::int64_t>(q->int64(0)) : std::nullopt;
}

/// `value` held within 32 bits, as a count is stored.
std::int64_t within32(std::int64_t value) {
    // Values outside the range stick to its nearest end instead of wrapping: 3,000,000,000 becomes
    // 2,147,483,647.
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

/// The group commit open on this thread, if any: its store, the writer connection it holds,
/// whether the write running in it lost a lock conflict, and whether a write failed in it
/// without a savepoint, which took the whole group back.
struct OpenGroup {
    // read() and write() compare this with their own `this`, so another store used on the same
    // thread does not run its statements on this group's connection.
    const Store* store = nullptr;
    Connection* db = nullptr;
    // Set by inSavepoint and taken back to false by runTogether after each write, so one write's
    // conflict is not charged to the next.
    bool lostConflict = false;
    // Set by inGroup and not cleared until the group closes, because a single failure costs the
    // whole group its transaction.
    bool failed = false;
};
// One per thread, so writer threads can each hold a group open at the same time without seeing the
// connection of another.
thread_local OpenGroup t_openGroup;

/// The snapshot that this thread's reads of `store` run on, while SnapshotReads runs them.
struct OpenSnapshot {
    const Store* store = nullptr;
    Connection* db = nullptr;
};
thread_local OpenSnapshot t_openSnapshot;

// Lends the snapshot's connection to the store for the length of one callback. It does so by
// setting t_openSnapshot, which read() looks at, so the callback calls the store's ordinary read
// methods.
class SqlSnapshotReads final : public SnapshotReads {
public:
    SqlSnapshotReads(const Store& store, std::unique_ptr<sql::Snapshot> snapshot)
        : m_store(store), m_snapshot(std::move(snapshot)) {}

    bool runWithoutWaiting(const std::function<void()>& reads) override {
        // Without a current snapshot the callback is not called at all, and false tells the caller
        // that its reads are still to be done another way.
        auto* db = m_snapshot->current();
        if (db == nullptr) {
            return false;
        }
        // Must be set before reads() runs, or the store would lease a pooled reader and might
        // wait. `close` clears it on the way out, also when the callback throws, so later reads on
        // this thread do not use a connection whose snapshot may have been let go.
        t_openSnapshot = {&m_store, db};
        struct Close {
            ~Close() { t_openSnapshot = {}; }
        } close;
        reads();
        return true;
    }

    void letGo() override { m_snapshot->letGo(); }

private:
    // Held by reference, so the store must outlive this object.
    const Store& m_store;
    const std::unique_ptr<sql::Snapshot> m_snapshot;
};

// The store over one driver. Public methods translate records into statement parameters and
// unchanged rows into refusals; the private part below decides on which connection and in which
// transaction the statements run.
class SqlStore final : public Store {
public:
    explicit SqlStore(sql::Driver driver)
        : m_driver(std::move(driver)), m_readers(m_driver, m_driver.readConnections),
          m_writers(m_driver, m_driver.writeConnections) {}

    /// Creates the tables or checks their version in one write transaction, which also keeps
    /// concurrent starts on one database from racing.
    base::Result<void> migrate() {
        TRY(write<bool>([this](Connection& db) -> base::Result<bool> {
            // Taken before the schema text and the version are touched, so that a second process
            // starting on the same database waits here and then reads the version the first one
            // has written.
            TRY(db.lockSchema());
            TRY(db.execute(sql::schema(m_driver.dialect)));
            const auto version = TRY(firstInteger(db, Statement::readSchemaVersion));
            if (!version) {
                // No version row means a new database: the schema text has just created the tables
                // in their present form, so the upgrade steps are skipped.
                return db.run(Statement::writeSchemaVersion, {std::int64_t{sql::schemaVersion}});
            }
            // Refused with an error and not a plain return, so write() rolls back what the schema
            // text did to a database this code does not know.
            if (*version > sql::schemaVersion) {
                return base::Error{"the database was made by a newer purrvale-server (schema " +
                                   std::to_string(*version) + ")"};
            }
            // Older schemas otherwise only lack tables, which the schema text has just created.
            if (*version < 3) {
                // The steps run in ascending order and each is guarded by the stored version
                // alone, so a database at version 2 passes through all three, and one at version 5
                // only through the last.
                TRY(db.execute(sql::picturesApart));
            }
            if (*version < 5) {
                TRY(db.execute(sql::baselinesFromLedger));
            }
            if (*version < 6) {
                TRY(addMissingColumns(db));
            }
            // Written in the same transaction as the upgrade steps. If one of them fails, the old
            // version number stays with the old tables, and the next start repeats the upgrade
            // from there.
            return db.run(Statement::updateSchemaVersion, {std::int64_t{sql::schemaVersion}});
        }));
        return {};
    }

    /// Adds each of sql::addedColumns its table lacks (a probe in a savepoint tells, since a failed
    /// statement spoils a PostgreSQL transaction).
    static base::Result<void> addMissingColumns(Connection& db) {
        // The list may name columns a table already has, so each is tested by selecting it. `WHERE
        // 1 = 0` keeps the probe from reading rows: it fails when the column cannot be named and
        // otherwise returns nothing.
        for (const auto& added : sql::addedColumns) {
            TRY(db.execute("SAVEPOINT probe"));
            const auto probe =
                "SELECT " + std::string(added.column) + " FROM " + std::string(added.table) + " WHERE 1 = 0";
            if (!db.execute(probe)) {
                // Rolling back to the savepoint makes the transaction usable again for the ALTER
                // TABLE. It does not remove the savepoint, which is why the RELEASE below runs on
                // both paths.
                TRY(db.execute("ROLLBACK TO SAVEPOINT probe"));
                TRY(db.execute("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " +
                               std::string(added.column) + " " + std::string(added.definition)));
            }
            TRY(db.execute("RELEASE SAVEPOINT probe"));
        }
        // Runs after the loop, when every added column is in place.
        return db.execute(sql::positionsFromIds);
    }

    std::size_t concurrentWrites() const override { return m_driver.writeConnections; }
    std::size_t writeGroupLimit() const override { return m_driver.writeGroupLimit; }
    bool syncsApart() const override { return static_cast<bool>(m_driver.syncCommits); }
    base::Result<void> syncWrites() override {
        // Without syncCommits each commit waits for the disk itself, so there is nothing left to
        // do and success is returned.
        return syncsApart() ? m_driver.syncCommits() : base::Result<void>();
    }

    base::Result<void> writeTogether(const NextWrite& next) override {
        // An error here (no connection, no transaction, or a commit that failed for another reason
        // than a lock conflict) ends the call before any write is run again.
        const auto again = TRY(runTogether(next));
        if (!again.empty()) {
            // Their failure lines are already logged; this says they were not the last word.
            base::Log::write("store: " + std::to_string(again.size()) +
                             " write(s) of a group that failed or lost a lock conflict run again alone");
        }
        // The group's writer connection is back in the pool: each of these leases one anew.
        for (const auto* write : again) {
            // The group is closed by now, so write() finds no open group and gives each of these
            // its own transaction. For some it is the second run, for those collected after the
            // group failed the first. The pointers from next() must therefore stay valid until
            // this loop is done.
            write->run();
        }
        return {};
    }

    base::Result<bool> accountExists(std::string_view accountId) override {
        return read<bool>([&](Connection& db) { return db.run(Statement::accountExists, {accountId}); });
    }

    base::Result<bool> accountHasCode(std::string_view accountId, std::string_view referenceCode) override {
        return read<bool>([&](Connection& db) {
            return db.run(Statement::buyerMatches, {accountId, referenceCode});
        });
    }

    base::Result<Refusal> registerAccount(const NewAccount& account) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // The insert gives back the new row's number, or no row when it was refused. The
            // refusal is then explained inside the same transaction, so the answer fits the state
            // that caused it.
            const auto id = TRY(firstInteger(db, Statement::registerAccount,
                                             {account.accountId, account.name, account.referenceCode}));
            if (!id) {
                return sql::whyNotRegistered(db, account);
            }
            // The image hangs on the numeric row id, while the baseline below is found by the
            // account id text. Both go in with the account, so a failure of either undoes the
            // registration.
            TRY(db.run(Statement::addAccountImage, {*id, account.image}));
            TRY(changedRow(db, Statement::newBaseline, {account.accountId, utcNow()}));
            return Refusal::none;
        });
    }

    base::Result<std::optional<Account>> findAccount(std::string_view accountId) override {
        return sql::firstRow(rows(Statement::findAccount, {accountId}, sql::readAccount));
    }

    base::Result<std::optional<Account>> accountByRowId(std::int64_t rowId) override {
        return sql::firstRow(rows(Statement::accountByRowId, {rowId}, sql::readAccount));
    }

    base::Result<ProgressOutcome> reportProgress(const ProgressReport& report, const Actor& by) override {
        // Taken once, so the times in the ledger, audit and baseline rows and the elapsed time
        // given to the check all agree. These texts are declared outside the body because bound
        // texts must outlive their queries.
        const auto now = std::chrono::system_clock::now();
        const auto at = utcText(now);
        const std::int64_t coins = within32(report.coins);
        const std::int64_t level = within32(report.level);
        return write<ProgressOutcome>([&](Connection& db) -> base::Result<ProgressOutcome> {
            const Value held = sql::heldTo(by);
            // The ledger row selects the account as the update does, so where no row is updated
            // none is written. The update locks the account's row before the baseline is read, so
            // the baseline read is the one every order and bonus before this report left.
            auto ledger =
                TRY(db.send(Statement::ledgerReport, {at, report.referenceCode, coins, level, held}));
            // All three statements are sent before the first is stepped, so on a remote database
            // they share a trip. They run in the order sent, and the baseline read depends on that
            // order.
            auto update = TRY(db.send(Statement::updateProgress, {report.referenceCode, coins, level, held}));
            auto baseline = TRY(db.send(Statement::baselineOfCode, {report.referenceCode}));
            TRY(ledger->step());
            TRY(update->step());
            // No row matched, and the reason is taken from the actor alone without another query:
            // a session held to an account gets otherAccount, one without gets unknownAccount.
            if (update->changes() == 0) {
                return ProgressOutcome{by.account.empty() ? Refusal::unknownAccount : Refusal::otherAccount,
                                       std::nullopt};
            }
            // Keeps its default values when the account has no baseline row. When the stored time
            // cannot be parsed, only `elapsed` keeps its default.
            earn::Baseline before;
            if (TRY(baseline->step())) {
                before.coinsHigh = baseline->int64(1);
                before.levelHigh = baseline->int64(2);
                if (const auto last = utcTime(baseline->text(0))) {
                    before.elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last);
                }
            }
            baseline.reset(); // read: SQLite's statement is done before the baseline is written
            // The check sees the counts as reported, while the ledger and the account were given
            // the ones held within 32 bits.
            auto verdict = earn::checkReport(before, report.coins, report.level);
            auto next =
                TRY(db.send(Statement::setBaselineOfCode,
                            {report.referenceCode, at, verdict.next.coinsHigh, verdict.next.levelHigh}));
            std::unique_ptr<sql::Query> mark;
            // Only `hold` marks the account for review. In the other modes the report is stored in
            // the same way and no mark is written.
            if (verdict.finding && report.check == EarnCheck::hold) {
                mark = TRY(db.send(Statement::markForReview, {report.referenceCode, at, *verdict.finding}));
            }
            auto audit = TRY(db.send(Statement::auditAccountByCode,
                                     {at, by.name, audit::progress, report.referenceCode, held}));
            // Every query sent has to be stepped, even if its result is of no interest: a failure
            // to bind or send is reported only by step(), and an unstepped one would let the
            // transaction commit as if it had worked.
            TRY(next->step());
            if (mark) {
                TRY(mark->step());
            }
            TRY(audit->step());
            // The finding is dropped only at the end, so with the check off the baseline is still
            // kept up to date and does not lag behind if the check is turned on later.
            if (report.check == EarnCheck::off) {
                verdict.finding.reset();
            }
            return ProgressOutcome{Refusal::none, std::move(verdict.finding)};
        });
    }

    base::Result<Refusal> bindReferral(std::string_view ownCode, std::string_view friendCode,
                                       const Actor& by) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // The statement itself decides whether the binding is allowed. Only when it changes
            // nothing does whyNotBound look up the cause, so a successful binding costs no extra
            // queries.
            if (!TRY(changedRow(db, Statement::bindReferral, {ownCode, friendCode, sql::heldTo(by)}))) {
                return sql::whyNotBound(db, ownCode, friendCode, by);
            }
            // The same amount goes into the ledger, the balance and the baseline. Leaving out the
            // baseline would make the bonus look like coins the next report cannot account for.
            const std::int64_t bonus = referralBonus;
            TRY(changedRow(db, Statement::ledgerReferral, {utcNow(), ownCode, bonus}));
            TRY(changedRow(db, Statement::addReferralBonus, {ownCode, bonus}));
            TRY(changedRow(db, Statement::addToBaselineOfCode, {ownCode, bonus}));
            return Refusal::none;
        });
    }

    base::Result<std::vector<CatalogueItem>> catalogue() override {
        return rows(Statement::catalogue, {}, sql::readCatalogueItem);
    }

    base::Result<std::vector<BuyerOrder>> ordersOfBuyer(std::string_view accountId) override {
        return rows(Statement::ordersOfBuyer, {accountId}, sql::readBuyerOrder);
    }

    base::Result<Refusal> placeOrder(const NewOrder& order, const Actor& by, std::int64_t* placed) override {
        std::int64_t ignored = 0;
        std::int64_t& placedId = placed ? *placed : ignored;
        // Cleared before anything can go wrong, so the caller reads 0 after a refusal, an error or
        // a repeated key, and an id only when this call placed the order.
        placedId = 0;
        const auto now = std::chrono::system_clock::now();
        const auto createdAt = utcText(now);
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // An order without a key has no protection against repetition: sending it twice places
            // two orders if the balance and stock allow.
            if (order.key.empty()) {
                return placeNewOrder(db, order, by, createdAt, placedId);
            }
            if (!TRY(claimKey(db, order, createdAt, utcText(now - orderKeyLifetime)))) {
                // The key was claimed before, so this is a repeat. The buyer gets the outcome
                // recorded for the first attempt and nothing is placed or charged; `placed` stays
                // 0.
                const auto first =
                    TRY(firstInteger(db, Statement::orderKeyOutcome, {order.buyerAccountId, order.key}));
                return static_cast<Refusal>(first.value_or(0));
            }
            const auto outcome = TRY(placeNewOrder(db, order, by, createdAt, placedId));
            // Refusals are recorded too. A first attempt that ended in shortBalance gives
            // shortBalance again for the same key, even if the buyer has earned enough since,
            // until the key is forgotten. An error, by contrast, rolls back the claim with the
            // rest and leaves the key free for another try.
            TRY(changedRow(db, Statement::setOrderKeyOutcome,
                           {order.buyerAccountId, order.key, static_cast<std::int64_t>(outcome)}));
            return outcome;
        });
    }

    base::Result<Links> links() override { return sql::theLinks(rows(Statement::links, {}, sql::readLinks)); }

    base::Result<std::vector<Friend>> friendsOf(std::string_view referenceCode) override {
        return rows(Statement::friendsOf, {referenceCode}, sql::readFriend);
    }

    base::Result<std::int64_t> addCatalogueItem(const NewCatalogueItem& item, const Actor& by) override {
        return write<std::int64_t>([&](Connection& db) -> base::Result<std::int64_t> {
            const auto id = TRY(firstInteger(
                db, Statement::addCatalogueItem,
                {item.title, std::int64_t{item.coins}, item.price, sql::optionalText(item.picture)}));
            if (!id) {
                return base::Error{"the database gave no id for the new catalogue item"};
            }
            TRY(audited(db, {Statement::auditItem, audit::itemAdd, by, *id}));
            return *id;
        });
    }

    base::Result<Refusal> removeCatalogueItem(std::int64_t id, const Actor& by) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // Audited before the delete, so the item's row is still there while the audit
            // statement runs.
            TRY(audited(db, {Statement::auditItem, audit::itemRemove, by, id}));
            return changed(db, Statement::removeCatalogueItem, {id}, Refusal::unknownItem);
        });
    }

    base::Result<std::vector<Order>> orders() override { return rows(Statement::orders, {}, sql::readOrder); }

    base::Result<Refusal> setOrderState(std::int64_t id, OrderState state, const Actor& by) override {
        // Any state other than `complete` is logged as a return to pending.
        const auto action = state == OrderState::complete ? audit::orderComplete : audit::orderPending;
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            if (!TRY(changedRow(db, Statement::setOrderState, {id, static_cast<std::int64_t>(state)}))) {
                // Nothing changed has two possible causes, told apart by a second query: the order
                // exists but is held, or there is no such order.
                return TRY(db.run(Statement::orderExists, {id})) ? Refusal::orderHeld : Refusal::unknownOrder;
            }
            return audited(db, {Statement::auditOrder, action, by, id});
        });
    }

    base::Result<void> setLinks(const Links& links) override {
        TRY(write<bool>([&](Connection& db) {
            return db.run(Statement::setLinks, {links.version, links.contact, links.appId, links.adUnit});
        }));
        return {};
    }

    base::Result<std::vector<Account>> accounts() override {
        return rows(Statement::accounts, {}, sql::readAccount);
    }

    base::Result<Refusal> editAccount(std::int64_t rowId, const AccountEdit& edit, const Actor& by) override {
        // An absent field is bound as NULL, which keeps it apart from an edit that sets the number
        // to 0.
        const auto number = [](const std::optional<std::int32_t>& value) {
            return value ? Value(std::int64_t{*value}) : Value(nullptr);
        };
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            if (edit.coins) {
                // Runs before the account is updated, so the ledger statement finds the balance as
                // it was before the edit. An edit that leaves the coins alone writes no ledger
                // row.
                TRY(changedRow(db, Statement::ledgerEdit, {at, rowId, number(edit.coins), edit.reason}));
            }
            if (!TRY(changedRow(
                    db, Statement::editAccount,
                    {rowId, sql::optionalText(edit.name), number(edit.coins), number(edit.level)}))) {
                return Refusal::unknownAccount;
            }
            // After the account's row, as every change of both takes their locks.
            TRY(changedRow(db, Statement::editBaseline, {rowId, number(edit.coins), number(edit.level)}));
            return audited(db, {Statement::auditAccountByRow, audit::accountEdit, by, rowId}, at);
        });
    }

    base::Result<Refusal> deleteAccount(std::int64_t rowId, const Actor& by) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // The audit row and the rows that belong to the account are dealt with while the
            // account's own row still exists. That row goes last, and its delete alone decides
            // whether the account was unknown.
            TRY(audited(db, {Statement::auditAccountByRow, audit::accountDelete, by, rowId}));
            TRY(changedRow(db, Statement::eraseDeliveryOfAccount, {rowId}));
            TRY(changedRow(db, Statement::deleteAccountImage, {rowId}));
            TRY(changedRow(db, Statement::deleteBaseline, {rowId}));
            return changed(db, Statement::deleteAccount, {rowId}, Refusal::unknownAccount);
        });
    }

    base::Result<std::vector<LedgerEntry>> coinLedger(std::optional<std::string_view> accountId) override {
        return rows(Statement::coinLedger, {accountId ? Value(*accountId) : Value(nullptr)},
                    sql::readLedgerEntry);
    }

    base::Result<std::vector<ReviewMark>> reviewMarks() override {
        return rows(Statement::reviewMarks, {}, sql::readReviewMark);
    }

    base::Result<ReviewOutcome> clearReview(std::string_view accountId, const Actor& by) override {
        const auto at = utcNow();
        return write<ReviewOutcome>([&](Connection& db) -> base::Result<ReviewOutcome> {
            // Run by hand and not through changedRow because the number of released orders is
            // needed, not just whether there were some.
            auto q = TRY(db.query(Statement::releaseHeldOrders, {accountId}));
            TRY(q->step());
            const std::int64_t released = q->changes();
            q.reset();
            const bool marked = TRY(changedRow(db, Statement::unmark, {accountId}));
            // Refused only when there was neither a mark nor a held order. A marked account
            // without held orders is cleared with a count of 0, and held orders without a mark are
            // still released.
            if (!marked && released == 0) {
                return ReviewOutcome{Refusal::notMarked, 0, 0};
            }
            const auto detail = std::to_string(released) + " held order(s) now pending";
            TRY(changedRow(db, Statement::auditAccountById,
                           {at, by.name, audit::reviewClear, accountId, std::string_view(detail)}));
            // The coins are 0 because released orders go on as paid ones and nothing is refunded.
            return ReviewOutcome{Refusal::none, released, 0};
        });
    }

    base::Result<ReviewOutcome> rejectReview(std::string_view accountId, std::string_view reason,
                                             const Actor& by) override {
        const auto at = utcNow();
        return write<ReviewOutcome>([&](Connection& db) -> base::Result<ReviewOutcome> {
            // The held orders are collected first and the query is closed by its own scope, so the
            // loop below does not change orders while a statement is still stepping through them.
            std::vector<std::pair<std::int64_t, std::int64_t>> held; // order id, cost
            {
                auto q = TRY(db.query(Statement::heldOrders, {accountId}));
                while (TRY(q->step())) {
                    held.emplace_back(q->int64(0), q->int64(1));
                }
            }
            if (held.empty() && !TRY(db.run(Statement::isMarked, {accountId}))) {
                return ReviewOutcome{Refusal::notMarked, 0, 0};
            }
            ReviewOutcome outcome;
            // Each order is refunded on its own, so ledger and audit get a row per order. Two held
            // orders costing 300 and 500 give the account and its baseline 800 coins in two steps,
            // and the outcome reads 2 orders and 800 coins.
            for (const auto& [order, cost] : held) {
                TRY(changedRow(db, Statement::ledgerRefund, {at, order}));
                TRY(changedRow(db, Statement::addCoins, {accountId, cost}));
                TRY(changedRow(db, Statement::addToBaseline, {accountId, cost}));
                TRY(changedRow(db, Statement::cancelHeldOrder, {order}));
                TRY(audited(db, {Statement::auditOrder, audit::orderCancelled, by, order}, at));
                ++outcome.orders;
                outcome.coins += cost;
            }
            // Unlike clearReview, this runs no statement that removes the mark.
            TRY(changedRow(db, Statement::auditAccountById,
                           {at, by.name, audit::reviewReject, accountId, reason}));
            return outcome;
        });
    }

    base::Result<std::vector<AuditEntry>> auditLog(const AuditFilter& filter) override {
        return rows(Statement::auditLog, {sql::optionalText(filter.account), sql::optionalText(filter.since)},
                    sql::readAuditEntry);
    }

    base::Result<std::unique_ptr<SnapshotReads>> openSnapshotReads() override {
        // A null pointer is a successful answer meaning that this driver has no snapshots; an
        // error is kept for a snapshot that could not be opened.
        if (!m_driver.openSnapshot) {
            return std::unique_ptr<SnapshotReads>();
        }
        return std::unique_ptr<SnapshotReads>(
            std::make_unique<SqlSnapshotReads>(*this, TRY(m_driver.openSnapshot())));
    }

    base::Result<std::optional<Order>> findOrder(std::int64_t id) override {
        return sql::firstRow(rows(Statement::findOrder, {id}, sql::readOrder));
    }

    base::Result<std::optional<Account>> accountForOperator(std::string_view accountId) override {
        return sql::firstRow(rows(Statement::accountForOperator, {accountId}, sql::readAccount));
    }

    base::Result<Refusal> moveOrder(std::int64_t id, OrderMove move, std::string_view text,
                                    const Actor& by) override {
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // movedOrder has undone any partial change of its own when it returns a refusal, so
            // returning here commits nothing of the move, and no audit row is written for it.
            auto outcome = TRY(movedOrder(db, id, move, text, at));
            if (outcome != Refusal::none) {
                return outcome;
            }
            // `text` serves twice: as the note of the audit row for every move, and as the
            // tracking text stored with the order when it is shipped.
            TRY(changedRow(db, Statement::auditOrderNote, {at, by.name, moveAction(move), id, text}));
            return Refusal::none;
        });
    }

    base::Result<Refusal> editCatalogueItem(std::int64_t id, const CatalogueEdit& edit,
                                            const Actor& by) override {
        const auto number = [](const std::optional<std::int32_t>& value) {
            return value ? Value(std::int64_t{*value}) : Value(nullptr);
        };
        // The picture is an optional inside an optional, with three meanings. Unset binds flag 0
        // and NULL; set but empty binds flag 1 and NULL; set with a text binds flag 1 and that
        // text. The flag is needed because NULL alone could not tell the first two apart.
        const Value picture =
            edit.picture && *edit.picture ? Value(std::string_view(**edit.picture)) : Value(nullptr);
        const Value inStock = edit.inStock ? Value(std::int64_t{*edit.inStock ? 1 : 0}) : Value(nullptr);
        return changeOne(Statement::editCatalogueItem,
                         {id, sql::optionalText(edit.title), number(edit.coins),
                          sql::optionalText(edit.price), std::int64_t{edit.picture ? 1 : 0}, picture,
                          inStock},
                         Refusal::unknownItem, AuditAfter{Statement::auditItem, audit::itemEdit, by, id});
    }

    base::Result<Refusal> arrangeCatalogue(std::span<const std::int64_t> ids, const Actor& by) override {
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            std::vector<std::int64_t> order;
            {
                auto q = TRY(db.query(Statement::catalogueIds, {}));
                while (TRY(q->step())) {
                    order.push_back(q->int64(0));
                }
            }
            std::vector<std::int64_t> arranged;
            // Builds the wanted order without duplicates. With the catalogue at 4, 7, 9 and `ids`
            // of 4, 9, 4, the second 4 is skipped and `arranged` is 4, 9; the next loop appends 7.
            // An id not in the catalogue refuses the whole request, before any position has been
            // written.
            for (const auto id : ids) {
                if (std::find(order.begin(), order.end(), id) == order.end()) {
                    return Refusal::unknownItem;
                }
                if (std::find(arranged.begin(), arranged.end(), id) == arranged.end()) {
                    arranged.push_back(id);
                }
            }
            // Items the caller did not name follow the named ones in their present order, so an
            // incomplete list does not lose any.
            for (const auto id : order) {
                if (std::find(arranged.begin(), arranged.end(), id) == arranged.end()) {
                    arranged.push_back(id);
                }
            }
            // Positions count from 1 and are written for every item, but only items whose place
            // differs are audited. Going from 4, 7, 9 to 4, 9, 7 writes positions 1, 2 and 3 and
            // audits 9 and 7.
            for (std::size_t i = 0; i < arranged.size(); ++i) {
                TRY(changedRow(db, Statement::setItemPosition,
                               {arranged[i], static_cast<std::int64_t>(i + 1)}));
                if (i >= order.size() || order[i] != arranged[i]) {
                    TRY(audited(db, {Statement::auditItem, audit::itemMove, by, arranged[i]}, at));
                }
            }
            return Refusal::none;
        });
    }

    base::Result<Refusal> setBanned(std::string_view accountId, bool banned, std::string_view reason,
                                    const Actor& by) override {
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            if (!TRY(changedRow(db, Statement::setBanned, {accountId, std::int64_t{banned ? 1 : 0}}))) {
                return Refusal::unknownAccount;
            }
            TRY(changedRow(
                db, Statement::auditAccountById,
                {at, by.name, banned ? audit::accountBan : audit::accountUnban, accountId, reason}));
            return Refusal::none;
        });
    }

    base::Result<Refusal> addOperator(std::string_view name, std::string_view passwordHash,
                                      const Actor& by) override {
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // A name already taken shows up as no changed row and not as a failed statement, so
            // the transaction stays usable.
            if (!TRY(changedRow(db, Statement::addOperator, {name, passwordHash, at}))) {
                return Refusal::operatorExists;
            }
            TRY(changedRow(db, Statement::auditOperator, {at, by.name, audit::operatorAdd, name}));
            return Refusal::none;
        });
    }

    base::Result<Refusal> removeOperator(std::string_view name, const Actor& by) override {
        const auto at = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            if (!TRY(changedRow(db, Statement::removeOperator, {name}))) {
                return Refusal::unknownOperator;
            }
            TRY(changedRow(db, Statement::auditOperator, {at, by.name, audit::operatorRemove, name}));
            return Refusal::none;
        });
    }

    base::Result<std::vector<Operator>> operators() override {
        return rows(Statement::operators, {}, sql::readOperator);
    }

    base::Result<std::optional<std::string>> operatorPasswordHash(std::string_view name) override {
        return read<std::optional<std::string>>(
            [&](Connection& db) -> base::Result<std::optional<std::string>> {
                auto q = TRY(db.query(Statement::operatorPasswordHash, {name}));
                // No row gives nullopt, so an unknown operator is kept apart from a failed query,
                // which is an error.
                if (!TRY(q->step())) {
                    return std::optional<std::string>();
                }
                return std::optional<std::string>(q->text(0));
            });
    }

    base::Result<void> probeWrite() override {
        // A row written and committed, not an empty transaction: an empty one commits on a full
        // disk too, where every real write fails.
        TRY(write<bool>([](Connection& db) { return changedRow(db, Statement::probeWrite, {}); }));
        return m_driver.roomToWrite ? m_driver.roomToWrite() : base::Result<void>();
    }

private:
    /// Inside a group commit of this thread a read runs on the group's connection, so a job that
    /// writes and then reads sees its own write.
    template <typename T, typename Body> base::Result<T> read(Body body) {
        // The group comes before the snapshot: a snapshot may not hold what the group has written
        // but not yet committed.
        if (t_openGroup.store == this) {
            return body(*t_openGroup.db);
        }
        if (t_openSnapshot.store == this) {
            return body(*t_openSnapshot.db);
        }
        // The lease lasts until `body` has returned, so a body must return copies and nothing that
        // still refers to the connection or its queries.
        auto lease = TRY(m_readers.lease());
        return body(*lease);
    }

    /// Runs `body` in a write transaction on a writer connection; commits when it returns a
    /// value (and has it on disk before it returns), rolls back otherwise. Inside a group commit of this
    /// thread it runs in a savepoint of the group's transaction instead.
    template <typename T, typename Body> base::Result<T> write(Body body) {
        // In a group neither branch commits or syncs. A success returned from here is therefore
        // provisional until runTogether has committed the group.
        if (t_openGroup.store == this) {
            return m_driver.savepointPerWrite ? inSavepoint<T>(*t_openGroup.db, body)
                                              : inGroup<T>(*t_openGroup.db, body);
        }
        auto lease = TRY(begunWrite());
        Connection& db = *lease;
        // Only an error leads to the rollback below. A Refusal is a value, so whatever the body
        // wrote before refusing is committed; a body that must undo it uses a savepoint, as
        // reopening an order does.
        base::Result<T> result = body(db);
        if (!result) {
            (void)db.execute("ROLLBACK");
            return result;
        }
        // The commit itself can fail, for instance on a lost conflict. The rollback then brings
        // the connection out of the transaction, without which the pool could not use it again.
        if (auto committed = db.execute("COMMIT"); !committed) {
            (void)db.execute("ROLLBACK");
            return committed.error();
        }
        // An error here means that the write is committed but not confirmed to be on disk.
        TRY(syncWrites());
        return result;
    }

    /// A writer connection with a write transaction begun on it.
    base::Result<sql::ConnectionPool::Lease> begunWrite() {
        auto lease = TRY(m_writers.lease());
        TRY((*lease).beginWrite());
        return lease;
    }

    /// The group commit of writeTogether; the writes that must run again alone: those that
    /// lost a lock conflict, or every one when the group was taken back.
    base::Result<std::vector<const GroupWrite*>> runTogether(const NextWrite& next) {
        auto lease = TRY(begunWrite());
        Connection& db = *lease;
        // `ran` lists every write taken from next(), whether or not it was run, since all of them
        // must be repeated if the group is taken back. `again` lists just those that lost a
        // conflict.
        std::vector<const GroupWrite*> ran;
        std::vector<const GroupWrite*> again;
        bool failed = false;
        {
            // From here the store's reads and writes on this thread join this transaction. The
            // scope ends before the COMMIT or ROLLBACK, and `close` clears the group even if a
            // write throws.
            t_openGroup = {this, &db};
            struct Close {
                ~Close() { t_openGroup = {}; }
            } close;
            if (m_driver.interleavesGroup) {
                runInterleaved(db, next, ran);
            } else {
                while (const auto* write = next()) {
                    ran.push_back(write);
                    // The remaining writes are still taken from next() but not run, as the
                    // transaction is already lost; being in `ran` is enough to have them run
                    // later.
                    if (t_openGroup.failed) {
                        continue; // runs alone, with the others
                    }
                    write->run();
                    // Reads the flag and resets it in one step. If the second of three writes
                    // loses a deadlock in its savepoint, it alone goes into `again`, and the first
                    // and third are committed with the group.
                    if (std::exchange(t_openGroup.lostConflict, false)) {
                        again.push_back(write);
                    }
                }
            }
            // Copied out here because `close` resets the group at the end of this scope.
            failed = t_openGroup.failed;
        }
        if (failed) {
            (void)db.execute("ROLLBACK");
            return ran;
        }
        if (auto committed = db.execute("COMMIT"); !committed) {
            // Asked before the ROLLBACK, because lostConflict() speaks of the statement run last.
            const bool lost = db.lostConflict();
            (void)db.execute("ROLLBACK");
            if (!lost) {
                return committed.error();
            }
            // Replaces the list and does not add to it: nothing of the group was committed, and
            // `ran` already contains the writes that were in `again`.
            again = std::move(ran);
        }
        // No sync follows the commit here, unlike in write(). Where syncsApart() is true, the
        // group is durable only after syncWrites().
        return again;
    }

    /// The writes of a group taking turns (sql::Rounds) at each wait for an answer, which one
    /// sync then fetches for them all. Without savepoints (Driver::interleavesGroup), so a
    /// failure takes the group back, and with it every write of it.
    static void runInterleaved(Connection& db, const NextWrite& next, std::vector<const GroupWrite*>& ran) {
        sql::Rounds rounds(db, [&db] { db.awaitSent(); });
        while (const auto* write = next()) {
            ran.push_back(write);
            if (!t_openGroup.failed) {
                rounds.start(write->run, write->key);
            }
        }
        // Writes may still be waiting for answers when next() has no more. They have to end before
        // runTogether looks at the failure flag and commits.
        rounds.finish();
    }

    template <typename T, typename Body> static base::Result<T> inSavepoint(Connection& db, Body& body) {
        TRY(db.execute("SAVEPOINT request"));
        base::Result<T> result = body(db);
        if (!result) {
            // Read before the rollback, which would become the statement run last. The old value
            // is kept with `||` because one group write may call write() more than once.
            t_openGroup.lostConflict = t_openGroup.lostConflict || db.lostConflict();
            (void)db.execute("ROLLBACK TO SAVEPOINT request");
        }
        TRY(db.execute("RELEASE SAVEPOINT request"));
        return result;
    }

    /// A write of a group without a savepoint: its failure leaves the group's transaction
    /// unusable (PostgreSQL aborts it), so the group is taken back and run again alone.
    template <typename T, typename Body> static base::Result<T> inGroup(Connection& db, Body& body) {
        // Nothing is rolled back here. The failure is only noted, and runTogether takes the whole
        // group back once all writes are collected.
        base::Result<T> result = body(db);
        if (!result) {
            t_openGroup.failed = true;
        }
        return result;
    }

    template <typename T>
    base::Result<std::vector<T>> rows(Statement statement, std::initializer_list<Value> values,
                                      T (*readRow)(const sql::Query&)) {
        // `values` is captured by reference, which holds because read() runs the body before it
        // returns. An error while stepping discards the rows read so far, so callers get the full
        // result or none of it.
        return read<std::vector<T>>([&](Connection& db) -> base::Result<std::vector<T>> {
            auto q = TRY(db.query(statement, values));
            std::vector<T> found;
            while (TRY(q->step())) {
                found.push_back(readRow(*q));
            }
            return found;
        });
    }

    /// Forgets the keys made before `forgetBefore` and claims `order`'s; whether this call did.
    static base::Result<bool> claimKey(Connection& db, const NewOrder& order, const std::string& createdAt,
                                       const std::string& forgetBefore) {
        // Sent before the claim, and so run before it, so that a key past its lifetime is gone
        // when the same buyer claims it again.
        auto forget = TRY(db.send(Statement::forgetOrderKeys, {forgetBefore}));
        auto claim = TRY(db.send(Statement::claimOrderKey, {order.buyerAccountId, order.key, createdAt}));
        // Stepped only to learn of a failure; how many keys were forgotten does not matter. The
        // claim answers with a row when it succeeded and with none when the key was already there.
        TRY(forget->step());
        return claim->step();
    }

    /// Takes the cost and records the order, with its ledger and audit rows.
    base::Result<Refusal> placeNewOrder(Connection& db, const NewOrder& order, const Actor& by,
                                        const std::string& createdAt, std::int64_t& placed) {
        const std::int64_t cost = order.itemCost;
        // The order goes in with its payment, in one trip, and is taken out again where the
        // payment was refused: a delete, not a savepoint, which writes of other accounts sent in
        // between would be taken back with.
        auto take = TRY(db.send(Statement::takeOrderCost, {order.buyerAccountId, order.buyerReferenceCode,
                                                           order.itemId, order.itemTitle, cost}));
        auto insert = TRY(
            db.send(Statement::placeOrder,
                    {order.buyerAccountId, order.buyerReferenceCode, order.itemId, order.itemTitle, cost,
                     std::int64_t{order.delivery ? 1 : 0}, sql::deliveryText(order, &Delivery::name),
                     sql::deliveryText(order, &Delivery::city), sql::deliveryText(order, &Delivery::phone),
                     sql::deliveryText(order, &Delivery::address), createdAt}));
        TRY(take->step());
        const bool inserted = TRY(insert->step());
        if (!inserted) {
            return base::Error{"the database gave no id for the new order"};
        }
        const std::int64_t id = insert->int64(0);
        // The cost was not taken, so the order must not stay. It is removed before the reason is
        // looked up, so that whyNotPlaced sees the database without it. An order costing 500
        // against a balance of 200 ends here with shortBalance and no order row.
        if (take->changes() == 0) {
            insert.reset(); // SQLite's statement is done before its row goes
            TRY(changedRow(db, Statement::takeBackOrder, {id}));
            return sql::whyNotPlaced(db, order);
        }
        auto ledger = TRY(db.send(Statement::ledgerOrder, {createdAt, id}));
        // The baseline falls with the balance: an order costing 300 is entered as -300. Otherwise
        // it would still include coins the buyer has already spent.
        auto baseline = TRY(db.send(Statement::addToBaseline, {order.buyerAccountId, -cost}));
        auto audit = TRY(db.send(Statement::auditOrder, {createdAt, by.name, audit::orderPlaced, id}));
        TRY(ledger->step());
        TRY(baseline->step());
        TRY(audit->step());
        // Set after the last step, so an error in any of the rows above leaves the caller's id at
        // 0.
        placed = id;
        return Refusal::none;
    }

    // Packs states into one integer with a bit for each, so a single parameter can carry the set.
    // States numbered 0 and 2 give 1 + 4 = 5. This holds only while state numbers are not negative
    // and stay below 63.
    static constexpr std::int64_t from(std::initializer_list<OrderState> states) {
        std::int64_t bits = 0;
        for (const auto state : states) {
            bits |= std::int64_t{1} << static_cast<int>(state);
        }
        return bits;
    }

    static std::string_view moveAction(OrderMove move) {
        switch (move) {
        case OrderMove::ship:
            return audit::orderShipped;
        case OrderMove::complete:
            return audit::orderComplete;
        case OrderMove::cancel:
            return audit::orderCancelled;
        case OrderMove::reopen:
            return audit::orderPending;
        }
        // Reached only for a value outside the enumerators, as each case returns.
        return audit::orderPending;
    }

    /// The order `id`, which the caller knows is there.
    static base::Result<Order> orderOf(Connection& db, std::int64_t id) {
        // Called after a change to the same order in the same transaction, so a missing row is
        // unexpected. It is reported as an error, which undoes the move, and not as a refusal.
        auto q = TRY(db.query(Statement::findOrder, {id}));
        if (!TRY(q->step())) {
            return base::Error{"order " + std::to_string(id) + " vanished during its move"};
        }
        return sql::readOrder(*q);
    }

    /// The state change of moveOrder and the coins it moves.
    static base::Result<Refusal> movedOrder(Connection& db, std::int64_t id, OrderMove move,
                                            std::string_view text, const std::string& at) {
        using enum OrderState;
        // The permitted starting states go to the statement, so checking and changing the state
        // are one step that no other transaction can come between. `tracking` stays NULL for every
        // move but shipping.
        const auto moved = [&](OrderState to, std::int64_t fromStates, Value tracking = nullptr) {
            return changedRow(db, Statement::moveOrder,
                              {id, static_cast<std::int64_t>(to), at, fromStates, tracking});
        };
        // Called when a move changed no row: either the order is in a state this move does not
        // start from, or it does not exist.
        const auto refused = [&]() -> base::Result<Refusal> {
            return TRY(db.run(Statement::orderExists, {id})) ? Refusal::orderState : Refusal::unknownOrder;
        };
        switch (move) {
        case OrderMove::ship:
            return TRY(moved(shipped, from({pending}), text)) ? Refusal::none : refused();
        case OrderMove::complete:
            return TRY(moved(complete, from({pending, shipped}))) ? Refusal::none : refused();
        case OrderMove::cancel: {
            // `cancelled` is not among the starting states, so cancelling twice gives orderState
            // the second time and the cost is not refunded again.
            if (!TRY(moved(cancelled, from({review, pending, shipped})))) {
                return refused();
            }
            // The cost goes back, and so into what the buyer's devices may fairly hold.
            const auto order = TRY(orderOf(db, id));
            TRY(changedRow(db, Statement::ledgerRefund, {at, id}));
            TRY(changedRow(db, Statement::addCoins, {order.buyerAccountId, std::int64_t{order.itemCost}}));
            TRY(changedRow(db, Statement::addToBaseline,
                           {order.buyerAccountId, std::int64_t{order.itemCost}}));
            return Refusal::none;
        }
        case OrderMove::reopen:
            // A completed or shipped order is still paid for, so it only changes state. A
            // cancelled one has had its cost refunded and must be paid for again below.
            if (TRY(moved(pending, from({complete, shipped})))) {
                return Refusal::none;
            }
            // The state changes first: its row lock keeps a concurrent reopen from taking the cost twice.
            TRY(db.execute("SAVEPOINT reopen"));
            // Run on the spot as a lambda, so that each early return, be it a refusal or an error,
            // ends in `paid` and passes the rollback below instead of leaving the function.
            auto paid = [&]() -> base::Result<Refusal> {
                if (!TRY(moved(pending, from({cancelled})))) {
                    return refused();
                }
                // If the buyer now has 200 coins and the order costs 500, this changes nothing and
                // the answer is shortBalance, or unknownAccount when the buyer is gone. By then
                // the order is already pending.
                if (!TRY(changedRow(db, Statement::takeOrderCostAgain, {id}))) {
                    return TRY(db.run(Statement::buyerOfOrderExists, {id})) ? Refusal::shortBalance
                                                                            : Refusal::unknownAccount;
                }
                TRY(changedRow(db, Statement::ledgerOrder, {at, id}));
                const auto order = TRY(orderOf(db, id));
                TRY(changedRow(db, Statement::addToBaseline,
                               {order.buyerAccountId, -std::int64_t{order.itemCost}}));
                return Refusal::none;
            }();
            // A refusal is a value that write() would commit, so the change to pending has to be
            // undone here. Rolling back to the savepoint makes the order cancelled again and keeps
            // the rest of the transaction.
            if (!paid || *paid != Refusal::none) {
                (void)db.execute("ROLLBACK TO SAVEPOINT reopen");
            }
            TRY(db.execute("RELEASE SAVEPOINT reopen"));
            return paid;
        }
        return Refusal::orderState;
    }

    /// The audit row a change writes: `statement` (one of sql.h's audit… statements) for `row`.
    struct AuditAfter {
        Statement statement;
        std::string_view action;
        // A reference, and `row` may hold a view of a text, so an entry must be used before the
        // call that built it returns.
        const Actor& by;
        Value row;
    };

    /// Writes the audit row of `entry`; Refusal::none so a change can return it.
    base::Result<Refusal> audited(Connection& db, const AuditAfter& entry, const std::string& at = utcNow()) {
        // `at` defaults to the time of the call. Changes that also write ledger or other rows pass
        // their own, so that all of them carry the same time.
        TRY(changedRow(db, entry.statement, {at, entry.by.name, entry.action, entry.row}));
        return Refusal::none;
    }

    static base::Result<Refusal> changed(Connection& db, Statement statement,
                                         std::initializer_list<Value> values, Refusal whenMissing) {
        return TRY(changedRow(db, statement, values)) ? Refusal::none : whenMissing;
    }

    /// A one-statement change, and its audit row when there is one and the change took place.
    base::Result<Refusal> changeOne(Statement statement, std::initializer_list<Value> values,
                                    Refusal whenMissing, std::optional<AuditAfter> entry = std::nullopt) {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            // Both an error and a refusal return before the audit, so the log gets no row for a
            // change that did not take place. An empty `entry` skips the audit as well.
            auto outcome = changed(db, statement, values, whenMissing);
            if (!outcome || *outcome != Refusal::none || !entry) {
                return outcome;
            }
            return audited(db, *entry);
        });
    }

    // Declared before the pools because members are initialised in this order, and both pools are
    // built from it after the constructor's parameter has been moved away.
    const sql::Driver m_driver;
    // Readers and writers lease from separate pools, so a read does not have to wait for a writer
    // connection to be returned.
    sql::ConnectionPool m_readers;
    sql::ConnectionPool m_writers;
};

} // namespace

base::Result<std::unique_ptr<Store>> openSqlStore(sql::Driver driver) {
    auto store = std::make_unique<SqlStore>(std::move(driver));
    // Done before the caller gets the store, so no operation meets missing tables or an old
    // schema. If it fails, the store is destroyed and only the error is returned.
    TRY(store->migrate());
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace server
