#pragma once

#include "base/result.h"
#include "server/store/sql_driver.h"
#include "server/store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the store reads and writes through its driver: statement parameters from the records
/// of store.h, those records from the rows of the statements in sql.h, and which rule refused
/// a write that changed nothing.
namespace server::sql {

inline Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(std::string_view(*text)) : Value(nullptr);
}

/// The session's account a write that names its account by code must change; NULL for any.
inline Value heldTo(const Actor& by) {
    return by.account.empty() ? Value(nullptr) : Value(std::string_view(by.account));
}

/// A delivery text of `order` for `placeOrder`; NULL for an order without delivery.
inline Value deliveryText(const NewOrder& order, const std::string Delivery::*member) {
    return order.delivery ? Value(std::string_view((*order.delivery).*member)) : Value(nullptr);
}

// Readers of the rows of sql.h's statements, in their column order.

inline Account readAccount(const Query& row) {
    return Account{row.int64(0), row.text(1), row.text(2), row.int32(3),     row.int32(4),
                   row.text(5),  row.text(6), row.text(7), row.int32(8) != 0};
}

inline CatalogueItem readCatalogueItem(const Query& row) {
    return CatalogueItem{row.int64(0),        row.text(1),  row.int32(2),     row.text(3),
                         row.optionalText(4), row.int64(5), row.int32(6) != 0};
}

inline BuyerOrder readBuyerOrder(const Query& row) {
    return BuyerOrder{row.int64(0), static_cast<OrderState>(row.int32(1))};
}

inline Order readOrder(const Query& row) {
    Order order{row.int64(0), row.text(1),  row.text(2),  row.int64(3),
                row.text(4),  row.int32(5), std::nullopt, static_cast<OrderState>(row.int32(11)),
                row.text(12), row.text(13), row.text(14)};
    if (row.int32(6) != 0) {
        order.delivery = Delivery{row.text(7), row.text(8), row.text(9), row.text(10)};
    }
    return order;
}

inline Links readLinks(const Query& row) {
    return Links{row.text(0), row.text(1), row.text(2), row.text(3)};
}

inline Friend readFriend(const Query& row) {
    return Friend{row.text(0), row.text(1), row.int32(2)};
}

inline std::optional<std::int32_t> optionalInt32(const Query& row, int column) {
    const auto text = row.optionalText(column);
    return text ? std::optional<std::int32_t>(row.int32(column)) : std::nullopt;
}

inline Operator readOperator(const Query& row) {
    return Operator{row.text(0), row.text(1)};
}

inline AuditEntry readAuditEntry(const Query& row) {
    return AuditEntry{row.int64(0), row.text(1),           row.text(2),           row.text(3), row.text(4),
                      row.int64(5), optionalInt32(row, 6), optionalInt32(row, 7), row.text(8)};
}

inline LedgerEntry readLedgerEntry(const Query& row) {
    return LedgerEntry{row.int64(0), row.text(1),           row.text(2),  row.text(3), row.int32(4),
                       row.int32(5), optionalInt32(row, 6), row.int64(7), row.text(8)};
}

inline ReviewMark readReviewMark(const Query& row) {
    return ReviewMark{row.text(0), row.int64(1), row.text(2), row.text(3), row.int64(4), row.int64(5)};
}

/// The first of `found`, or nullopt when it is empty.
template <typename T> base::Result<std::optional<T>> firstRow(base::Result<std::vector<T>> found) {
    auto rows = TRY(std::move(found));
    if (rows.empty()) {
        return std::optional<T>();
    }
    return std::optional<T>(std::move(rows.front()));
}

/// The one row of `links`; the schema creates it, so a missing row is a broken database.
inline base::Result<Links> theLinks(base::Result<std::vector<Links>> found) {
    auto first = TRY(firstRow(std::move(found)));
    if (!first) {
        return base::Error{"the links row is missing"};
    }
    return std::move(*first);
}

// Which rule refused a write that changed nothing, for the log line; the queries run on the
// write's connection, inside its transaction.

inline base::Result<Refusal> whyNotRegistered(Connection& db, const NewAccount& account) {
    return TRY(db.run(Statement::accountExists, {account.accountId})) ? Refusal::accountExists
                                                                      : Refusal::referenceCodeTaken;
}

inline base::Result<Refusal> whyNotBound(Connection& db, std::string_view ownCode,
                                         std::string_view friendCode, const Actor& by) {
    if (!by.account.empty() && !TRY(db.run(Statement::buyerMatches, {by.account, ownCode}))) {
        return Refusal::otherAccount;
    }
    if (!TRY(db.run(Statement::referenceCodeExists, {ownCode}))) {
        return Refusal::unknownAccount;
    }
    if (ownCode == friendCode) {
        return Refusal::ownReferenceCode;
    }
    return TRY(db.run(Statement::referenceCodeExists, {friendCode})) ? Refusal::alreadyBound
                                                                     : Refusal::unknownReferenceCode;
}

inline base::Result<Refusal> whyNotPlaced(Connection& db, const NewOrder& order) {
    if (!TRY(db.run(Statement::buyerMatches, {order.buyerAccountId, order.buyerReferenceCode}))) {
        return Refusal::buyerMismatch;
    }
    if (!TRY(db.run(Statement::itemExists, {order.itemId}))) {
        return Refusal::unknownItem;
    }
    if (!TRY(db.run(Statement::itemMatches, {order.itemId, order.itemTitle, std::int64_t{order.itemCost}}))) {
        return Refusal::itemMismatch;
    }
    return TRY(db.run(Statement::itemInStock, {order.itemId})) ? Refusal::shortBalance : Refusal::outOfStock;
}

} // namespace server::sql
