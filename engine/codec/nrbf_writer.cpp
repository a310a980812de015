/*
 * Encodes a class record as one message in a single forward pass over a growing byte buffer. The
 * class record goes first, with its texts inline and its arrays only as references; each reference
 * queues its array under a new id, and the queue is written out after the class. One counter gives
 * ids to texts and arrays as they are met, so the order of calls decides the numbering. The queue
 * points into the caller's record, which must stay unchanged until the message is finished.
 */
#include "engine/codec/nrbf.h"
#include "engine/codec/nrbf_records.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine::nrbf {

using namespace detail;

namespace {

constexpr std::int32_t rootObjectId = 1;
constexpr std::int32_t libraryId = 2;
constexpr std::int32_t headerId = -1;
constexpr std::size_t int32Size = 4;
constexpr std::size_t initialCapacity = 2048; // either save record's message fits without regrowing

// Good for one message: write() moves the buffer out and resets neither the id counter nor the
// array queue.
class Writer {
public:
    std::vector<std::uint8_t> write(const ClassObject& root) {
        m_bytes.reserve(initialCapacity);
        writeHeader();
        writeRecordType(RecordType::BinaryLibrary);
        writeInt32(libraryId);
        writeString(root.libraryName);
        writeClass(root);
        // By now every array has its id. writeArray adds nothing to the queue, so iterating over
        // it here is sound even while texts inside the arrays draw further ids.
        for (const auto& [id, array] : m_referencedArrays) {
            writeArray(id, *array);
        }
        writeRecordType(RecordType::MessageEnd);
        return std::move(m_bytes);
    }

private:
    // The next `count` bytes of the message, to be filled in by the caller.
    std::uint8_t* extend(std::size_t count) {
        const std::size_t start = m_bytes.size();
        // The resize may move the buffer, so the start is kept as an offset and the pointer taken
        // afterwards. That pointer holds only until the next append.
        m_bytes.resize(start + count);
        return m_bytes.data() + start;
    }

    void writeByte(std::uint8_t byte) { m_bytes.push_back(byte); }
    void writeRecordType(RecordType type) { writeByte(static_cast<std::uint8_t>(type)); }
    void writeInt32(std::int32_t value) { storeInt32(extend(int32Size), value); }

    // The file's integers are little-endian; stored whole, not a byte at a time, an array of them
    // costs a copy rather than four appends per entry.
    static void storeInt32(std::uint8_t* out, std::int32_t value) {
        auto bits = static_cast<std::uint32_t>(value);
        if constexpr (std::endian::native == std::endian::big) {
            bits = __builtin_bswap32(bits);
        }
        std::memcpy(out, &bits, int32Size);
    }

    // LengthPrefixedString: the byte length in 7-bit groups, low group first, then the UTF-8 bytes.
    void writeString(std::string_view text) {
        auto length = static_cast<std::uint32_t>(text.size());
        // The cast keeps the low eight bits, and the set high bit says that another group follows.
        // A length of 300 gives 0xAC, then 0x02; an empty text gives a single 0.
        while (length >= 0x80) {
            writeByte(static_cast<std::uint8_t>(length | 0x80));
            length >>= 7;
        }
        writeByte(static_cast<std::uint8_t>(length));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }

    void writeHeader() {
        writeRecordType(RecordType::SerializedStreamHeader);
        writeInt32(rootObjectId);
        writeInt32(headerId);
        writeInt32(majorVersion);
        writeInt32(minorVersion);
    }

    void writeClass(const ClassObject& root) {
        writeRecordType(RecordType::ClassWithMembersAndTypes);
        writeInt32(rootObjectId);
        writeString(root.className);
        writeInt32(static_cast<std::int32_t>(root.members.size()));
        // Names, types and additional type bytes are three separate runs in the same member order,
        // followed by the values. A reader pairs them by position alone, so all four loops must
        // visit the members alike.
        for (const Member& member : root.members) {
            writeString(member.name);
        }
        for (const Member& member : root.members) {
            writeByte(static_cast<std::uint8_t>(binaryType(kindOf(member.value))));
        }
        for (const Member& member : root.members) {
            writeAdditionalInfo(kindOf(member.value));
        }
        writeInt32(libraryId);
        for (const Member& member : root.members) {
            writeMemberValue(member.value);
        }
    }

    // Relies on MemberKind listing its values in the order of MemberValue's alternatives.
    // Reordering either would write wrong type bytes, and would also break the numeric std::get
    // indices below.
    static MemberKind kindOf(const MemberValue& value) { return static_cast<MemberKind>(value.index()); }

    static BinaryType binaryType(MemberKind kind) {
        switch (kind) {
        case MemberKind::Int32:
        case MemberKind::Boolean:
            return BinaryType::Primitive;
        case MemberKind::String:
            return BinaryType::String;
        case MemberKind::StringArray:
            return BinaryType::StringArray;
        case MemberKind::Int32Array:
        case MemberKind::BooleanArray:
            return BinaryType::PrimitiveArray;
        }
        return BinaryType::Primitive;
    }

    // Texts and text arrays add no byte here, as their binary type already says everything. For
    // arrays the byte gives the type of the entries.
    void writeAdditionalInfo(MemberKind kind) {
        if (kind == MemberKind::Int32 || kind == MemberKind::Int32Array) {
            writeByte(static_cast<std::uint8_t>(PrimitiveType::Int32));
        } else if (kind == MemberKind::Boolean || kind == MemberKind::BooleanArray) {
            writeByte(static_cast<std::uint8_t>(PrimitiveType::Boolean));
        }
    }

