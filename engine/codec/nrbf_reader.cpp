/*
 * Turns the bytes of one MS-NRBF message into a ClassObject or an error value. decode() runs a
 * Reader, whose read() works in a fixed order: header, records up to the message end, a check for
 * leftover bytes, indexing of the ids, then resolution from the root class. Text, array and class
 * records go through the same functions at top level and inline, and each ends in a table with its
 * id noted in m_ids. Lookups by id work only after indexIds. A failure at any depth is thrown as
 * DecodeFailure and caught in decode().
 */
#include "base/utf8.h"
#include "engine/codec/nrbf.h"
#include "engine/codec/nrbf_records.h"

#include <algorithm>
#include <new>
#include <string>

// The reader makes one pass over the records, keeping what it reads in flat tables (strings,
// arrays, classes, each registered by object id), and resolves references once MessageEnd is
// reached, so a reference may point forwards or backwards. Its bounds:
// - no count or length is trusted beyond what the remaining input can hold;
// - null runs are kept as runs while reading, and expanding them (and copying referenced texts)
//   draws on an output budget proportional to the input size;
// - nesting is fixed (class -> array -> text), so there is no recursion;
// - every loop step consumes input, so every loop ends.
namespace engine::nrbf {

using namespace detail;

// Scans in declaration order. Decoding does not refuse repeated member names, so a later member of
// the same name can be reached only through the list itself.
const MemberValue* ClassObject::find(std::string_view name) const {
    for (const Member& member : members) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

namespace {

// Thrown inside the reader only; decode() turns it into an error value.
struct DecodeFailure {
    std::string message;
};

// Being noreturn, it can end a function or a switch branch that would otherwise have to return a
// value.
[[noreturn]] void fail(std::string message) {
    throw DecodeFailure{std::move(message)};
}

// Tells which table of the reader an IdEntry's index points into, and lets a lookup refuse an
// object of the wrong kind.
enum class ObjectKind : std::uint8_t { String, StringArray, Int32Array, BooleanArray, Class };

// Ties an object id from the file to a position in the table chosen by kind. Positions stay valid
// while the tables grow, where pointers would not.
struct IdEntry {
    std::int32_t id;
    ObjectKind kind;
    std::uint32_t index;
};

// A member value or array entry as read: a reference is resolved after the whole message is read.
struct PendingValue {
    enum class Kind : std::uint8_t { Int32, Boolean, Null, Reference } kind;
    // Read according to kind: the integer itself, 0 or 1 for a Boolean, the referenced object id,
    // or an unused 0 for null.
    std::int32_t value;
};

// One step of a text array. An inline text stores its table index, so it needs no lookup later; a
// reference stores the id, whose object may not have been read yet.
struct StringEntry {
    enum class Kind : std::uint8_t { Text, Reference, Nulls } kind;
    std::uint32_t value; // string table index, referenced id, or null count
};

// length counts slots, not entries, as one entry can stand for a whole null run. A length of 5 may
// be held as a text, a run of 3 nulls and a reference.
struct PendingStringArray {
    std::int32_t length;
    std::vector<StringEntry> entries;
};

// The layout of a class, which several class records can share. memberNames and memberKinds run in
// parallel, and objectId is the id of the class record that brought the layout.
struct ClassMetadata {
    std::int32_t objectId;
    std::string name;
    std::optional<std::int32_t> libraryId; // none for a system class
    std::vector<std::string> memberNames;
    std::vector<MemberKind> memberKinds;
};

// metadata is an index into the reader's metadata table; values has one entry for each member kind
// listed there, in the same order.
struct PendingClass {
    std::uint32_t metadata;
    std::vector<PendingValue> values;
};

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '"').append(text).append(1, '"');
    return out;
}

class Reader {
public:
    // The budget grows with the input: 1000 bytes allow 32 * 1000 + 65536 = 97536 bytes of output.
    // The fixed part lets a tiny message still hold a fair run of absent texts.
    explicit Reader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes), m_budget(outputBudgetPerInputByte * bytes.size() + outputBudgetFloor) {}

