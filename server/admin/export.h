#pragma once

#include "server/store/store.h"

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace server {

/// How a list command writes its rows: lines for a person, or a file for another program.
enum class ListFormat { text, csv, json };

/// "text", "csv" or "json"; nullopt for anything else.
std::optional<ListFormat> parseListFormat(std::string_view name);

/// A CSV cell as a spreadsheet shows it, never as a formula: a text starting with = + - @, a tab
/// or a CR gets a leading '; quoted when it holds a comma, a quote or a line break.
std::string csvCell(std::string_view text);

/// CSV (RFC 4180, a header row first; client text has its control characters escaped as the
/// text listings do) or JSON (one array; everything outside ASCII as \u escapes, so no byte of
/// client text reaches a terminal as itself).
void exportOrders(std::ostream& out, const std::vector<Order>& orders, ListFormat format);
void exportAccounts(std::ostream& out, const std::vector<Account>& accounts, ListFormat format);
void exportLedger(std::ostream& out, const std::vector<LedgerEntry>& entries, ListFormat format);
void exportReviewMarks(std::ostream& out, const std::vector<ReviewMark>& marks, ListFormat format);

} // namespace server
