#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

/// The one schema and the statements both drivers run. Parameters are written `$1`, `$2`…
/// (PostgreSQL's form; SQLite binds them by that name). Parameters in a select list carry a
/// CAST so PostgreSQL can infer their type. Each write is one statement whose WHERE clause
/// holds the rule, so it stays atomic under concurrency on either back end; when it changes
/// no row, the follow-up queries (sql_records.h, `whyNot…`) tell which rule refused it, for the
/// log line only.
namespace server::sql {

enum class Dialect { sqlite, postgres };

/// Version of the schema below, kept in the table schema_version.
/// 2: the audit table; 3: pictures apart from accounts; 4: the coin ledger and order keys;
/// 5: the earn baselines and the review marks; 6: operators, bans, the shop's order and stock,
/// shipments
inline constexpr int schemaVersion = 6;

/// CREATE … IF NOT EXISTS statements plus the default links row; several statements in one
/// text, without parameters, safe to run again.
std::string schema(Dialect dialect);

/// Moves the pictures of a database older than version 3 from `accounts` into the table the
/// schema has just created for them; run once, in the transaction that records version 3.
inline constexpr std::string_view picturesApart =
    "INSERT INTO account_images (account_id, image) SELECT id, image FROM accounts; "
    "ALTER TABLE accounts DROP COLUMN image";

/// Gives each account of a database older than version 5 its earn baseline: the coins and level
/// it holds, since its last report in the ledger ('' when it has none: no bound on time then).
inline constexpr std::string_view baselinesFromLedger =
    "INSERT INTO earn_baselines (account, reported_at, coins_high, level_high) "
    "SELECT a.fbid, COALESCE((SELECT max(l.at) FROM coin_ledger AS l WHERE l.account = a.fbid "
    "AND l.kind = 'report'), ''), a.coins, a.level FROM accounts AS a WHERE a.id > 0 ON CONFLICT DO NOTHING";

/// A column version 6 added to a table older databases have; the schema text creates it in
/// tables it creates itself.
struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view definition;
};

inline constexpr std::array addedColumns{
    AddedColumn{"accounts", "banned", "INTEGER NOT NULL DEFAULT 0"},
    AddedColumn{"catalogue", "position", "BIGINT NOT NULL DEFAULT 0"},
    AddedColumn{"catalogue", "in_stock", "INTEGER NOT NULL DEFAULT 1"},
    AddedColumn{"orders", "tracking", "TEXT NOT NULL DEFAULT ''"},
    AddedColumn{"orders", "updated_at", "TEXT NOT NULL DEFAULT ''"},
};

/// Run once the columns are there: items of an older database keep the order of their ids.
inline constexpr std::string_view positionsFromIds = "UPDATE catalogue SET position = id WHERE position = 0";

/// Every statement the store runs; an index into `statements`, by which drivers cache them.
enum class Statement : std::size_t {
    readSchemaVersion,
    writeSchemaVersion,
    accountExists,
    referenceCodeExists,
    registerAccount,
    addAccountImage,
    findAccount,
    accountByRowId,
    accounts,
    updateProgress,
    bindReferral,
    catalogue,
    addCatalogueItem,
    removeCatalogueItem,
    ordersOfBuyer,
    takeOrderCost,
    placeOrder,
    takeBackOrder,
    buyerMatches,
    itemExists,
    itemMatches,
    orders,
    setOrderState,
    links,
    setLinks,
    probeWrite,
    friendsOf,
    updateSchemaVersion,
    auditAccountByCode,
    auditAccountByRow,
    auditOrder,
    auditItem,
    auditLog,
    editAccount,
    eraseDeliveryOfAccount,
    deleteAccountImage,
    deleteAccount,
    addReferralBonus,
    ledgerReport,
    ledgerOrder,
    ledgerReferral,
    ledgerEdit,
    coinLedger,
    forgetOrderKeys,
    claimOrderKey,
    orderKeyOutcome,
    setOrderKeyOutcome,
    newBaseline,
    baselineOfCode,
    setBaselineOfCode,
    addToBaseline,
    addToBaselineOfCode,
    editBaseline,
    deleteBaseline,
    markForReview,
    reviewMarks,
    isMarked,
    heldOrders,
    releaseHeldOrders,
    unmark,
    cancelHeldOrder,
    ledgerRefund,
    addCoins,
    orderExists,
    auditAccountById,
    itemInStock,
    accountForOperator,
    moveOrder,
    takeOrderCostAgain,
    buyerOfOrderExists,
    auditOrderNote,
    editCatalogueItem,
    catalogueIds,
    setItemPosition,
    setBanned,
    addOperator,
    removeOperator,
    operators,
    operatorPasswordHash,
    auditOperator,
    findOrder,
};

