#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

/// One account as the service keeps it; `SelectUserData` replies with these eight fields.
struct Account {
    std::int64_t rowId = 0;
    std::string accountId; ///< the social provider's account id; the column `fbid`, as the wire names it
    std::string name;
    std::int32_t coins = 0;
    std::int32_t level = 1;
    std::string image;         ///< Base64 text of a PNG
    std::string referenceCode; ///< the account's own code, unique
    std::string boundCode;     ///< the friend's code bound once; "0" while none
    bool banned = false;       ///< an operator's ban: the game's calls treat it as unknown
};

/// What a registration brings; coins start at 0, level at 1 and the bound code at "0".
struct NewAccount {
    std::string accountId;
    std::string name;
    std::string image;
    std::string referenceCode;
};

/// One catalogue item. Ids are never reused, so an order's item number keeps its meaning.
struct CatalogueItem {
    std::int64_t id = 0;
    std::string title;
    std::int32_t coins = 0;
    std::string price;
    std::optional<std::string> picture; ///< Base64 PNG/JPEG; absent items show a default icon
    std::int64_t position = 0;          ///< the shop's order, ascending
    bool inStock = true;                ///< out of stock: left out of the game's catalogue, not orderable
};

struct NewCatalogueItem {
    std::string title;
    std::int32_t coins = 0;
    std::string price;
    std::optional<std::string> picture;
};

/// Home-delivery details of an order. Personal data: never logged.
struct Delivery {
    std::string name;
    std::string city;
    std::string phone;
    std::string address;
};

/// An order's state as stored; the buyer's list shows review as pending, shipped as complete and
/// cancelled not at all.
enum class OrderState : std::int32_t { pending = 0, complete = 1, review = 2, cancelled = 3, shipped = 4 };

/// An operator's move of an order from one state to another.
enum class OrderMove {
    ship,     ///< pending → shipped, with a tracking text
    complete, ///< pending or shipped → complete
    cancel,   ///< review, pending or shipped → cancelled; the cost goes back to the buyer
    reopen,   ///< complete or shipped → pending; cancelled → pending, taking the cost again
};

/// An order as the game posts it; `delivery` is present for the delivery variant.
struct NewOrder {
    std::string buyerAccountId; ///< the column `buyer_fbid`
    std::string buyerReferenceCode;
    std::int64_t itemId = 0;
    std::string itemTitle;
    std::int32_t itemCost = 0;
    std::optional<Delivery> delivery;
    std::string key; ///< the game's idempotency key; "" when it sent none
};

/// How long an order's key answers a repeat with the first call's outcome.
inline constexpr std::chrono::hours orderKeyLifetime{24};

/// An order as the operator sees it.
struct Order {
    std::int64_t id = 0;
    std::string buyerAccountId; ///< the column `buyer_fbid`
    std::string buyerReferenceCode;
    std::int64_t itemId = 0;
    std::string itemTitle;
    std::int32_t itemCost = 0;
    std::optional<Delivery> delivery;
    OrderState state = OrderState::pending;
    std::string createdAt; ///< UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string tracking;  ///< the shipment's tracking text; "" until shipped
    std::string updatedAt; ///< the last move's time; "" before any
};

/// What the buyer's own orders list needs: item number and state, nothing personal.
struct BuyerOrder {
    std::int64_t itemId = 0;
    OrderState state = OrderState::pending;
};

/// The four operator-set values of `SelectNewURLs`, in reply order.
struct Links {
    std::string version; ///< "1" when the build is current, else the newer build's link
    std::string contact;
    std::string appId;
    std::string adUnit;
};

/// An account bound to someone's referral code, as the friends list shows it.
struct Friend {
    std::string name;
    std::string image;
    std::int32_t coins = 0;
};

/// Who made a change, as the audit log names it.
struct Actor {
    std::string name; ///< "admin", "client" (a call without a session) or "session <account id>"
    /// A session's account id; a write that names its account by referral code changes that
    /// account only when the code is this one's (otherAccount). "" without a session.
    std::string account = {};

    static Actor admin() { return {"admin"}; }
    static Actor client() { return {"client"}; }
};

