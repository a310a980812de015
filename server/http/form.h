#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

/// The fields of one posted form, in body order. Names are unique (parsers refuse repeats, so
/// a field cannot mean two things).
class Form {
public:
    struct Field {
        std::string name;
        std::string value;
    };

    /// The value of field `name`, or nullptr when the form has none.
    const std::string* find(std::string_view name) const {
        for (const auto& field : m_fields) {
            if (field.name == name) {
                return &field.value;
            }
        }
        return nullptr;
    }

    bool contains(std::string_view name) const { return find(name) != nullptr; }
    const std::vector<Field>& fields() const { return m_fields; }

    /// Adds a field; false (and nothing added) when the name is already present.
    bool add(std::string name, std::string value) {
        if (contains(name)) {
            return false;
        }
        m_fields.push_back({std::move(name), std::move(value)});
        return true;
    }

private:
    std::vector<Field> m_fields;
};

/// Most fields any form of the service may carry; more is a malformed request.
inline constexpr std::size_t maxFormFields = 64;

} // namespace server
