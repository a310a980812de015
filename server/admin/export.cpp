/*
 * Turns lists of orders, accounts, ledger entries and review marks into CSV or JSON on a stream.
 * The four export functions share one pattern: for JSON they build an array and pass it to
 * writeJson, and for another format they write a header row and then one csvRow per entry. In CSV,
 * free text goes through csvCell before it reaches csvRow; in JSON the stored text is passed on
 * unchanged and the serializer does the escaping. The ordered JSON type keeps keys in the order
 * they are written here.
 */
#include "server/admin/export.h"

#include "server/admin/command_line.h"
#include "server/admin/terminal_text.h"

#include <nlohmann/json.hpp>
#include <string>

namespace server {

namespace {

using Json = nlohmann::ordered_json;

// Writes fields exactly as given, without quoting. Text that may hold a comma, a quote or a line
// break must go through csvCell first, or it would shift the columns after it. Numbers, state
// names and stored times are passed in directly.
void csvRow(std::ostream& out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const auto& field : fields) {
        // The comma goes before a field rather than after it, so a row has no trailing comma: the
        // fields 7 and shipped give 7,shipped and then CR LF.
        out << (first ? "" : ",") << field;
        first = false;
    }
    out << "\r\n";
}

void writeJson(std::ostream& out, const Json& array) {
    // The third argument escapes everything outside ASCII. With the replace handler, invalid UTF-8
    // in stored text becomes the replacement character; the default handler would throw and end
    // the whole export for one bad string.
    out << array.dump(2, ' ', true, Json::error_handler_t::replace) << "\n";
}

} // namespace

// Works in three steps: decide on the formula mark, escape control characters, then quote if
// needed. For example =1+1 becomes '=1+1, which needs no quotes, while a,b becomes "a,b". An empty
// text stays an empty cell.
std::string csvCell(std::string_view text) {
    // A spreadsheet runs a cell that starts with one of these as a formula.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    // The formula test above looks at the raw text because escaping can replace a leading tab or
    // CR, which would then go unnoticed. The apostrophe is added before quoting, so it ends up
    // inside the quotes.
    const auto shown = (formula ? "'" : "") + escapeForTerminal(text);
    if (shown.find_first_of(",\"\r\n") == std::string::npos) {
        return shown;
    }
    std::string quoted = "\"";
    for (const char c : shown) {
        // A quote inside a quoted cell is written twice, so say "hi" becomes "say ""hi""".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The match is exact and case-sensitive, so CSV in capitals gives nullopt. The caller turns that
// into its own error message.
std::optional<ListFormat> parseListFormat(std::string_view name) {
    if (name == "text") {
        return ListFormat::text;
    }
    if (name == "csv") {
        return ListFormat::csv;
    }
    if (name == "json") {
        return ListFormat::json;
    }
    return std::nullopt;
}

// ListFormat::text is not handled here and would come out as CSV; print for an order list deals
// with text before it calls this.
void exportOrders(std::ostream& out, const std::vector<Order>& orders, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& o : orders) {
            // An order without delivery details still has the delivery key, with null as its
            // value, so readers find the same keys in each object.
            Json delivery = nullptr;
            if (o.delivery) {
                // A braced list of pairs that start with a string becomes a JSON object, not an
                // array.
                delivery = {{"name", o.delivery->name},
                            {"address", o.delivery->address},
                            {"city", o.delivery->city},
                            {"phone", o.delivery->phone}};
            }
            array.push_back({{"id", o.id},
                             {"state", stateName(o.state)},
                             {"createdAt", o.createdAt},
                             {"itemId", o.itemId},
                             {"itemTitle", o.itemTitle},
                             {"itemCost", o.itemCost},
                             {"buyer", o.buyerAccountId},
                             {"buyerReferenceCode", o.buyerReferenceCode},
                             {"delivery", delivery},
                             {"tracking", o.tracking},
                             {"updatedAt", o.updatedAt}});
        }
        return writeJson(out, array);
    }
    // The names here and the cells in the loop below are matched by position only. A new column
    // must go into both lists at the same place.
    csvRow(out, {"id", "state", "created_at", "item_id", "item_title", "item_cost", "buyer",
                 "buyer_reference_code", "delivery_name", "delivery_address", "delivery_city",
                 "delivery_phone", "tracking", "updated_at"});
    for (const auto& o : orders) {
        // An order without delivery details borrows this empty one, which fills the four delivery
        // columns with empty cells and keeps the later columns in place. It must outlive the
        // reference d, so it is declared in the same loop body.
        const Delivery none;
        const Delivery& d = o.delivery ? *o.delivery : none;
        csvRow(out,
               {std::to_string(o.id), std::string(stateName(o.state)), o.createdAt, std::to_string(o.itemId),
                csvCell(o.itemTitle), std::to_string(o.itemCost), csvCell(o.buyerAccountId),
                csvCell(o.buyerReferenceCode), csvCell(d.name), csvCell(d.address), csvCell(d.city),
                csvCell(d.phone), csvCell(o.tracking), o.updatedAt});
    }
}