/// What an audit row says happened.
namespace audit {
inline constexpr std::string_view progress = "progress";        ///< UpdateData: coins and level set
inline constexpr std::string_view accountEdit = "account edit"; ///< admin: name, coins or level set
inline constexpr std::string_view accountDelete = "account delete";
inline constexpr std::string_view orderPlaced = "order placed";
inline constexpr std::string_view orderComplete = "order complete";
inline constexpr std::string_view orderPending = "order pending";
inline constexpr std::string_view itemAdd = "item add";
inline constexpr std::string_view itemRemove = "item remove";
inline constexpr std::string_view reviewClear = "review clear";   ///< held orders pending again
inline constexpr std::string_view reviewReject = "review reject"; ///< held orders cancelled; detail: why
inline constexpr std::string_view orderCancelled = "order cancelled";
inline constexpr std::string_view itemEdit = "item edit";
inline constexpr std::string_view itemMove = "item move";
inline constexpr std::string_view orderShipped = "order shipped";
inline constexpr std::string_view accountBan = "account ban";
inline constexpr std::string_view accountUnban = "account unban";
inline constexpr std::string_view operatorAdd = "operator add";
inline constexpr std::string_view operatorRemove = "operator remove";
} // namespace audit

/// One change as the audit log keeps it, with the values the change left (for a removal: the
/// values removed).
struct AuditEntry {
    std::int64_t id = 0;
    std::string at; ///< UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string actor;
    std::string action;                ///< one of audit::
    std::string account;               ///< the account id concerned; "" for catalogue changes
    std::int64_t subject = 0;          ///< account row, order number or item number
    std::optional<std::int32_t> coins; ///< account coins, order or item cost
    std::optional<std::int32_t> level;
    std::string detail; ///< item title for orders and items
};

/// What changed an account's coins, as its ledger row names it.
namespace ledger {
inline constexpr std::string_view report = "report";     ///< UpdateData: the game's count and level
inline constexpr std::string_view order = "order";       ///< an order's cost taken
inline constexpr std::string_view referral = "referral"; ///< the bonus for binding a friend's code
inline constexpr std::string_view edit = "edit";         ///< an operator's change, with its reason
inline constexpr std::string_view refund = "refund";     ///< a cancelled or rejected order's cost given back
} // namespace ledger

/// Coins a bound referral code pays.
inline constexpr std::int32_t referralBonus = 40;

/// One change of an account's coins.
struct LedgerEntry {
    std::int64_t id = 0;
    std::string at; ///< UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string account;
    std::string kind; ///< one of ledger::
    std::int32_t before = 0;
    std::int32_t after = 0;
    std::optional<std::int32_t> level; ///< the level a report gave
    std::int64_t subject = 0;          ///< the order number of an order
    std::string detail;                ///< an order's item title, a bonus's code, an edit's reason
};

/// Which audit rows to list; each absent part lets every row through.
struct AuditFilter {
    std::optional<std::string> account;
    std::optional<std::string> since; ///< rows at or after this UTC time (a prefix such as a date works)
};

/// The admin's change of an account; absent parts stay.
struct AccountEdit {
    std::optional<std::string> name;
    std::optional<std::int32_t> coins;
    std::optional<std::int32_t> level;
    std::string reason; ///< why the coins were set, for the ledger
};

/// Why a write was refused by the service's rules. The game is answered "0" and the reason
/// goes to the log. `none` means the write took place.
enum class Refusal {
    none,
    accountExists,        ///< registration: the account id is already registered
    referenceCodeTaken,   ///< registration: another account owns the referral code
    unknownAccount,       ///< no account has that id / referral code
    alreadyBound,         ///< bind: the account has bound a code before
    unknownReferenceCode, ///< bind: no account owns the friend's code
    ownReferenceCode,     ///< bind: the friend's code is the account's own
    buyerMismatch,        ///< order: buyer id and referral code are not one account's
    unknownItem,          ///< order / admin: no catalogue item has that number
    itemMismatch,         ///< order: title or cost differ from the catalogue item's
    unknownOrder,         ///< admin: no order has that number
    shortBalance,         ///< order: the account's coins do not cover the cost
    orderHeld,            ///< admin: the order is held for review or cancelled
    notMarked,            ///< admin: the account is not marked for review and holds no order
    otherAccount,         ///< a session's write: the referral code is not its account's
    outOfStock,           ///< order: the item is out of stock
    orderState,           ///< admin: the order's state does not allow that move
    operatorExists,       ///< admin: an operator has that name
    unknownOperator,      ///< admin: no operator has that name
};