constexpr std::size_t index(Statement statement) {
    return static_cast<std::size_t>(statement);
}

struct StatementText {
    Statement id;
    std::string_view text;
};

/// The text of each statement, at its id's index (checked below).
inline constexpr std::array statements{
    StatementText{Statement::readSchemaVersion, "SELECT version FROM schema_version"},
    StatementText{Statement::writeSchemaVersion, "INSERT INTO schema_version (version) VALUES ($1)"},

    // A banned account is unknown to the game's calls: accountExists, findAccount, buyerMatches,
    // updateProgress (and its ledger row), bindReferral, takeOrderCost and ordersOfBuyer.
    StatementText{Statement::accountExists, "SELECT 1 FROM accounts WHERE fbid = $1 AND banned = 0"},
    StatementText{Statement::referenceCodeExists, "SELECT 1 FROM accounts WHERE reference_code = $1"},

    /// $1 account id, $2 name, $3 own code; then addAccountImage with the id it returns.
    StatementText{Statement::registerAccount,
                  "INSERT INTO accounts (fbid, name, coins, level, reference_code, bound_code) "
                  "VALUES ($1, $2, 0, 1, $3, '0') ON CONFLICT DO NOTHING RETURNING id"},
    /// $1 account id, $2 picture.
    StatementText{Statement::addAccountImage,
                  "INSERT INTO account_images (account_id, image) VALUES ($1, $2)"},

    StatementText{
        Statement::findAccount,
        "SELECT a.id, a.fbid, a.name, a.coins, a.level, COALESCE(i.image, ''), a.reference_code, "
        "a.bound_code, a.banned FROM accounts AS a LEFT JOIN account_images AS i ON i.account_id = a.id "
        "WHERE a.fbid = $1 AND a.banned = 0"},
    StatementText{
        Statement::accountByRowId,
        "SELECT a.id, a.fbid, a.name, a.coins, a.level, COALESCE(i.image, ''), a.reference_code, "
        "a.bound_code, a.banned FROM accounts AS a LEFT JOIN account_images AS i ON i.account_id = a.id "
        "WHERE a.id = $1"},
    StatementText{
        Statement::accounts,
        "SELECT a.id, a.fbid, a.name, a.coins, a.level, COALESCE(i.image, ''), a.reference_code, "
        "a.bound_code, a.banned FROM accounts AS a LEFT JOIN account_images AS i ON i.account_id = a.id "
        "ORDER BY a.id"},

    /// $1 own code, $2 coins, $3 level, $4 the session's account id or NULL (then any owner's).
    StatementText{Statement::updateProgress,
                  "UPDATE accounts SET coins = $2, level = $3 WHERE reference_code = $1 AND banned = 0 "
                  "AND (CAST($4 AS TEXT) IS NULL OR fbid = $4)"},

    /// $1 own code, $2 friend's code, $3 the session's account id or NULL. Refusal order:
    /// buyerMatches($3, $1) with a session, referenceCodeExists($1), $1 == $2,
    /// referenceCodeExists($2), else already bound.
    StatementText{
        Statement::bindReferral,
        "UPDATE accounts SET bound_code = $2 WHERE reference_code = $1 AND bound_code = '0' AND banned = 0 "
        "AND reference_code <> $2 AND (CAST($3 AS TEXT) IS NULL OR fbid = $3) "
        "AND EXISTS (SELECT 1 FROM accounts AS f WHERE f.reference_code = $2)"},

    StatementText{Statement::catalogue, "SELECT id, title, coins, price, picture, position, in_stock "
                                        "FROM catalogue ORDER BY position, id"},
    /// A new item comes last in the shop.
    StatementText{Statement::addCatalogueItem,
                  "INSERT INTO catalogue (title, coins, price, picture, position) VALUES ($1, $2, $3, $4, "
                  "(SELECT COALESCE(MAX(position), 0) + 1 FROM catalogue)) RETURNING id"},
    StatementText{Statement::removeCatalogueItem, "DELETE FROM catalogue WHERE id = $1"},

    StatementText{Statement::ordersOfBuyer,
                  "SELECT item_id, confirmation FROM orders WHERE buyer_fbid = $1 AND NOT EXISTS "
                  "(SELECT 1 FROM accounts WHERE fbid = $1 AND banned = 1) ORDER BY id"},

    /// $1 buyer id, $2 buyer code, $3 item id, $4 title, $5 cost. The order's rules and its
    /// payment in one statement: PostgreSQL checks the balance again on the locked row, so
    /// concurrent orders cannot spend a coin twice. Refusal order: buyerMatches($1, $2),
    /// itemExists($3), itemMatches($3, $4, $5), else the balance is short.
    StatementText{Statement::takeOrderCost,
                  "UPDATE accounts SET coins = coins - $5 WHERE fbid = $1 AND reference_code = $2 "
                  "AND coins >= $5 AND banned = 0 "
                  "AND EXISTS (SELECT 1 FROM catalogue WHERE id = $3 AND title = $4 AND coins = $5 "
                  "AND in_stock = 1)"},
    /// $1 buyer id, $2 buyer code, $3 item id, $4 title, $5 cost, $6 delivery (0/1),
    /// $7..$10 delivery name, city, phone, address (NULL without delivery), $11 created_at;
    /// after takeOrderCost. Pending, or held for review while the buyer is marked. Refusal order:
    /// … itemMatches, itemInStock, else the balance is short.
    StatementText{Statement::placeOrder,
                  "INSERT INTO orders (buyer_fbid, buyer_reference_code, item_id, item_title, item_cost, "
                  "delivery, delivery_name, delivery_city, delivery_phone, delivery_address, confirmation, "
                  "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, CASE WHEN EXISTS (SELECT 1 "
                  "FROM review_marks WHERE account = $1) THEN 2 ELSE 0 END, $11) RETURNING id"},
    /// $1 the order placeOrder has just inserted, whose payment takeOrderCost refused.
    StatementText{Statement::takeBackOrder, "DELETE FROM orders WHERE id = $1"},
    StatementText{Statement::buyerMatches,
                  "SELECT 1 FROM accounts WHERE fbid = $1 AND reference_code = $2 AND banned = 0"},
    StatementText{Statement::itemExists, "SELECT 1 FROM catalogue WHERE id = $1"},
    StatementText{Statement::itemMatches,
                  "SELECT 1 FROM catalogue WHERE id = $1 AND title = $2 AND coins = $3"},

    StatementText{Statement::orders,
                  "SELECT id, buyer_fbid, buyer_reference_code, item_id, item_title, item_cost, delivery, "
                  "delivery_name, delivery_city, delivery_phone, delivery_address, confirmation, created_at, "
                  "tracking, updated_at FROM orders ORDER BY id"},
    /// $1 order id, $2 state (0 pending, 1 complete); an order held, cancelled or shipped stays so.
    StatementText{Statement::setOrderState,
                  "UPDATE orders SET confirmation = $2 WHERE id = $1 AND confirmation IN (0, 1)"},

    StatementText{Statement::links, "SELECT version, contact, app_id, ad_unit FROM links WHERE id = 1"},
    StatementText{Statement::setLinks,
                  "UPDATE links SET version = $1, contact = $2, app_id = $3, ad_unit = $4 WHERE id = 1"},
    /// Changes nothing, but writes the row as any write would: it fails where a write would.
    StatementText{Statement::probeWrite, "UPDATE links SET version = version WHERE id = 1"},

    /// "0" is the bound code of every account that has bound none, and no account's own code.
    StatementText{Statement::friendsOf, "SELECT a.name, COALESCE(i.image, ''), a.coins FROM accounts AS a "
                                        "LEFT JOIN account_images AS i ON i.account_id = a.id "
                                        "WHERE a.bound_code = $1 AND a.bound_code <> '0' ORDER BY a.id"},

    StatementText{Statement::updateSchemaVersion, "UPDATE schema_version SET version = $1"},

    // The audit rows: $1 time, $2 actor, $3 action, $4 the row the change concerns. Each runs in
    // the change's transaction, after it for what stays and before it for what goes, so the row
    // holds the values the change left (or removed).
    /// $5 as updateProgress's $4.
    StatementText{Statement::auditAccountByCode,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), fbid, id, coins, level, '' "
                  "FROM accounts WHERE reference_code = $4 AND (CAST($5 AS TEXT) IS NULL OR fbid = $5)"},
    StatementText{Statement::auditAccountByRow,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), fbid, id, coins, level, '' "
                  "FROM accounts WHERE id = $4"},
    StatementText{Statement::auditOrder,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), buyer_fbid, id, item_cost, "
                  "NULL, item_title FROM orders WHERE id = $4"},
    StatementText{Statement::auditItem,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), '', id, coins, NULL, title "
                  "FROM catalogue WHERE id = $4"},
    /// $1 account id or NULL, $2 earliest time or NULL.
    StatementText{
        Statement::auditLog,
        "SELECT id, at, actor, action, account, subject, coins, level, detail FROM audit "
        "WHERE (CAST($1 AS TEXT) IS NULL OR account = $1) AND (CAST($2 AS TEXT) IS NULL OR at >= $2) "
        "ORDER BY id"},

    /// $1 row id; $2 name, $3 coins, $4 level, each NULL to keep it.
    StatementText{
        Statement::editAccount,
        "UPDATE accounts SET name = COALESCE(CAST($2 AS TEXT), name), "
        "coins = COALESCE(CAST($3 AS INTEGER), coins), level = COALESCE(CAST($4 AS INTEGER), level) "
        "WHERE id = $1"},
    /// $1 row id. A deleted player's orders stay for the books, without their delivery details.
    StatementText{Statement::eraseDeliveryOfAccount,
                  "UPDATE orders SET delivery_name = '', delivery_city = '', delivery_phone = '', "
                  "delivery_address = '' WHERE delivery = 1 AND buyer_fbid = "
                  "(SELECT fbid FROM accounts WHERE id = $1)"},
    StatementText{Statement::deleteAccountImage, "DELETE FROM account_images WHERE account_id = $1"},
    StatementText{Statement::deleteAccount, "DELETE FROM accounts WHERE id = $1"},

    /// $1 own code, $2 bonus; a balance at the top stays there.
    StatementText{Statement::addReferralBonus,
                  "UPDATE accounts SET coins = CASE WHEN coins > 2147483647 - $2 THEN 2147483647 "
                  "ELSE coins + $2 END WHERE reference_code = $1"},

    // The coin ledger: $1 time. Each row is written in its change's transaction: an order's
    // after it, the others before it, so the row holds the count the change replaces.
    /// $2 own code, $3 coins reported, $4 level reported, $5 as updateProgress's $4.
    StatementText{Statement::ledgerReport,
                  "INSERT INTO coin_ledger (at, account, kind, coins_before, coins_after, level, subject, "
                  "detail) SELECT CAST($1 AS TEXT), fbid, 'report', coins, CAST($3 AS INTEGER), "
                  "CAST($4 AS INTEGER), 0, '' FROM accounts WHERE reference_code = $2 AND banned = 0 "
                  "AND (CAST($5 AS TEXT) IS NULL OR fbid = $5)"},
    /// $2 order id.
    StatementText{Statement::ledgerOrder,
                  "INSERT INTO coin_ledger (at, account, kind, coins_before, coins_after, level, subject, "
                  "detail) SELECT CAST($1 AS TEXT), o.buyer_fbid, 'order', a.coins + o.item_cost, a.coins, "
                  "NULL, o.id, o.item_title FROM orders AS o JOIN accounts AS a ON a.fbid = o.buyer_fbid "
                  "WHERE o.id = $2"},
    /// $2 own code, $3 bonus, as addReferralBonus will add it.
    StatementText{Statement::ledgerReferral,
                  "INSERT INTO coin_ledger (at, account, kind, coins_before, coins_after, level, subject, "
                  "detail) SELECT CAST($1 AS TEXT), fbid, 'referral', coins, CASE WHEN coins > 2147483647 - "
                  "CAST($3 AS INTEGER) THEN 2147483647 ELSE coins + CAST($3 AS INTEGER) END, NULL, 0, "
                  "bound_code FROM accounts WHERE reference_code = $2"},
    /// $2 row id, $3 the coins set, $4 the operator's reason.
    StatementText{Statement::ledgerEdit,
                  "INSERT INTO coin_ledger (at, account, kind, coins_before, coins_after, level, subject, "
                  "detail) SELECT CAST($1 AS TEXT), fbid, 'edit', coins, CAST($3 AS INTEGER), NULL, 0, "
                  "CAST($4 AS TEXT) FROM accounts WHERE id = $2"},
    /// $1 account id or NULL for every account.
    StatementText{Statement::coinLedger,
                  "SELECT id, at, account, kind, coins_before, coins_after, level, subject, detail "
                  "FROM coin_ledger WHERE CAST($1 AS TEXT) IS NULL OR account = $1 ORDER BY id"},

    // An order's key: the first call with it claims it (a concurrent one waits for that
    // transaction on the key's row), and its outcome answers every repeat.
    /// $1 keys made before this time are forgotten.
    StatementText{Statement::forgetOrderKeys, "DELETE FROM order_keys WHERE created_at < $1"},
    /// $1 account id, $2 key, $3 time; a row when this call claimed the key.
    StatementText{Statement::claimOrderKey,
                  "INSERT INTO order_keys (account, order_key, created_at, refusal) VALUES ($1, $2, $3, 0) "
                  "ON CONFLICT DO NOTHING RETURNING 1"},
    /// $1 account id, $2 key.
    StatementText{Statement::orderKeyOutcome,
                  "SELECT refusal FROM order_keys WHERE account = $1 AND order_key = $2"},
    /// $1 account id, $2 key, $3 the first call's Refusal.
    StatementText{Statement::setOrderKeyOutcome,
                  "UPDATE order_keys SET refusal = $3 WHERE account = $1 AND order_key = $2"},

    // The earn baseline of each account (earn_check.h): the most coins a device of it can fairly
    // hold, its highest level, and when it last reported ('' when unknown).
    /// $1 account id, $2 time: a new account's.
    StatementText{Statement::newBaseline,
                  "INSERT INTO earn_baselines (account, reported_at, coins_high, level_high) "
                  "VALUES ($1, $2, 0, 1) ON CONFLICT DO NOTHING"},
    /// $1 own code; the account's own coins and level stand in for a baseline it lacks.
    StatementText{Statement::baselineOfCode,
                  "SELECT COALESCE(b.reported_at, ''), COALESCE(b.coins_high, a.coins), "
                  "COALESCE(b.level_high, a.level) FROM accounts AS a "
                  "LEFT JOIN earn_baselines AS b ON b.account = a.fbid WHERE a.reference_code = $1"},
    /// $1 own code, $2 time of the report, $3 coins, $4 level.
    StatementText{Statement::setBaselineOfCode,
                  "INSERT INTO earn_baselines (account, reported_at, coins_high, level_high) "
                  "SELECT fbid, CAST($2 AS TEXT), CAST($3 AS BIGINT), CAST($4 AS BIGINT) FROM accounts "
                  "WHERE reference_code = $1 ON CONFLICT (account) DO UPDATE SET reported_at = "
                  "excluded.reported_at, coins_high = excluded.coins_high, level_high = excluded.level_high"},
    /// $1 account id, $2 coins added (an order's cost taken: negative).
    StatementText{Statement::addToBaseline,
                  "UPDATE earn_baselines SET coins_high = coins_high + $2 WHERE account = $1"},
    /// $1 own code, $2 coins added.
    StatementText{Statement::addToBaselineOfCode,
                  "UPDATE earn_baselines SET coins_high = coins_high + $2 "
                  "WHERE account = (SELECT fbid FROM accounts WHERE reference_code = $1)"},
    /// $1 row id; $2 coins, $3 level, each NULL to keep it: the operator's word is the baseline.
    StatementText{Statement::editBaseline,
                  "UPDATE earn_baselines SET coins_high = COALESCE(CAST($2 AS BIGINT), coins_high), "
                  "level_high = COALESCE(CAST($3 AS BIGINT), level_high) "
                  "WHERE account = (SELECT fbid FROM accounts WHERE id = $1)"},
    /// $1 row id.
    StatementText{Statement::deleteBaseline,
                  "DELETE FROM earn_baselines WHERE account = (SELECT fbid FROM accounts WHERE id = $1)"},

    // Review marks: an account whose report play could not have paid; its orders are held
    // (state 2) until an operator clears the mark (they become pending) or rejects them
    // (cancelled, state 3, each cost returned; the mark stays).
    /// $1 own code, $2 time, $3 evidence; a mark there already keeps its first evidence.
    StatementText{
        Statement::markForReview,
        "INSERT INTO review_marks (account, marked_at, evidence, findings) "
        "SELECT fbid, CAST($2 AS TEXT), CAST($3 AS TEXT), 1 FROM accounts WHERE reference_code = $1 "
        "ON CONFLICT (account) DO UPDATE SET findings = review_marks.findings + 1"},
    StatementText{Statement::reviewMarks,
                  "SELECT m.account, COALESCE(a.id, 0), m.marked_at, m.evidence, m.findings, "
                  "(SELECT count(*) FROM orders AS o WHERE o.buyer_fbid = m.account AND o.confirmation = 2) "
                  "FROM review_marks AS m LEFT JOIN accounts AS a ON a.fbid = m.account "
                  "ORDER BY m.marked_at, m.account"},
    /// $1 account id.
    StatementText{Statement::isMarked, "SELECT 1 FROM review_marks WHERE account = $1"},
    /// $1 account id.
    StatementText{Statement::heldOrders,
                  "SELECT id, item_cost FROM orders WHERE buyer_fbid = $1 AND confirmation = 2 ORDER BY id"},
    /// $1 account id.
    StatementText{Statement::releaseHeldOrders,
                  "UPDATE orders SET confirmation = 0 WHERE buyer_fbid = $1 AND confirmation = 2"},
    /// $1 account id.
    StatementText{Statement::unmark, "DELETE FROM review_marks WHERE account = $1"},
    /// $1 order id.
    StatementText{Statement::cancelHeldOrder,
                  "UPDATE orders SET confirmation = 3 WHERE id = $1 AND confirmation = 2"},
    /// $1 time, $2 order id; before addCoins gives the order's cost back.
    StatementText{
        Statement::ledgerRefund,
        "INSERT INTO coin_ledger (at, account, kind, coins_before, coins_after, level, subject, "
        "detail) SELECT CAST($1 AS TEXT), o.buyer_fbid, 'refund', a.coins, CASE WHEN a.coins > "
        "2147483647 - o.item_cost THEN 2147483647 ELSE a.coins + o.item_cost END, NULL, o.id, "
        "o.item_title FROM orders AS o JOIN accounts AS a ON a.fbid = o.buyer_fbid WHERE o.id = $2"},
    /// $1 account id, $2 coins; a balance at the top stays there.
    StatementText{Statement::addCoins,
                  "UPDATE accounts SET coins = CASE WHEN coins > 2147483647 - $2 THEN 2147483647 "
                  "ELSE coins + $2 END WHERE fbid = $1"},
    StatementText{Statement::orderExists, "SELECT 1 FROM orders WHERE id = $1"},
    /// $1 time, $2 actor, $3 action, $4 account id (whose row may be gone), $5 detail.
    StatementText{
        Statement::auditAccountById,
        "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) VALUES "
        "($1, $2, $3, $4, COALESCE((SELECT id FROM accounts WHERE fbid = $4), 0), "
        "(SELECT coins FROM accounts WHERE fbid = $4), (SELECT level FROM accounts WHERE fbid = $4), "
        "$5)"},

    StatementText{Statement::itemInStock, "SELECT 1 FROM catalogue WHERE id = $1 AND in_stock = 1"},
    StatementText{
        Statement::accountForOperator,
        "SELECT a.id, a.fbid, a.name, a.coins, a.level, COALESCE(i.image, ''), a.reference_code, "
        "a.bound_code, a.banned FROM accounts AS a LEFT JOIN account_images AS i ON i.account_id = a.id "
        "WHERE a.fbid = $1"},

    // An order's moves. The rule is the WHERE clause: $4 holds a bit for each state the move
    // starts from (1 << state), so a move that lost a race to another changes nothing.
    /// $1 order id, $2 new state, $3 time, $4 the states it may start from, $5 tracking or NULL.
    StatementText{Statement::moveOrder, "UPDATE orders SET confirmation = $2, updated_at = $3, "
                                        "tracking = COALESCE(CAST($5 AS TEXT), tracking) "
                                        "WHERE id = $1 AND ((CAST($4 AS INTEGER) >> confirmation) & 1) = 1"},
    /// $1 order id: its cost taken from its buyer again, when the coins cover it; then
    /// ledgerOrder.
    StatementText{Statement::takeOrderCostAgain,
                  "UPDATE accounts SET coins = coins - (SELECT item_cost FROM orders WHERE id = $1) "
                  "WHERE fbid = (SELECT buyer_fbid FROM orders WHERE id = $1) "
                  "AND coins >= (SELECT item_cost FROM orders WHERE id = $1)"},
    StatementText{Statement::buyerOfOrderExists,
                  "SELECT 1 FROM accounts WHERE fbid = (SELECT buyer_fbid FROM orders WHERE id = $1)"},
    /// As auditOrder, $5 a note after the item title (tracking text, reason).
    StatementText{Statement::auditOrderNote,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT), buyer_fbid, id, item_cost, "
                  "NULL, CASE WHEN CAST($5 AS TEXT) = '' THEN item_title ELSE item_title || ': ' || "
                  "CAST($5 AS TEXT) END FROM orders WHERE id = $4"},

    /// $1 item id; $2 title, $3 coins, $4 price, each NULL to keep it; $5 1 to set the picture
    /// to $6 (NULL: none); $7 in stock (0/1) or NULL.
    StatementText{Statement::editCatalogueItem,
                  "UPDATE catalogue SET title = COALESCE(CAST($2 AS TEXT), title), "
                  "coins = COALESCE(CAST($3 AS INTEGER), coins), price = COALESCE(CAST($4 AS TEXT), price), "
                  "picture = CASE WHEN CAST($5 AS INTEGER) = 1 THEN CAST($6 AS TEXT) ELSE picture END, "
                  "in_stock = COALESCE(CAST($7 AS INTEGER), in_stock) WHERE id = $1"},
    StatementText{Statement::catalogueIds, "SELECT id FROM catalogue ORDER BY position, id"},
    StatementText{Statement::setItemPosition, "UPDATE catalogue SET position = $2 WHERE id = $1"},

    /// $1 account id, $2 banned (0/1).
    StatementText{Statement::setBanned, "UPDATE accounts SET banned = $2 WHERE fbid = $1"},

    /// $1 name, $2 encoded password hash, $3 time.
    StatementText{Statement::addOperator,
                  "INSERT INTO operators (name, password_hash, created_at) VALUES ($1, $2, $3) "
                  "ON CONFLICT DO NOTHING"},
    StatementText{Statement::removeOperator, "DELETE FROM operators WHERE name = $1"},
    StatementText{Statement::operators, "SELECT name, created_at FROM operators ORDER BY name"},
    StatementText{Statement::operatorPasswordHash, "SELECT password_hash FROM operators WHERE name = $1"},
    /// $1 time, $2 actor, $3 action, $4 the operator's name.
    StatementText{Statement::auditOperator,
                  "INSERT INTO audit (at, actor, action, account, subject, coins, level, detail) "
                  "VALUES ($1, $2, $3, '', 0, NULL, NULL, $4)"},
    StatementText{Statement::findOrder,
                  "SELECT id, buyer_fbid, buyer_reference_code, item_id, item_title, item_cost, delivery, "
                  "delivery_name, delivery_city, delivery_phone, delivery_address, confirmation, created_at, "
                  "tracking, updated_at FROM orders WHERE id = $1"},
};

inline constexpr std::size_t statementCount = statements.size();

/// Whether `statements` lists every statement once, at its own index.
constexpr bool statementsInOrder() {
    for (std::size_t i = 0; i < statementCount; ++i) {
        if (index(statements[i].id) != i) {
            return false;
        }
    }
    return statementCount == index(Statement::findOrder) + 1;
}
static_assert(statementsInOrder(), "sql::statements must list every Statement in enum order");

constexpr std::string_view text(Statement statement) {
    return statements[index(statement)].text;
}

} // namespace server::sql
