#pragma once

#include "base/result.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One decoded reply record: one text per requested field name, in that order; nullopt where
/// the reply object has no such member (or a null, object or array value there).
using TextRecord = std::vector<std::optional<std::string>>;

/// Decodes a reply that must be a JSON array of flat objects. Members are matched to
/// `fieldNames` by exact name; other members are ignored, and of repeated members the last counts.
/// A number or boolean member is read as its JSON text ("3", "4.50", "true"). A reply that is not
/// an array, or an entry that is not an object, is an error value.
base::Result<std::vector<TextRecord>> decodeTextRecords(std::string_view reply,
                                                        std::span<const std::string_view> fieldNames);

/// The same, for such an array held by the member `arrayMember` of a JSON object (a reply wrapped
/// as `{"data": …}`). The object's other members are ignored; a missing member is an error value.
base::Result<std::vector<TextRecord>> decodeTextRecordsInMember(std::string_view document,
                                                                std::string_view arrayMember,
                                                                std::span<const std::string_view> fieldNames);

/// One field of a reply record type: the JSON member name and the record's text field.
template <typename Record> struct TextField {
    std::string_view name;
    std::optional<std::string> Record::*member;
};

namespace detail {
template <typename Record, std::size_t N> struct RecordFields {
    const std::array<TextField<Record>, N>& fields;

    std::array<std::string_view, N> names() const {
        std::array<std::string_view, N> names;
        for (std::size_t i = 0; i < N; ++i) {
            names[i] = fields[i].name;
        }
        return names;
    }

    base::Result<std::vector<Record>> toRecords(base::Result<std::vector<TextRecord>> result) const {
        std::vector<TextRecord> decoded = TRY(std::move(result));
        std::vector<Record> records(decoded.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            for (std::size_t i = 0; i < N; ++i) {
                records[r].*(fields[i].member) = std::move(decoded[r][i]);
            }
        }
        return records;
    }
};
} // namespace detail

/// decodeTextRecords into a caller's record type, declared once as a field list:
///     struct Game { std::optional<std::string> id, images; };
///     constexpr std::array gameFields{TextField<Game>{"id", &Game::id}, TextField<Game>{"images",
///     &Game::images}}; Result<std::vector<Game>> games = decodeRecords(reply, gameFields);
template <typename Record, std::size_t N>
base::Result<std::vector<Record>> decodeRecords(std::string_view reply,
                                                const std::array<TextField<Record>, N>& fields) {
    const detail::RecordFields<Record, N> recordFields{fields};
    return recordFields.toRecords(decodeTextRecords(reply, recordFields.names()));
}

/// decodeTextRecordsInMember into a caller's record type.
template <typename Record, std::size_t N>
base::Result<std::vector<Record>> decodeRecordsInMember(std::string_view document,
                                                        std::string_view arrayMember,
                                                        const std::array<TextField<Record>, N>& fields) {
    const detail::RecordFields<Record, N> recordFields{fields};
    return recordFields.toRecords(decodeTextRecordsInMember(document, arrayMember, recordFields.names()));
}

} // namespace engine