// Account ids, names and codes are treated as free text and pass through csvCell; the row id,
// coins and level are plain numbers.
void exportAccounts(std::ostream& out, const std::vector<Account>& accounts, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& a : accounts) {
            array.push_back({{"rowId", a.rowId},
                             {"id", a.accountId},
                             {"name", a.name},
                             {"coins", a.coins},
                             {"level", a.level},
                             {"referenceCode", a.referenceCode},
                             {"boundCode", a.boundCode}});
        }
        return writeJson(out, array);
    }
    csvRow(out, {"row_id", "id", "name", "coins", "level", "reference_code", "bound_code"});
    for (const auto& a : accounts) {
        csvRow(out, {std::to_string(a.rowId), csvCell(a.accountId), csvCell(a.name), std::to_string(a.coins),
                     std::to_string(a.level), csvCell(a.referenceCode), csvCell(a.boundCode)});
    }
}

void exportLedger(std::ostream& out, const std::vector<LedgerEntry>& entries, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& e : entries) {
            // Both branches for level are wrapped in Json because a conditional expression needs
            // one common type. The entry's subject is published under the name order.
            array.push_back({{"id", e.id},
                             {"at", e.at},
                             {"account", e.account},
                             {"kind", e.kind},
                             {"before", e.before},
                             {"after", e.after},
                             {"level", e.level ? Json(*e.level) : Json(nullptr)},
                             {"order", e.subject},
                             {"detail", e.detail}});
        }
        return writeJson(out, array);
    }
    csvRow(out, {"id", "at", "account", "kind", "before", "after", "level", "order", "detail"});
    for (const auto& e : entries) {
        // A missing level becomes an empty cell here, where the JSON has null; a level of 0 is
        // still written as 0 in both.
        csvRow(out, {std::to_string(e.id), e.at, csvCell(e.account), e.kind, std::to_string(e.before),
                     std::to_string(e.after), e.level ? std::to_string(*e.level) : std::string(),
                     std::to_string(e.subject), csvCell(e.detail)});
    }
}

// Findings and held orders are written as numbers, while the evidence is free text and may need
// quoting.
void exportReviewMarks(std::ostream& out, const std::vector<ReviewMark>& marks, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& m : marks) {
            array.push_back({{"account", m.account},
                             {"rowId", m.rowId},
                             {"markedAt", m.markedAt},
                             {"findings", m.findings},
                             {"heldOrders", m.heldOrders},
                             {"evidence", m.evidence}});
        }
        return writeJson(out, array);
    }
    csvRow(out, {"account", "row_id", "marked_at", "findings", "held_orders", "evidence"});
    for (const auto& m : marks) {
        csvRow(out, {csvCell(m.account), std::to_string(m.rowId), m.markedAt, std::to_string(m.findings),
                     std::to_string(m.heldOrders), csvCell(m.evidence)});
    }
}

} // namespace server
