/*
 * Decodes a JSON array of objects into rows of optional texts in one streaming pass. Both public
 * functions go through readRecords, which hands a RecordReader to the JSON parser and then takes
 * its result. Each value callback asks roleOf what the value means where it stands; the stack of
 * open containers, the count of ignored ones and the last key seen are the state that answers. A
 * shape error found on the way is stored and reported only after parsing has ended.
 */
#include "engine/codec/json_records.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using Json = nlohmann::json;

/// Reads the record array as the parser walks the text, keeping nothing but the requested member
/// texts: values nested inside member values are only counted, so a hostile reply never builds a
/// deep tree. Shape errors are remembered, not fatal, because a later member of the same name in
/// a wrapping object replaces the earlier one, as in a JSON object.
class RecordReader final : public nlohmann::json_sax<Json> {
public:
    // Both arguments are views kept without copying, so the text behind them must outlive the
    // reader. Without an arrayMember the root value itself must be the array.
    RecordReader(std::optional<std::string_view> arrayMember, std::span<const std::string_view> fieldNames)
        : m_arrayMember(arrayMember), m_fieldNames(fieldNames) {}

    // Callable only on an rvalue, since it moves the records or the error out. The missing-member
    // error is added only when no other is stored, so it cannot hide one such as a root that is
    // not an object.
    base::Result<std::vector<TextRecord>> result() && {
        if (!m_error && m_arrayMember && !m_sawArrayMember) {
            fail("reply has no member \"" + std::string(*m_arrayMember) + "\"");
        }
        if (m_error) {
            return std::move(*m_error);
        }
        return std::move(m_records);
    }

    // Stores an absent text, so in {"a":1,"a":null} the later null clears the "1".
    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    // An integer's decimal form is its JSON text but for "-0", which reads as "0".
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    // Takes the source text rather than the parsed number, so "4.50" does not turn into "4.5".
    bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override { return open(Value::Object); }
    bool start_array(std::size_t) override { return open(Value::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        // Keys inside an ignored container must not disturb the state of the record or wrapper
        // around it.
        if (m_ignoredDepth > 0) {
            return true;
        }
        if (m_open.back() == Role::Wrapper) {
            m_atArrayMember = name == *m_arrayMember;
        } else if (m_open.back() == Role::Record) {
            m_field = fieldIndex(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Replaces any stored shape error; returning false stops the parser.
        m_error = base::Error{"reply is not valid JSON"};
        return false;
    }

private:
    enum class Value { Scalar, Object, Array };
    /// What a value is to the reader. Ignored containers are only counted, never kept open.
    enum class Role { Wrapper, Records, Record, Member, Ignored };

    static constexpr std::size_t noField = static_cast<std::size_t>(-1);

    // Returns the first match, so a name listed twice in the request fills only its first slot.
    std::size_t fieldIndex(const std::string& name) const {
        for (std::size_t i = 0; i < m_fieldNames.size(); ++i) {
            if (m_fieldNames[i] == name) {
                return i;
            }
        }
        return noField;
    }

    bool scalar(std::optional<std::string> text) {
        // roleOf must run even for a value that is then dropped, because it also records shape
        // errors and the sight of the array member.
        if (roleOf(Value::Scalar) == Role::Member) {
            setField(std::move(text));
        }
        return true;
    }

    // For "id":[1,[2]] the outer bracket clears the field and raises the ignored depth to 1, the
    // inner one raises it to 2, and the closing brackets bring it back to 0 while m_open stays as
    // it was.
    bool open(Value value) {
        Role role = roleOf(value);
        if (role == Role::Member) {
            // An object or array member value leaves its field absent.
            setField(std::nullopt);
            role = Role::Ignored;
        }
        if (role == Role::Ignored) {
            ++m_ignoredDepth;
        } else {
            m_open.push_back(role);
        }
        return true;
    }

    bool close() {
        if (m_ignoredDepth > 0) {
            --m_ignoredDepth;
        } else {
            m_open.pop_back();
        }
        return true;
    }

    /// Checks a value against where it stands; a value out of place is a shape error.
    Role roleOf(Value value) {
        if (m_ignoredDepth > 0) {
            return Role::Ignored;
        }
        if (m_open.empty()) {
            if (m_arrayMember ? value == Value::Object : value == Value::Array) {
                return m_arrayMember ? Role::Wrapper : Role::Records;
            }
            fail(m_arrayMember ? "reply is not a JSON object" : "reply is not a JSON array");
            return Role::Ignored;
        }
        switch (m_open.back()) {
        case Role::Wrapper:
            if (!m_atArrayMember) {
                return Role::Ignored;
            }
            // Runs before the type check, so in {"data":[{}],"data":5} the second member drops the
            // first one's record and leaves its own error.
            beginArrayMember();
            if (value == Value::Array) {
                return Role::Records;
            }
            fail("reply is not a JSON array");
            return Role::Ignored;
        case Role::Records:
            if (value == Value::Object) {
                m_records.emplace_back(m_fieldNames.size());
                m_field = noField;
                return Role::Record;
            }
            // The number of records so far is the zero-based index of the first bad entry: [{},5]
            // reports entry 1.
            fail("reply entry " + std::to_string(m_records.size()) + " is not a JSON object");
            return Role::Ignored;
        case Role::Record:
            return Role::Member;
        case Role::Member:
        case Role::Ignored:
            break;
        }
        return Role::Ignored;
    }

    void setField(std::optional<std::string> text) {
        if (m_field != noField) {
            m_records.back()[m_field] = std::move(text);
        }
    }

    void beginArrayMember() {
        m_sawArrayMember = true;
        m_records.clear();
        m_error.reset();
    }

    // The first error is kept; later ones are often only its consequences.
    void fail(std::string reason) {
        if (!m_error) {
            m_error = base::Error{std::move(reason)};
        }
    }

    std::optional<std::string_view> m_arrayMember;
    std::span<const std::string_view> m_fieldNames;
    std::vector<Role> m_open;
    // While this is above 0, m_open is frozen and no value reaches a record.
    int m_ignoredDepth = 0;
    bool m_atArrayMember = false;
    bool m_sawArrayMember = false;
    std::size_t m_field = noField;
    std::vector<TextRecord> m_records;
    std::optional<base::Error> m_error;
};

base::Result<std::vector<TextRecord>> readRecords(std::string_view text,
                                                  std::optional<std::string_view> arrayMember,
                                                  std::span<const std::string_view> fieldNames) {
    try {
        RecordReader reader(arrayMember, fieldNames);
        // The returned flag can be dropped: on a syntax error parse_error has already stored the
        // error that result() returns.
        Json::sax_parse(text.begin(), text.end(), &reader);
        return std::move(reader).result();
    } catch (const std::exception& error) {
        return base::Error{std::string("reply does not decode: ") + error.what()};
    }
}

} // namespace

base::Result<std::vector<TextRecord>> decodeTextRecords(std::string_view reply,
                                                        std::span<const std::string_view> fieldNames) {
    return readRecords(reply, std::nullopt, fieldNames);
}

base::Result<std::vector<TextRecord>>
decodeTextRecordsInMember(std::string_view document, std::string_view arrayMember,
                          std::span<const std::string_view> fieldNames) {
    return readRecords(document, arrayMember, fieldNames);
}

} // namespace engine
