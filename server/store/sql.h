#pragma once

#include <string>
#include <string_view>

/// The one schema and the statements both back ends run. Parameters are written `$1`, `$2`…
/// (PostgreSQL's form; SQLite binds them by that name). Parameters in a select list carry a
/// CAST so PostgreSQL can infer their type. Each write is one statement whose WHERE clause
/// holds the rule, so it stays atomic under concurrency on either back end; when it changes
/// no row, the follow-up queries (sql_records.h, `whyNot…`) tell which rule refused it, for the
/// log line only.
namespace server::sql {

enum class Dialect { sqlite, postgres };

/// Version of the schema below, kept in the table schema_version.
inline constexpr int schemaVersion = 1;

/// CREATE … IF NOT EXISTS statements plus the default links row; several statements in one
/// text, without parameters, safe to run again.
std::string schema(Dialect dialect);

inline constexpr std::string_view readSchemaVersion = "SELECT version FROM schema_version";
inline constexpr std::string_view writeSchemaVersion = "INSERT INTO schema_version (version) VALUES ($1)";

inline constexpr std::string_view accountExists = "SELECT 1 FROM accounts WHERE fbid = $1";
inline constexpr std::string_view referenceCodeExists = "SELECT 1 FROM accounts WHERE reference_code = $1";

inline constexpr std::string_view registerAccount =
    "INSERT INTO accounts (fbid, name, coins, level, image, reference_code, bound_code) "
    "VALUES ($1, $2, 0, 1, $3, $4, '0') ON CONFLICT DO NOTHING RETURNING id";

inline constexpr std::string_view findAccount =
    "SELECT id, fbid, name, coins, level, image, reference_code, bound_code FROM accounts "
    "WHERE fbid = $1";
inline constexpr std::string_view accountByRowId =
    "SELECT id, fbid, name, coins, level, image, reference_code, bound_code FROM accounts "
    "WHERE id = $1";
inline constexpr std::string_view accounts =
    "SELECT id, fbid, name, coins, level, image, reference_code, bound_code FROM accounts "
    "ORDER BY id";

/// $1 own code, $2 coins, $3 level.
inline constexpr std::string_view updateProgress =
    "UPDATE accounts SET coins = $2, level = $3 WHERE reference_code = $1";

/// $1 own code, $2 friend's code. Refusal order: referenceCodeExists($1),
/// $1 == $2, referenceCodeExists($2), else already bound.
inline constexpr std::string_view bindReferral =
    "UPDATE accounts SET bound_code = $2 WHERE reference_code = $1 AND bound_code = '0' "
    "AND reference_code <> $2 "
    "AND EXISTS (SELECT 1 FROM accounts AS f WHERE f.reference_code = $2)";

inline constexpr std::string_view catalogue =
    "SELECT id, title, coins, price, picture FROM catalogue ORDER BY id";
inline constexpr std::string_view addCatalogueItem =
    "INSERT INTO catalogue (title, coins, price, picture) VALUES ($1, $2, $3, $4) RETURNING id";
inline constexpr std::string_view removeCatalogueItem = "DELETE FROM catalogue WHERE id = $1";

inline constexpr std::string_view ordersOfBuyer =
    "SELECT item_id, confirmation FROM orders WHERE buyer_fbid = $1 ORDER BY id";

/// $1 buyer id, $2 buyer code, $3 item id, $4 title, $5 cost, $6 delivery (0/1),
/// $7..$10 delivery name, city, phone, address (NULL without delivery), $11 created_at.
/// Refusal order: buyerMatches($1, $2), itemExists($3), else item mismatch.
inline constexpr std::string_view placeOrder =
    "INSERT INTO orders (buyer_fbid, buyer_reference_code, item_id, item_title, item_cost, "
    "delivery, delivery_name, delivery_city, delivery_phone, delivery_address, confirmation, "
    "created_at) "
    "SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS BIGINT), CAST($4 AS TEXT), "
    "CAST($5 AS INTEGER), CAST($6 AS INTEGER), CAST($7 AS TEXT), CAST($8 AS TEXT), "
    "CAST($9 AS TEXT), CAST($10 AS TEXT), 0, CAST($11 AS TEXT) "
    "WHERE EXISTS (SELECT 1 FROM accounts WHERE fbid = $1 AND reference_code = $2) "
    "AND EXISTS (SELECT 1 FROM catalogue WHERE id = $3 AND title = $4 AND coins = $5) "
    "RETURNING id";
inline constexpr std::string_view buyerMatches =
    "SELECT 1 FROM accounts WHERE fbid = $1 AND reference_code = $2";
inline constexpr std::string_view itemExists = "SELECT 1 FROM catalogue WHERE id = $1";

inline constexpr std::string_view orders =
    "SELECT id, buyer_fbid, buyer_reference_code, item_id, item_title, item_cost, delivery, "
    "delivery_name, delivery_city, delivery_phone, delivery_address, confirmation, created_at "
    "FROM orders ORDER BY id";
/// $1 order id, $2 state (0 pending, 1 complete).
inline constexpr std::string_view setOrderState = "UPDATE orders SET confirmation = $2 WHERE id = $1";

inline constexpr std::string_view links = "SELECT version, contact, app_id, ad_unit FROM links WHERE id = 1";
inline constexpr std::string_view setLinks =
    "UPDATE links SET version = $1, contact = $2, app_id = $3, ad_unit = $4 WHERE id = 1";

/// "0" is the bound code of every account that has bound none, and no account's own code.
inline constexpr std::string_view friendsOf =
    "SELECT name, image, coins FROM accounts WHERE bound_code = $1 AND bound_code <> '0' ORDER BY id";

} // namespace server::sql