/// What UpdateData does with a report that play could not have paid (earn_check.h): hold marks
/// the account for review, so its orders are held; log only tells; off never finds one. Every
/// mode keeps the baselines, so a mode can change at any restart.
enum class EarnCheck { hold, log, off };

/// A progress report as the game sent it: coins and level may lie outside 32 bits, and are
/// stored held at its ends.
struct ProgressReport {
    std::string_view referenceCode;
    std::int64_t coins = 0;
    std::int64_t level = 0;
    EarnCheck check = EarnCheck::off;
};

struct ProgressOutcome {
    Refusal refusal = Refusal::none;
    /// The evidence when play could not have paid the report (never with EarnCheck::off).
    std::optional<std::string> finding;
};

/// An account marked for review, as the operator sees it.
struct ReviewMark {
    std::string account;    ///< the account id
    std::int64_t rowId = 0; ///< 0 once the account is deleted
    std::string markedAt;   ///< UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string evidence;   ///< the first finding, a sentence with its numbers
    std::int64_t findings = 0;
    std::int64_t heldOrders = 0;
};

/// What an operator's clear or reject of a review did.
struct ReviewOutcome {
    Refusal refusal = Refusal::none;
    std::int64_t orders = 0; ///< held orders made pending (clear) or cancelled (reject)
    std::int64_t coins = 0;  ///< coins given back (reject)
};

/// An operator's change of a catalogue item; absent parts stay.
struct CatalogueEdit {
    std::optional<std::string> title;
    std::optional<std::int32_t> coins;
    std::optional<std::string> price;
    std::optional<std::optional<std::string>> picture; ///< set: the new picture, or nullopt to remove it
    std::optional<bool> inStock;
};

/// Someone who may log in to the console.
struct Operator {
    std::string name;
    std::string createdAt;
};

/// What a call needs of the store: reads run beside each other and beside writes; writes
/// take turns as Store::concurrentWrites says.
enum class StoreAccess { read, write };

/// "review", "pending", "shipped", "complete" or "cancelled", as the operator's tools show and
/// filter order states.
std::string_view stateName(OrderState state);
/// The state `name` names; nullopt for none.
std::optional<OrderState> stateNamed(std::string_view name);

/// One sentence for the log line of a refusal; never contains request data.
std::string_view describe(Refusal refusal);

/// Reads of one thread at a time on a connection of their own that keeps its snapshot of the
/// data from one call to the next, so a read takes no lock and waits for nothing: for the
/// server's I/O threads, which answer reads themselves. The snapshot is brought up to date
/// before reads whenever anything (this process or another) committed since it was taken.
/// Made by Store::openSnapshotReads; must not outlive its store.
class SnapshotReads {
public:
    virtual ~SnapshotReads() = default;

    /// Runs `reads` (calls of the store's read methods, on this thread) on the snapshot, which
    /// then holds every write committed before the call. False, without running them, when
    /// bringing the snapshot up to date would wait for a lock or failed: the caller hands the
    /// reads to a thread that may wait. Not nested, and never around a write.
    virtual bool runWithoutWaiting(const std::function<void()>& reads) = 0;

    /// Lets go of the snapshot until the next run: an idle holder would otherwise keep the
    /// database's log from starting over. Call it every so often between runs.
    virtual void letGo() = 0;
};