    ClassObject read() {
        const std::int32_t rootId = readHeader();
        // All the work is in the condition. Reaching the end of the input before MessageEnd
        // throws, so the loop cannot run past the data.
        while (readTopLevelRecord()) {
        }
        if (m_pos != m_bytes.size()) {
            fail("the file has " + std::to_string(m_bytes.size() - m_pos) + " bytes after the message end");
        }
        // Must come before resolveRoot, whose binary searches need sorted, unique ids.
        indexIds();
        return resolveRoot(rootId);
    }

private:
    static constexpr std::size_t outputBudgetPerInputByte = 32;
    static constexpr std::size_t outputBudgetFloor = 64 * 1024;

    // Bytes and primitives.
    std::size_t remaining() const { return m_bytes.size() - m_pos; }

    // Compares with the bytes left rather than adding to m_pos, so a huge count cannot wrap
    // around. Callers use it before they allocate or index.
    void need(std::size_t count, const char* what) const {
        if (count > remaining()) {
            fail(std::string("the file ends inside ") + what);
        }
    }

    std::uint8_t readByte(const char* what) {
        need(1, what);
        return m_bytes[m_pos++];
    }

    // Assembles the bytes low to high, whatever the byte order of the machine: 2C 01 00 00 gives
    // 44 + 256 = 300. The work is done unsigned so that a set top bit, as in FF FF FF FF for -1,
    // does not shift into a sign.
    std::int32_t readInt32(const char* what) {
        need(4, what);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{m_bytes[m_pos + i]} << (8 * i);
        }
        m_pos += 4;
        return static_cast<std::int32_t>(value);
    }

    std::int32_t readCount(const char* what) {
        const std::int32_t count = readInt32(what);
        if (count < 0) {
            fail(std::string("negative ") + what);
        }
        return count;
    }

    // Refuses only 0. Negative ids pass and are handled like any others.
    std::int32_t readObjectId(const char* what) {
        const std::int32_t id = readInt32(what);
        if (id == 0) {
            fail(std::string("object id 0 in ") + what);
        }
        return id;
    }

    // LengthPrefixedString: a 7-bit encoded length (1 to 5 bytes, little group first), then UTF-8.
    std::string readString(const char* what) {
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = readByte(what);
            // The fifth byte may add only bits 28 to 30, which keeps the length below 2^31. A
            // continuation bit also exceeds 0x07, so the loop ends here at the latest.
            if (shift == 28 && byte > 0x07) {
                fail(std::string("bad text length in ") + what);
            }
            // Each byte adds seven bits: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
            length |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80u) == 0) {
                break;
            }
        }
        // Checked before the string is built, so a false length cannot cause a large allocation.
        need(length, what);
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length);
        m_pos += length;
        if (!base::isValidUtf8(text)) {
            fail(std::string("a text in ") + what + " is not UTF-8");
        }
        return text;
    }

    RecordType readRecordType(const char* what) { return static_cast<RecordType>(readByte(what)); }

    // Records.
    std::int32_t readHeader() {
        // The test for empty input comes first, so that an empty file is reported as not being a
        // message instead of as cut short.
        if (m_bytes.empty() || readRecordType("the header") != RecordType::SerializedStreamHeader) {
            fail("not an MS-NRBF message (no serialization header)");
        }
        const std::int32_t rootId = readObjectId("the header");
        readInt32("the header"); // header id: used only by remoting messages
        const std::int32_t major = readInt32("the header");
        const std::int32_t minor = readInt32("the header");
        if (major != majorVersion || minor != minorVersion) {
            fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
        }
        return rootId;
    }

    // Returns false after MessageEnd.
    bool readTopLevelRecord() {
        // The description passed here becomes the error for a message that simply stops: "the file
        // ends inside the record list (no message end)".
        const RecordType type = readRecordType("the record list (no message end)");
        switch (type) {
        case RecordType::MessageEnd:
            return false;
        case RecordType::BinaryLibrary:
            readLibrary();
            return true;
        case RecordType::ClassWithMembersAndTypes:
        case RecordType::SystemClassWithMembersAndTypes:
        case RecordType::ClassWithId:
            readClass(type);
            return true;
        case RecordType::BinaryObjectString:
            readObjectString();
            return true;
        case RecordType::ArraySingleString:
            readStringArray();
            return true;
        case RecordType::ArraySinglePrimitive:
            readPrimitiveArray();
            return true;
        case RecordType::BinaryArray:
            readBinaryArray();
            return true;
        case RecordType::ClassWithMembers:
        case RecordType::SystemClassWithMembers:
            fail("class records without member types are not supported");
        // Also catches null and reference records, which have a meaning only inside a class or an
        // array, and bytes that name no record type.
        default:
            fail("record type " + std::to_string(static_cast<int>(type)) + " is not supported here");
        }
    }

    void readLibrary() {
        const std::int32_t id = readObjectId("a library record");
        // Library ids are kept apart from m_ids, so they are neither checked for duplicates nor
        // found by lookup().
        m_libraries.emplace_back(id, readString("a library record"));
    }

    // Each of these reads one object record after its type byte and returns the object's id.
    std::int32_t readObjectString() {
        const std::int32_t id = readObjectId("a text record");
        m_strings.push_back(readString("a text record"));
        registerId(id, ObjectKind::String, static_cast<std::uint32_t>(m_strings.size() - 1));
        return id;
    }

    // With ClassWithId the record holds its own id and then the id of an earlier class whose
    // layout it reuses; otherwise the layout follows in place. The member values come after it
    // without any type marks of their own for integers and flags, so they can be read only once
    // the kinds are known.
    void readClass(RecordType type) {
        const std::int32_t id = readObjectId("a class record");
        std::uint32_t metadata = 0;
        if (type == RecordType::ClassWithId) {
            metadata = findMetadata(readObjectId("a class record"));
        } else {
            metadata = readMetadata(id, type == RecordType::ClassWithMembersAndTypes);
        }
        PendingClass object{metadata, {}};
        const std::size_t memberCount = m_metadata[metadata].memberKinds.size();
        object.values.reserve(memberCount);
        for (std::size_t i = 0; i < memberCount; ++i) {
            object.values.push_back(readMemberValue(m_metadata[metadata].memberKinds[i]));
        }
        m_classes.push_back(std::move(object));
        // Comes after the values, so texts and arrays placed inline are registered before the
        // class that holds them.
        registerId(id, ObjectKind::Class, static_cast<std::uint32_t>(m_classes.size() - 1));
    }

    // Only layouts already read can be found, since the values that follow cannot be parsed
    // without one. If two layouts had the same id the first would be used here, but indexIds later
    // refuses the message, because both classes are registered under that id.
    std::uint32_t findMetadata(std::int32_t classId) const {
        for (std::size_t i = 0; i < m_metadata.size(); ++i) {
            if (m_metadata[i].objectId == classId) {
                return static_cast<std::uint32_t>(i);
            }
        }
        fail("a class record refers to class metadata " + std::to_string(classId) +
             " that comes before it nowhere");
    }

    // ClassInfo, MemberTypeInfo and (for a non-system class) the library id.
    std::uint32_t readMetadata(std::int32_t objectId, bool hasLibrary) {
        ClassMetadata metadata{objectId, readString("a class name"), std::nullopt, {}, {}};
        const std::int32_t count = readCount("a member count");
        // Checked before anything is reserved: a count of 1000000 needs at least 2000000 more
        // bytes.
        need(static_cast<std::size_t>(count) * 2, "the member list"); // a name and a type byte each
        metadata.memberNames.reserve(count);
        for (std::int32_t i = 0; i < count; ++i) {
            metadata.memberNames.push_back(readString("a member name"));
        }
        // All type bytes come first and the additional info follows as a second list, so the two
        // loops cannot be merged. For members Int32, String, Boolean the file holds three type
        // bytes and then two primitive type bytes, as String has no additional info.
        std::vector<BinaryType> types(count);
        for (BinaryType& type : types) {
            type = static_cast<BinaryType>(readByte("the member types"));
        }
        metadata.memberKinds.reserve(count);
        for (std::int32_t i = 0; i < count; ++i) {
            metadata.memberKinds.push_back(readMemberKind(types[i], metadata.memberNames[i]));
        }
        if (hasLibrary) {
            // A system class record carries no library id; reading one here would swallow the
            // first bytes of its member values.
            metadata.libraryId = readObjectId("a class record");
        }
        m_metadata.push_back(std::move(metadata));
        return static_cast<std::uint32_t>(m_metadata.size() - 1);
    }

    // Reads the type's additional info and maps it to a kind a record can hold.
    MemberKind readMemberKind(BinaryType type, const std::string& name) {
        switch (type) {
        case BinaryType::Primitive:
            switch (static_cast<PrimitiveType>(readByte("the member types"))) {
            case PrimitiveType::Int32:
                return MemberKind::Int32;
            case PrimitiveType::Boolean:
                return MemberKind::Boolean;
            }
            // A primitive type other than the two above ends in the failure below, as do the
            // unlisted binary types.
            break;
        case BinaryType::String:
            return MemberKind::String;
        case BinaryType::StringArray:
            return MemberKind::StringArray;
        case BinaryType::PrimitiveArray:
            switch (static_cast<PrimitiveType>(readByte("the member types"))) {
            case PrimitiveType::Int32:
                return MemberKind::Int32Array;
            case PrimitiveType::Boolean:
                return MemberKind::BooleanArray;
            }
            break;
        default:
            break;
        }
        fail("member " + quoted(name) + " has a type a save record cannot hold");
    }

    // Integers and flags stand in the file as bare values, while every other kind starts with a
    // record type byte.
    PendingValue readMemberValue(MemberKind kind) {
        switch (kind) {
        case MemberKind::Int32:
            return {PendingValue::Kind::Int32, readInt32("a member value")};
        case MemberKind::Boolean:
            // Any nonzero byte counts as true and is stored as 1.
            return {PendingValue::Kind::Boolean, readByte("a member value") != 0};
        default:
            return readReferenceableValue(kind);
        }
    }

    // A text or array member: the object itself placed inline, a reference, or null.
    PendingValue readReferenceableValue(MemberKind kind) {
        const RecordType type = readRecordType("a member value");
        if (type == RecordType::MemberReference) {
            return {PendingValue::Kind::Reference, readObjectId("a member reference")};
        }
        if (type == RecordType::ObjectNull) {
            return {PendingValue::Kind::Null, 0};
        }
        // An object placed inline is registered like any other and referred to by its id.
        if (kind == MemberKind::String && type == RecordType::BinaryObjectString) {
            return {PendingValue::Kind::Reference, readObjectString()};
        }
        if (kind == MemberKind::StringArray && type == RecordType::ArraySingleString) {
            return {PendingValue::Kind::Reference, readStringArray()};
        }
        // The element type is not compared with the member's kind here. If an Int32 array member
        // of the root holds a Boolean array, lookup() reports it during resolution.
        if ((kind == MemberKind::Int32Array || kind == MemberKind::BooleanArray) &&
            type == RecordType::ArraySinglePrimitive) {
            return {PendingValue::Kind::Reference, readPrimitiveArray()};
        }
        // The general array record is accepted for any array member, as its element type is known
        // only after its header has been read.
        if (kind != MemberKind::String && type == RecordType::BinaryArray) {
            return {PendingValue::Kind::Reference, readBinaryArray()};
        }
        fail("record type " + std::to_string(static_cast<int>(type)) + " cannot be a member's value here");
    }

    std::int32_t readStringArray() {
        const std::int32_t id = readObjectId("a text array");
        readStringEntries(id, readCount("a text array length"));
        return id;
    }

    // Reads entries until they cover length slots. For a length of 300 these may be one text, a
    // run of 255 nulls and a run of 44: 1 + 255 + 44 = 300.
    void readStringEntries(std::int32_t id, std::int32_t length) {
        PendingStringArray array{length, {}};
        reserveForEntries(static_cast<std::size_t>(length), array.entries);
        std::int64_t filled = 0;
        while (filled < length) {
            const StringEntry entry = readStringEntry(length - filled);
            // A null run counts for its whole length and any other entry for one slot. A run of 0
            // adds nothing but still uses up input.
            filled += entry.kind == StringEntry::Kind::Nulls ? entry.value : 1;
            array.entries.push_back(entry);
        }
        m_stringArrays.push_back(std::move(array));
        registerId(id, ObjectKind::StringArray, static_cast<std::uint32_t>(m_stringArrays.size() - 1));
    }

    // Some writers use the general BinaryArray record even for a one-dimensional, zero-based array;
    // its entries are laid out exactly as in the single-array records.
    std::int32_t readBinaryArray() {
        const std::int32_t id = readObjectId("an array");
        const std::uint8_t shape = readByte("an array");
        const std::int32_t rank = readInt32("an array");
        // Checked before the length is read, because a higher rank would have several lengths and
        // other shapes add lower bounds.
        if (shape != singleArrayShape || rank != 1) {
            fail("only one-dimensional, zero-based arrays are supported");
        }
        const std::int32_t length = readCount("an array length");
        const auto elementType = static_cast<BinaryType>(readByte("an array"));
        if (elementType == BinaryType::String) {
            readStringEntries(id, length);
        } else if (elementType == BinaryType::Primitive) {
            // Only primitive arrays have a further type byte here; a text array's entries follow
            // at once.
            readPrimitiveValues(id, length, static_cast<PrimitiveType>(readByte("an array")));
        } else {
            fail("arrays of binary type " + std::to_string(static_cast<int>(elementType)) +
                 " are not supported");
        }
        return id;
    }

    // Room for the entries without trusting the length beyond what the remaining input can hold:
    // an entry takes at least 1 byte, a text record at least 6.
    void reserveForEntries(std::size_t length, std::vector<StringEntry>& entries) {
        entries.reserve(std::min(length, remaining()));
        // The 6 bytes are the record type, a 4-byte id and a length of at least 1 byte. A claimed
        // length of 2000000000 with 100 bytes left reserves 100 entries and 16 texts.
        const std::size_t texts = std::min(length, remaining() / 6);
        m_strings.reserve(m_strings.size() + texts);
        m_ids.reserve(m_ids.size() + texts);
    }

    StringEntry readStringEntry(std::int64_t entriesLeft) {
        const RecordType type = readRecordType("a text array");
        std::int64_t nulls = 0;
        switch (type) {
        case RecordType::BinaryObjectString:
            readObjectString();
            return {StringEntry::Kind::Text, static_cast<std::uint32_t>(m_strings.size() - 1)};
        case RecordType::MemberReference:
            // A negative id survives the unsigned field, because resolveStringArray casts it back
            // to the same value. Whether it names a text is checked there too.
            return {StringEntry::Kind::Reference, static_cast<std::uint32_t>(readObjectId("a text array"))};
        case RecordType::ObjectNull:
            nulls = 1;
            break;
        case RecordType::ObjectNullMultiple256:
            // The short form holds its count in one byte, so it covers at most 255 slots; the long
            // form below has a full 32-bit count.
            nulls = readByte("a text array");
            break;
        case RecordType::ObjectNullMultiple:
            nulls = readCount("a null run");
            break;
        default:
            fail("record type " + std::to_string(static_cast<int>(type)) + " cannot be a text array entry");
        }
        // Keeps the entries of an array adding up to exactly its length, which resolveStringArray
        // relies on when it reserves space.
        if (nulls > entriesLeft) {
            fail("a run of absent entries goes past the end of its text array");
        }
        return {StringEntry::Kind::Nulls, static_cast<std::uint32_t>(nulls)};
    }

    std::int32_t readPrimitiveArray() {
        const std::int32_t id = readObjectId("a primitive array");
        const std::int32_t length = readCount("a primitive array length");
        readPrimitiveValues(id, length, static_cast<PrimitiveType>(readByte("a primitive array")));
        return id;
    }

    // Shared by the single-array and the general array record, which differ only in what precedes
    // the values. The size is checked against the input before the vector is made.
    void readPrimitiveValues(std::int32_t id, std::int32_t length, PrimitiveType elementType) {
        if (elementType == PrimitiveType::Int32) {
            need(static_cast<std::size_t>(length) * 4, "an Int32 array");
            std::vector<std::int32_t> values(length);
            for (std::int32_t& value : values) {
                value = readInt32("an Int32 array");
            }
            m_int32Arrays.push_back(std::move(values));
            registerId(id, ObjectKind::Int32Array, static_cast<std::uint32_t>(m_int32Arrays.size() - 1));
        } else if (elementType == PrimitiveType::Boolean) {
            need(static_cast<std::size_t>(length), "a Boolean array");
            std::vector<bool> values(length);
            for (std::int32_t i = 0; i < length; ++i) {
                // Indexes the bytes directly, as need() has covered the whole array; m_pos then
                // moves once, by the full length.
                values[i] = m_bytes[m_pos + i] != 0;
            }
            m_pos += length;
            m_boolArrays.push_back(std::move(values));
            registerId(id, ObjectKind::BooleanArray, static_cast<std::uint32_t>(m_boolArrays.size() - 1));
        } else {
            fail("primitive arrays of type " + std::to_string(static_cast<int>(elementType)) +
                 " are not supported");
        }
    }

    // Object ids.
    void registerId(std::int32_t id, ObjectKind kind, std::uint32_t index) {
        m_ids.push_back({id, kind, index});
    }

    void indexIds() {
        const auto byId = [](const IdEntry& a, const IdEntry& b) { return a.id < b.id; };
        // Inline objects are registered before their holder, so a class with id 1 and an inline
        // text with id 3 give the order 3, 1 and do need the sort.
        if (!std::is_sorted(m_ids.begin(), m_ids.end(), byId)) { // writers usually count ids upwards
            std::sort(m_ids.begin(), m_ids.end(), byId);
        }
        // Equal ids are neighbours only because the entries are sorted by now. Without this check
        // a reference could resolve to either of two objects.
        const auto duplicate = std::adjacent_find(
            m_ids.begin(), m_ids.end(), [](const IdEntry& a, const IdEntry& b) { return a.id == b.id; });
        if (duplicate != m_ids.end()) {
            fail("object id " + std::to_string(duplicate->id) + " is used twice");
        }
    }

    // A binary search, valid only after indexIds. The kind must match too, because the index would
    // otherwise be used on the wrong table.
    const IdEntry& lookup(std::int32_t id, ObjectKind kind, const char* what) const {
        const auto found =
            std::lower_bound(m_ids.begin(), m_ids.end(), id,
                             [](const IdEntry& entry, std::int32_t key) { return entry.id < key; });
        if (found == m_ids.end() || found->id != id) {
            fail("a reference to object " + std::to_string(id) + ", which the file does not hold");
        }
        if (found->kind != kind) {
            fail("object " + std::to_string(id) + " is not " + what);
        }
        return *found;
    }

    // Called before each copy or expansion, so the limit stops it before the memory is taken. The
    // budget is never given back.
    void charge(std::size_t bytes) {
        if (bytes > m_budget) {
            fail("the file expands to far more data than a save record holds");
        }
        m_budget -= bytes;
    }

    // Resolution.
    ClassObject resolveRoot(std::int32_t rootId) {
        const auto found =
            std::lower_bound(m_ids.begin(), m_ids.end(), rootId,
                             [](const IdEntry& entry, std::int32_t key) { return entry.id < key; });
        // Searches by itself instead of calling lookup(), so that a missing id and an object of
        // another kind give the same message about the root.
        if (found == m_ids.end() || found->id != rootId || found->kind != ObjectKind::Class) {
            fail("the root object is not a class record");
        }
        const PendingClass& pending = m_classes[found->index];
        const ClassMetadata& metadata = m_metadata[pending.metadata];
        ClassObject root{metadata.name, libraryName(metadata), {}};
        root.members.reserve(pending.values.size());
        for (std::size_t i = 0; i < pending.values.size(); ++i) {
            // The three lists can share one index, since readClass stored one value for each
            // member kind and readMetadata one kind for each name.
            root.members.push_back(
                {metadata.memberNames[i], resolveMember(metadata.memberKinds[i], pending.values[i])});
        }
        return root;
    }

    // Runs after all records are read, so a library may stand after its class. A system class gets
    // an empty name, and of libraries with the same id the first counts.
    std::string libraryName(const ClassMetadata& metadata) const {
        if (!metadata.libraryId) {
            return {};
        }
        for (const auto& [id, name] : m_libraries) {
            if (id == *metadata.libraryId) {
                return name;
            }
        }
        fail("class " + quoted(metadata.name) + " names library " + std::to_string(*metadata.libraryId) +
             ", which the file does not hold");
    }

    MemberValue resolveMember(MemberKind kind, const PendingValue& value) {
        switch (kind) {
        case MemberKind::Int32:
            // These indices follow the order of the alternatives in MemberValue. Naming them keeps
            // an absent value in the slot of its own kind; a change of that order must be repeated
            // here.
            return MemberValue(std::in_place_index<0>, value.value);
        case MemberKind::Boolean:
            return MemberValue(std::in_place_index<1>, value.value != 0);
        case MemberKind::String:
            return MemberValue(std::in_place_index<2>, resolveOptional(value, [&](std::int32_t id) {
                                   return copyString(lookup(id, ObjectKind::String, "a text").index);
                               }));
        case MemberKind::StringArray:
            return MemberValue(std::in_place_index<3>, resolveOptional(value, [&](std::int32_t id) {
                                   return resolveStringArray(
                                       lookup(id, ObjectKind::StringArray, "a text array"));
                               }));
        case MemberKind::Int32Array:
            return MemberValue(std::in_place_index<4>, resolveOptional(value, [&](std::int32_t id) {
                                   const IdEntry& entry =
                                       lookup(id, ObjectKind::Int32Array, "an Int32 array");
                                   // Charged for each reference, not once per array: ten members
                                   // that refer to one array of 500 integers cost 10 * 2000 bytes,
                                   // as each gets its own copy.
                                   charge(m_int32Arrays[entry.index].size() * sizeof(std::int32_t));
                                   return m_int32Arrays[entry.index];
                               }));
        case MemberKind::BooleanArray:
            return MemberValue(std::in_place_index<5>, resolveOptional(value, [&](std::int32_t id) {
                                   const IdEntry& entry =
                                       lookup(id, ObjectKind::BooleanArray, "a Boolean array");
                                   charge(m_boolArrays[entry.index].size());
                                   return m_boolArrays[entry.index];
                               }));
        }
        fail("unknown member kind");
    }

    // Wraps the result of resolve in an optional of its return type. The value is either null or a
    // reference here, as readReferenceableValue produces nothing else, so value.value is an object
    // id.
    template <typename Resolve>
    auto resolveOptional(const PendingValue& value, Resolve resolve) -> std::optional<decltype(resolve(0))> {
        if (value.kind == PendingValue::Kind::Null) {
            return std::nullopt;
        }
        return resolve(value.value);
    }

    // Copies instead of moving, because several members or array entries may refer to the same
    // text.
    std::string copyString(std::uint32_t index) {
        charge(m_strings[index].size());
        return m_strings[index];
    }

    StringArray resolveStringArray(const IdEntry& entry) {
        const PendingStringArray& pending = m_stringArrays[entry.index];
        // Covers all slots, absent ones included, before they are reserved: a null run of a few
        // bytes can stand for millions of them. The characters of the texts are charged separately
        // by copyString.
        charge(static_cast<std::size_t>(pending.length) * sizeof(std::optional<std::string>));
        StringArray array;
        array.reserve(pending.length);
        for (const StringEntry& item : pending.entries) {
            switch (item.kind) {
            case StringEntry::Kind::Text:
                array.emplace_back(copyString(item.value));
                break;
            case StringEntry::Kind::Reference:
                array.emplace_back(copyString(
                    lookup(static_cast<std::int32_t>(item.value), ObjectKind::String, "a text").index));
                break;
            case StringEntry::Kind::Nulls:
                array.insert(array.end(), item.value, std::nullopt);
                break;
            }
        }
        return array;
    }

    // A view of the caller's bytes, used only while reading; the resulting object holds copies.
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    std::size_t m_budget;
    std::vector<std::pair<std::int32_t, std::string>> m_libraries;
    std::vector<ClassMetadata> m_metadata;
    std::vector<std::string> m_strings;
    std::vector<PendingStringArray> m_stringArrays;
    std::vector<std::vector<std::int32_t>> m_int32Arrays;
    std::vector<std::vector<bool>> m_boolArrays;
    std::vector<PendingClass> m_classes;
    std::vector<IdEntry> m_ids;
};

} // namespace

// The reader lives only for this call, so a failure part way leaves nothing behind. Running out of
// memory becomes an error value as well.
base::Result<ClassObject> decode(std::span<const std::uint8_t> bytes) {
    try {
        return Reader(bytes).read();
    } catch (const DecodeFailure& failure) {
        return base::Error{"save data does not decode: " + failure.message};
    } catch (const std::bad_alloc&) {
        return base::Error{"save data does not decode: out of memory"};
    }
}

} // namespace engine::nrbf
