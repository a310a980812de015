#pragma once

#include "base/result.h"
#include "server/store/sql.h"
#include "server/store/store.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// What both back ends share above their drivers: statement parameters, the records read from
/// the rows of the statements in sql.h, and which rule refused a write that changed nothing.
namespace server::sql {

/// A statement parameter: SQL NULL, an integer or a text.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

inline Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(std::string_view(*text)) : Value(nullptr);
}

/// A delivery text of `order` for `placeOrder`; NULL for an order without delivery.
inline Value deliveryText(const NewOrder& order, const std::string Delivery::*member) {
    return order.delivery ? Value(std::string_view((*order.delivery).*member)) : Value(nullptr);
}

// Readers of the rows of sql.h's statements, in their column order. `Row` is a back end's view
// of one result row with text, optionalText, int32 and int64 by column number.

template <typename Row> Account readAccount(const Row& row) {
    return Account{row.int64(0), row.text(1), row.text(2), row.int32(3),
                   row.int32(4), row.text(5), row.text(6), row.text(7)};
}

template <typename Row> CatalogueItem readCatalogueItem(const Row& row) {
    return CatalogueItem{row.int64(0), row.text(1), row.int32(2), row.text(3), row.optionalText(4)};
}

template <typename Row> BuyerOrder readBuyerOrder(const Row& row) {
    return BuyerOrder{row.int64(0), static_cast<OrderState>(row.int32(1))};
}

template <typename Row> Order readOrder(const Row& row) {
    Order order{row.int64(0), row.text(1),  row.text(2),  row.int64(3),
                row.text(4),  row.int32(5), std::nullopt, static_cast<OrderState>(row.int32(11)),
                row.text(12)};
    if (row.int32(6) != 0) {
        order.delivery = Delivery{row.text(7), row.text(8), row.text(9), row.text(10)};
    }
    return order;
}

template <typename Row> Links readLinks(const Row& row) {
    return Links{row.text(0), row.text(1), row.text(2), row.text(3)};
}

template <typename Row> Friend readFriend(const Row& row) {
    return Friend{row.text(0), row.text(1), row.int32(2)};
}

/// The first of `found`, or nullopt when it is empty.
template <typename T> base::Result<std::optional<T>> firstRow(base::Result<std::vector<T>> found) {
    if (!found) {
        return found.error();
    }
    if (found->empty()) {
        return std::optional<T>();
    }
    return std::optional<T>(std::move(found->front()));
}

/// The one row of `links`; the schema creates it, so a missing row is a broken database.
inline base::Result<Links> theLinks(base::Result<std::vector<Links>> found) {
    auto first = firstRow(std::move(found));
    if (!first) {
        return first.error();
    }
    if (!*first) {
        return base::Error{"the links row is missing"};
    }
    return std::move(**first);
}

// Which rule refused a write that changed nothing, for the log line. `exists(statement,
// {values…})` runs a query of sql.h on the write's connection and tells whether it found a row.

template <typename Exists>
base::Result<Refusal> whyNotRegistered(Exists&& exists, const NewAccount& account) {
    auto known = exists(accountExists, {account.fbid});
    if (!known) {
        return known.error();
    }
    return *known ? Refusal::accountExists : Refusal::referenceCodeTaken;
}

template <typename Exists>
base::Result<Refusal> whyNotBound(Exists&& exists, std::string_view ownCode, std::string_view friendCode) {
    auto own = exists(referenceCodeExists, {ownCode});
    if (!own || !*own) {
        return own ? Refusal::unknownAccount : base::Result<Refusal>(own.error());
    }
    if (ownCode == friendCode) {
        return Refusal::ownReferenceCode;
    }
    auto other = exists(referenceCodeExists, {friendCode});
    if (!other) {
        return other.error();
    }
    return *other ? Refusal::alreadyBound : Refusal::unknownReferenceCode;
}

template <typename Exists> base::Result<Refusal> whyNotPlaced(Exists&& exists, const NewOrder& order) {
    auto buyer = exists(buyerMatches, {order.buyerFbid, order.buyerReferenceCode});
    if (!buyer || !*buyer) {
        return buyer ? Refusal::buyerMismatch : base::Result<Refusal>(buyer.error());
    }
    auto item = exists(itemExists, {order.itemId});
    if (!item) {
        return item.error();
    }
    return *item ? Refusal::itemMismatch : Refusal::unknownItem;
}

} // namespace server::sql