/// Storage of the game service. Every method is a complete transaction: it either applies
/// fully or not at all, and it checks its rules inside that transaction, so concurrent calls
/// cannot break them (an account is registered once, a code bound once, an order inserted
/// once per call).
///
/// Thread safety: one Store is shared by all of the server's threads; every method may be
/// called concurrently from any thread. Several processes (the server and the admin CLI, or
/// several servers on one PostgreSQL) may use the same database at the same time.
///
/// Errors: a `base::Error` means the storage itself failed (disk, connection, corrupt
/// database); the server answers HTTP 500 without the error text and logs it. Texts are
/// stored and returned byte for byte; validating them is the caller's job.
class Store {
public:
    virtual ~Store() = default;

    /// How many writes can make progress at once: 1 where every write goes through one writer
    /// connection (SQLite). Further writers wait for their turn.
    virtual std::size_t concurrentWrites() const = 0;

    /// How many waiting writes are worth committing together (see writeTogether).
    virtual std::size_t writeGroupLimit() const = 0;

    /// A write of a group commit: what runs it, and the account it changes (the key its queue
    /// was picked by; "" where it names none). Writes of different accounts may run interleaved.
    struct GroupWrite {
        std::function<void()> run;
        std::string key = {};
    };

    /// The writes of a group commit, handed out one at a time: the next to run, or nullptr when
    /// no more join the group. Each stays valid until writeTogether returns.
    using NextWrite = std::function<const GroupWrite*()>;

    /// Group commit: runs the writes `next` hands out, in order, as one transaction on this
    /// thread's writer connection; `next` is asked after each, so writes that arrive while the
    /// group runs can join it. (Where the store's database answers a round trip away, the
    /// writes of different accounts take turns at each wait for an answer, so the statements of
    /// the whole group travel together: a write sees its own account's changes as if it ran
    /// alone, and the others' as they stood when it sent each statement.) Every write method they call on
    /// this thread joins it, each inside a savepoint of its own, so a write that fails leaves out only its
    /// own changes and returns its error as usual; the others stay. (A store whose savepoints cost round
    /// trips to its database leaves them out: a write that fails there takes the group back, and every write
    /// of it is called again alone, as after a lost conflict.) Commits once, after the last: only then are
    /// their results on disk, or, where the store syncs apart, once a syncWrites after it has returned. A
    /// write that lost a lock conflict with another transaction (a deadlock) is called again after the
    /// commit, alone in a transaction of its own, so grouping never fails a write that would have succeeded
    /// by itself; so is every write when the commit itself lost one. An error means nothing of the group was
    /// committed. Not nested.
    virtual base::Result<void> writeTogether(const NextWrite& next) = 0;

    /// Whether writeTogether's commits reach the disk only at the next syncWrites (SQLite: the
    /// one writer would otherwise wait for the disk at each commit, where it can run the next
    /// group while another thread waits). Every other write is on disk when it returns.
    virtual bool syncsApart() const { return false; }
    /// Makes every write committed before the call durable; an error means they may be lost.
    virtual base::Result<void> syncWrites() { return {}; }

    // --- game endpoints ---

