#include "server/admin/export.h"

#include "server/admin/command_line.h"
#include "server/admin/terminal_text.h"

#include <nlohmann/json.hpp>
#include <string>

namespace server {

namespace {

using Json = nlohmann::ordered_json;

std::string csvField(std::string_view text) {
    const auto shown = escapeForTerminal(text);
    if (shown.find_first_of(",\"") == std::string::npos) {
        return shown;
    }
    std::string quoted = "\"";
    for (const char c : shown) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

void csvRow(std::ostream& out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const auto& field : fields) {
        out << (first ? "" : ",") << field;
        first = false;
    }
    out << "\r\n";
}

void writeJson(std::ostream& out, const Json& array) {
    out << array.dump(2, ' ', true, Json::error_handler_t::replace) << "\n";
}

} // namespace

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

void exportOrders(std::ostream& out, const std::vector<Order>& orders, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& o : orders) {
            Json delivery = nullptr;
            if (o.delivery) {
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
                             {"delivery", delivery}});
        }
        return writeJson(out, array);
    }
    csvRow(out,
           {"id", "state", "created_at", "item_id", "item_title", "item_cost", "buyer",
            "buyer_reference_code", "delivery_name", "delivery_address", "delivery_city", "delivery_phone"});
    for (const auto& o : orders) {
        const Delivery none;
        const Delivery& d = o.delivery ? *o.delivery : none;
        csvRow(out, {std::to_string(o.id), std::string(stateName(o.state)), o.createdAt,
                     std::to_string(o.itemId), csvField(o.itemTitle), std::to_string(o.itemCost),
                     csvField(o.buyerAccountId), csvField(o.buyerReferenceCode), csvField(d.name),
                     csvField(d.address), csvField(d.city), csvField(d.phone)});
    }
}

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
        csvRow(out,
               {std::to_string(a.rowId), csvField(a.accountId), csvField(a.name), std::to_string(a.coins),
                std::to_string(a.level), csvField(a.referenceCode), csvField(a.boundCode)});
    }
}

void exportLedger(std::ostream& out, const std::vector<LedgerEntry>& entries, ListFormat format) {
    if (format == ListFormat::json) {
        Json array = Json::array();
        for (const auto& e : entries) {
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
        csvRow(out, {std::to_string(e.id), e.at, csvField(e.account), e.kind, std::to_string(e.before),
                     std::to_string(e.after), e.level ? std::to_string(*e.level) : std::string(),
                     std::to_string(e.subject), csvField(e.detail)});
    }
}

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
        csvRow(out, {csvField(m.account), std::to_string(m.rowId), m.markedAt, std::to_string(m.findings),
                     std::to_string(m.heldOrders), csvField(m.evidence)});
    }
}

} // namespace server
