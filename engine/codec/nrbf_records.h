#pragma once

#include <cstdint>

// Numeric values of the MS-NRBF enumerations that the reader and the writer share.
namespace engine::nrbf::detail {

enum class RecordType : std::uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
};

enum class BinaryType : std::uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
    Boolean = 1,
    Int32 = 8,
};

/// The kinds of member a record can hold; the values are the alternative indices of MemberValue.
enum class MemberKind : std::uint8_t {
    Int32 = 0,
    Boolean = 1,
    String = 2,
    StringArray = 3,
    Int32Array = 4,
    BooleanArray = 5,
};

/// BinaryArrayTypeEnumeration value of a one-dimensional, zero-based array.
inline constexpr std::uint8_t singleArrayShape = 0;

inline constexpr std::int32_t majorVersion = 1;
inline constexpr std::int32_t minorVersion = 0;

} // namespace engine::nrbf::detail