    /// `checkuser`: whether an account with this id exists.
    virtual base::Result<bool> accountExists(std::string_view accountId) = 0;
    /// Whether the account `accountId` has the referral code `referenceCode` (a session's hold on an
    /// endpoint that names its account by code).
    virtual base::Result<bool> accountHasCode(std::string_view accountId, std::string_view referenceCode) = 0;
    /// `InsertData`: refused with accountExists or referenceCodeTaken.
    virtual base::Result<Refusal> registerAccount(const NewAccount& account) = 0;
    /// `SelectUserData`: the account with this id, if any.
    virtual base::Result<std::optional<Account>> findAccount(std::string_view accountId) = 0;
    /// `UpdateData`: sets coins and level of the account owning the code, with a ledger row of
    /// the report, checks them against the account's earn baseline and moves it on; a finding
    /// marks the account for review under EarnCheck::hold. unknownAccount, or otherAccount for
    /// `by`'s session.
    virtual base::Result<ProgressOutcome> reportProgress(const ProgressReport& report, const Actor& by) = 0;
    /// A report taken as it is (EarnCheck::off), for tools and tests.
    base::Result<Refusal> updateProgress(std::string_view referenceCode, std::int32_t coins,
                                         std::int32_t level, const Actor& by) {
        auto outcome = TRY(reportProgress({referenceCode, coins, level, EarnCheck::off}, by));
        return outcome.refusal;
    }
    /// `referencebind`: binds `friendCode` to the account owning `ownCode`, once; refused
    /// with otherAccount (for `by`'s session), unknownAccount, ownReferenceCode,
    /// unknownReferenceCode or alreadyBound. Pays referralBonus to the account that binds.
    virtual base::Result<Refusal> bindReferral(std::string_view ownCode, std::string_view friendCode,
                                               const Actor& by) = 0;
    /// `catalogue list` and the console: every item in shop order (position, then id), in stock
    /// or not; `SelectData` leaves out those out of stock.
    virtual base::Result<std::vector<CatalogueItem>> catalogue() = 0;
    /// `GetBuyerOrder`: the orders of the buyer id, oldest first.
    virtual base::Result<std::vector<BuyerOrder>> ordersOfBuyer(std::string_view accountId) = 0;
    /// `InsertBuyerOrder` / `InsertBuyerOrderOnlineDelivery`: records a pending order when
    /// buyer id and code are one account's (buyerMismatch) and item number (unknownItem),
    /// title and cost (itemMismatch) match the catalogue, and takes the cost from the buyer's
    /// coins in the same transaction (shortBalance when they do not cover it). An order with a
    /// key the buyer used within orderKeyLifetime places nothing and returns that first outcome.
    /// An item out of stock is refused with outOfStock. `placed`, when given, gets the new
    /// order's number when one was recorded (0 otherwise).
    virtual base::Result<Refusal> placeOrder(const NewOrder& order, const Actor& by,
                                             std::int64_t* placed = nullptr) = 0;
    /// `SelectNewURLs`: the operator-set links (defaults until set).
    virtual base::Result<Links> links() = 0;
    /// Friends endpoint: accounts that bound `referenceCode`, by registration order; none for
    /// "0", which stands for "no code bound".
    virtual base::Result<std::vector<Friend>> friendsOf(std::string_view referenceCode) = 0;

    // --- admin CLI ---

    /// Returns the new item's id.
    virtual base::Result<std::int64_t> addCatalogueItem(const NewCatalogueItem& item, const Actor& by) = 0;
    /// unknownItem when no such item. Orders of a removed item keep their number and title.
    virtual base::Result<Refusal> removeCatalogueItem(std::int64_t id, const Actor& by) = 0;
    /// Every order with its delivery details, oldest first.
    virtual base::Result<std::vector<Order>> orders() = 0;
    /// Marks an order complete or pending again; unknownOrder, orderHeld for one held for review
    /// or cancelled.
    virtual base::Result<Refusal> setOrderState(std::int64_t id, OrderState state, const Actor& by) = 0;
    virtual base::Result<void> setLinks(const Links& links) = 0;
    /// Every account, by row id.
    virtual base::Result<std::vector<Account>> accounts() = 0;
    virtual base::Result<std::optional<Account>> accountByRowId(std::int64_t rowId) = 0;
    /// unknownAccount when no account has that row.
    virtual base::Result<Refusal> editAccount(std::int64_t rowId, const AccountEdit& edit,
                                              const Actor& by) = 0;
    /// A player's deletion: the account goes, its orders stay without their delivery details;
    /// unknownAccount.
    virtual base::Result<Refusal> deleteAccount(std::int64_t rowId, const Actor& by) = 0;
    /// Accounts marked for review, oldest mark first.
    virtual base::Result<std::vector<ReviewMark>> reviewMarks() = 0;
    /// Removes the mark of `accountId`; its held orders become pending (audited). notMarked.
    virtual base::Result<ReviewOutcome> clearReview(std::string_view accountId, const Actor& by) = 0;
    /// Cancels the held orders of `accountId`, each cost given back with a ledger row (audited,
    /// with `reason`); the mark stays. notMarked.
    virtual base::Result<ReviewOutcome> rejectReview(std::string_view accountId, std::string_view reason,
                                                     const Actor& by) = 0;
    /// The coin ledger of `accountId`, or of every account, oldest first.
    virtual base::Result<std::vector<LedgerEntry>> coinLedger(std::optional<std::string_view> accountId) = 0;
    /// The audit rows `filter` lets through, oldest first. Every method that changes coins,
    /// level, an order or the catalogue writes its row in the change's own transaction.
    virtual base::Result<std::vector<AuditEntry>> auditLog(const AuditFilter& filter) = 0;