    void writeMemberValue(const MemberValue& value) {
        switch (kindOf(value)) {
        case MemberKind::Int32:
            // Integers and flags go out bare, without a record type byte, because the class record
            // has already declared their types.
            writeInt32(std::get<0>(value));
            return;
        case MemberKind::Boolean:
            writeByte(std::get<1>(value) ? 1 : 0);
            return;
        case MemberKind::String:
            if (const auto& text = std::get<2>(value)) {
                writeObjectString(*text);
            } else {
                // An absent text takes no id, so the ids after it close up.
                writeRecordType(RecordType::ObjectNull);
            }
            return;
        default:
            writeArrayReference(value);
            return;
        }
    }

    // Arrays follow the class record; the member holds a reference (or null when absent).
    void writeArrayReference(const MemberValue& value) {
        const bool present = std::visit(
            [](const auto& alternative) {
                // Integer and flag alternatives have no has_value; the compile-time test lets the
                // one lambda accept every alternative of the variant.
                if constexpr (requires { alternative.has_value(); }) {
                    return alternative.has_value();
                } else {
                    return true;
                }
            },
            value);
        if (!present) {
            writeRecordType(RecordType::ObjectNull);
            return;
        }
        writeRecordType(RecordType::MemberReference);
        writeInt32(m_nextId);
        // Queues the array under the id just written in the reference, then advances the counter.
        // Only present arrays get this far, which writeArray depends on.
        m_referencedArrays.emplace_back(m_nextId++, &value);
    }

    void writeArray(std::int32_t id, const MemberValue& value) {
        if (const auto* texts = std::get_if<3>(&value)) {
            // The first dereference goes through the variant's pointer, the second through the
            // optional, which holds a value because absent arrays are never queued.
            writeStringArray(id, **texts);
        } else if (const auto* numbers = std::get_if<4>(&value)) {
            writeInt32Array(id, **numbers);
        } else if (const auto* flags = std::get_if<5>(&value)) {
            writeBooleanArray(id, **flags);
        }
    }

    void writeInt32Array(std::int32_t id, const std::vector<std::int32_t>& numbers) {
        writePrimitiveArrayHeader(id, numbers.size(), PrimitiveType::Int32);
        // Makes room for all entries at once. Nothing else is appended during the loop, so the
        // pointer stays valid; for an empty array the loop does not run.
        std::uint8_t* out = extend(numbers.size() * int32Size);
        for (std::int32_t number : numbers) {
            storeInt32(out, number);
            out += int32Size;
        }
    }

    // A bool converts to exactly 0 or 1, the file's Boolean bytes.
    void writeBooleanArray(std::int32_t id, const std::vector<bool>& flags) {
        writePrimitiveArrayHeader(id, flags.size(), PrimitiveType::Boolean);
        std::copy(flags.begin(), flags.end(), extend(flags.size()));
    }

    void writePrimitiveArrayHeader(std::int32_t id, std::size_t length, PrimitiveType type) {
        writeRecordType(RecordType::ArraySinglePrimitive);
        writeInt32(id);
        writeInt32(static_cast<std::int32_t>(length));
        writeByte(static_cast<std::uint8_t>(type));
    }

    void writeStringArray(std::int32_t id, const StringArray& texts) {
        writeRecordType(RecordType::ArraySingleString);
        writeInt32(id);
        writeInt32(static_cast<std::int32_t>(texts.size()));
        std::size_t i = 0;
        while (i < texts.size()) {
            if (texts[i]) {
                writeObjectString(*texts[i]);
                ++i;
                continue;
            }
            // Neighbouring absent entries are folded into one record, while the array's length
            // still counts each of them. {"a", null, null, "b"} has length 4 and is written as a
            // text, a null run of 2 and a text.
            std::size_t run = 1;
            while (i + run < texts.size() && !texts[i + run]) {
                ++run;
            }
            writeNullRun(run);
            i += run;
        }
    }

    void writeNullRun(std::size_t run) {
        if (run == 1) {
            writeRecordType(RecordType::ObjectNull);
        } else if (run < 256) {
            writeRecordType(RecordType::ObjectNullMultiple256);
            writeByte(static_cast<std::uint8_t>(run));
        } else {
            writeRecordType(RecordType::ObjectNullMultiple);
            writeInt32(static_cast<std::int32_t>(run));
        }
    }

    void writeObjectString(std::string_view text) {
        writeRecordType(RecordType::BinaryObjectString);
        // Each text gets its own id, and a repeated text is written again in full, not as a
        // reference to the first.
        writeInt32(m_nextId++);
        writeString(text);
    }

    std::vector<std::uint8_t> m_bytes;
    std::vector<std::pair<std::int32_t, const MemberValue*>> m_referencedArrays;
    // Starts at 3, after the root (1) and the library (2). Members "a", {7} and {"b"} get 3 for
    // "a", 4 and 5 for the arrays, and then 6 for "b", written with its array.
    std::int32_t m_nextId = libraryId + 1;
};

} // namespace

std::vector<std::uint8_t> encode(const ClassObject& root) {
    return Writer().write(root);
}

} // namespace engine::nrbf
