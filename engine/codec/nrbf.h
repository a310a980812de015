#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// Reader and writer of MS-NRBF messages (the published binary object serialisation format) for
/// records made of 32-bit integers, flags, texts, text arrays and Int32/Boolean arrays.
namespace engine::nrbf {

/// A text array; absent entries are nullopt.
using StringArray = std::vector<std::optional<std::string>>;

/// One member's value. The alternative also fixes the member's type in the file, so an absent
/// (nullopt) array or text still says which kind of member it is.
using MemberValue = std::variant<std::int32_t, bool, std::optional<std::string>, std::optional<StringArray>,
                                 std::optional<std::vector<std::int32_t>>, std::optional<std::vector<bool>>>;

struct Member {
    std::string name;
    MemberValue value;

    friend bool operator==(const Member&, const Member&) = default;
};

/// A serialisable record: its class, the library that declares the class, and its members in
/// declaration order (which is their order in the file).
struct ClassObject {
    std::string className;
    std::string libraryName;
    std::vector<Member> members;

    /// The value of the first member called `name`; nullptr when there is none. The pointer lives
    /// as long as this object's member list is unchanged.
    const MemberValue* find(std::string_view name) const;

    friend bool operator==(const ClassObject&, const ClassObject&) = default;
};

/// Decodes one message whose root object is a class record. Any input is safe: malformed,
/// truncated or hostile bytes give an error value; memory stays within a small multiple of the
/// input size.
base::Result<ClassObject> decode(std::span<const std::uint8_t> bytes);

/// Encodes `root` as one message: header, library, the class with members and types, the arrays
/// its members reference (in member order), message end. Texts must be UTF-8.
std::vector<std::uint8_t> encode(const ClassObject& root);

} // namespace engine::nrbf