    // --- operator console and admin CLI ---

    /// The order with this number, if any.
    virtual base::Result<std::optional<Order>> findOrder(std::int64_t id) = 0;
    /// The account with this id, banned or not.
    virtual base::Result<std::optional<Account>> accountForOperator(std::string_view accountId) = 0;
    /// Moves the order as `move` says, in one transaction with its ledger and audit rows; `text`
    /// is the tracking text of a shipment or the reason of a cancel. unknownOrder; orderState
    /// when its state does not allow the move; shortBalance when reopening a cancelled order
    /// whose buyer cannot pay again; unknownAccount when that buyer is gone.
    virtual base::Result<Refusal> moveOrder(std::int64_t id, OrderMove move, std::string_view text,
                                            const Actor& by) = 0;
    /// unknownItem.
    virtual base::Result<Refusal> editCatalogueItem(std::int64_t id, const CatalogueEdit& edit,
                                                    const Actor& by) = 0;
    /// Puts the items `ids` names first, in that order; the others follow in their old order.
    /// unknownItem when one names no item.
    virtual base::Result<Refusal> arrangeCatalogue(std::span<const std::int64_t> ids, const Actor& by) = 0;
    /// Bans or unbans the account; unknownAccount.
    virtual base::Result<Refusal> setBanned(std::string_view accountId, bool banned, std::string_view reason,
                                            const Actor& by) = 0;
    /// operatorExists. `passwordHash` is an encoded Argon2id hash, never a password.
    virtual base::Result<Refusal> addOperator(std::string_view name, std::string_view passwordHash,
                                              const Actor& by) = 0;
    /// unknownOperator.
    virtual base::Result<Refusal> removeOperator(std::string_view name, const Actor& by) = 0;
    /// Every operator, by name.
    virtual base::Result<std::vector<Operator>> operators() = 0;
    /// The stored hash of the operator's password; nullopt when no operator has that name.
    virtual base::Result<std::optional<std::string>> operatorPasswordHash(std::string_view name) = 0;

    // --- readiness ---

    /// Starts a write transaction and rolls it back: fails when a write could not start now.
    virtual base::Result<void> probeWrite() = 0;

    // --- reads without a wait ---

    /// A new SnapshotReads of this store; nullptr where its reads can wait for a lock or a
    /// round trip whatever one does (PostgreSQL), so they belong on threads that may wait.
    virtual base::Result<std::unique_ptr<SnapshotReads>> openSnapshotReads() {
        return std::unique_ptr<SnapshotReads>();
    }
};

/// Where the data lives: a PostgreSQL connection URL ("postgresql://..." or "postgres://...")
/// when `databaseUrl` is set, else an SQLite database in `dataDir` (created if missing).
/// How long a SQLite statement waits for another connection's lock before it fails.
inline constexpr std::chrono::milliseconds defaultBusyTimeout{10'000};

struct StoreConfig {
    std::string dataDir;
    std::string databaseUrl;
    std::chrono::milliseconds busyTimeout = defaultBusyTimeout; ///< SQLite only
};

/// Opens the store and creates or migrates its schema. Safe to call while other processes
/// use the same database.
base::Result<std::unique_ptr<Store>> openStore(const StoreConfig& config);

/// `databaseUrl` with any password replaced by "***", for log lines and errors.
std::string redactedUrl(std::string_view databaseUrl);

/// The time now as "YYYY-MM-DDTHH:MM:SSZ" (UTC), the form both back ends store order times in.
std::string utcNow();
/// `time` in that form.
std::string utcText(std::chrono::system_clock::time_point time);
/// The time a text of that form names; nullopt for any other text.
std::optional<std::chrono::system_clock::time_point> utcTime(std::string_view text);

} // namespace server
