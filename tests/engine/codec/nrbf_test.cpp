// Fixtures are assembled byte by byte from the published MS-NRBF record layouts, independently of
// the writer, so the reader and the writer are both checked against the format itself.
#include "engine/codec/nrbf.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::nrbf::ClassObject;
using engine::nrbf::decode;
using engine::nrbf::encode;
using engine::nrbf::StringArray;
using Bytes = std::vector<std::uint8_t>;

// Joins byte runs so that the fixtures below read in file order. The left side is taken by value
// and grown, so shared constants such as library stay unchanged when used as operands.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the bare characters without a length, so each fixture writes the length byte itself, such
// as the 9 in front of SaveDataa.
Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// SerializationHeaderRecord (0): root id, header id -1, version 1.0.
Bytes header(std::uint8_t rootId) {
    // Integers are little-endian, so the low byte of the root id sits at index 1, which some tests
    // overwrite to choose another root. Only that byte is a parameter, so root ids stay below 256.
    return {0x00, rootId, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
}

// BinaryLibrary (12), library id 2, name "Lib" (LengthPrefixedString of 3 bytes).
const Bytes library = {0x0C, 2, 0, 0, 0, 3, 'L', 'i', 'b'};

// ClassWithMembersAndTypes (5) of SaveDataa, object id 1, up to the member values.
const Bytes boardClass = Bytes{0x05, 1, 0, 0, 0, 9} + ascii("SaveDataa") + Bytes{5, 0, 0, 0} + //
                         Bytes{6} + ascii("coinss") + Bytes{11} + ascii("catsOnBoard") +       //
                         Bytes{10} + ascii("boardwidth") + Bytes{11} + ascii("boardheight") +  //
                         Bytes{5} + ascii("Level") +                                           //
                         Bytes{0, 6, 0, 0, 0} + // Primitive, StringArray, Primitive x3
                         Bytes{8, 8, 8, 8} +    // Int32 for each Primitive
                         Bytes{2, 0, 0, 0};     // library id

// A whole board file: coinss 1234, the given catsOnBoard value, 6 x 8, Level 7, then `objects`.
Bytes boardFile(const Bytes& catsValue, const Bytes& objects = {}) {
    // Values follow in member order without names: D2 04 is 0x04D2 = 1234, then the catsOnBoard
    // value, then 6, 8 and 7 as four-byte integers. An array given as catsValue sits inline; a
    // reference there needs its array in objects, ahead of the closing 0x0B.
    return header(1) + library + boardClass + Bytes{0xD2, 0x04, 0, 0} + catsValue +
           Bytes{6, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0} + objects + Bytes{0x0B};
}

// ArraySingleString (17), id 3, 12 entries, using every entry form.
const Bytes twelveEntries = {
    0x11, 3, 0, 0, 0, 12, 0,   0, 0, //
    0x06, 4, 0, 0, 0, 1,  '5',       // [0] BinaryObjectString id 4 "5"
    0x09, 4, 0, 0, 0,                // [1] MemberReference to 4
    0x0A,                            // [2] ObjectNull
    0x0D, 3,                         // [3..5] ObjectNullMultiple256 of 3
    0x06, 5, 0, 0, 0, 1,  '6',       // [6] BinaryObjectString id 5 "6"
    0x0E, 4, 0, 0, 0,                // [7..10] ObjectNullMultiple of 4
    0x09, 4, 0, 0, 0,                // [11] MemberReference to 4 again
};
const Bytes referenceToArray3 = {0x09, 3, 0, 0, 0};
// The entry forms add up to the declared length: 1 + 1 + 1 + 3 + 1 + 4 + 1 = 12. The text with id
// 4 is stored once but appears as entries 0, 1 and 11.
const StringArray twelveDecoded = {"5", "5", {}, {}, {}, {}, "6", {}, {}, {}, {}, "5"};

// The decoded counterpart of boardFile, with the same members, order and numbers. Keep the two in
// step, since tests compare them in both directions; nullopt corresponds to an ObjectNull record.
ClassObject board(std::optional<StringArray> cats) {
    return {"SaveDataa",
            "Lib",
            {{"coinss", 1234},
             {"catsOnBoard", std::move(cats)},
             {"boardwidth", 6},
             {"boardheight", 8},
             {"Level", 7}}};
}

// The level-progress record: three ArraySinglePrimitive (15) records after the class.
const Bytes progressFile =
    header(1) + library + Bytes{0x05, 1, 0, 0, 0, 8} + ascii("SaveData") + Bytes{4, 0, 0, 0} +   //
    Bytes{8} + ascii("IsActive") + Bytes{10} + ascii("HighScores") + Bytes{5} + ascii("Stars") + //
    Bytes{5} + ascii("coins") +                                                                  //
    Bytes{7, 7, 7, 0} + // PrimitiveArray x3, Primitive
    Bytes{1, 8, 8, 8} + // Boolean, Int32, Int32, Int32
    Bytes{2, 0, 0, 0} + // library id
    Bytes{0x09, 3, 0, 0, 0, 0x09, 4, 0, 0, 0, 0x09, 5, 0, 0, 0, 0xFA, 0, 0, 0} + // refs, coins 250
    Bytes{0x0F, 3, 0, 0, 0, 3, 0, 0, 0, 1, 1, 0, 1} +                            // [true, false, true]
    Bytes{0x0F, 4, 0, 0, 0, 2, 0, 0, 0, 8, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF} + // [7, -1]
    Bytes{0x0F, 5, 0, 0, 0, 0, 0, 0, 0, 8} +                                     // []
    Bytes{0x0B};

// Must match progressFile member by member: its references 3, 4 and 5 lead to these three arrays
// in order. The empty Stars array is present with length 0, which is different from an absent one.
const ClassObject progress{"SaveData",
                           "Lib",
                           {{"IsActive", std::vector<bool>{true, false, true}},
                            {"HighScores", std::vector<std::int32_t>{7, -1}},
                            {"Stars", std::vector<std::int32_t>{}},
                            {"coins", 250}}};

TEST(NrbfReader, DecodesEveryFormOfTextArrayEntryAndForwardReference) {
    // The member value is only a reference to id 3, and the array record comes after the whole
    // class, so the reader has to settle the reference once later records are read.
    const auto decoded = decode(boardFile(referenceToArray3, twelveEntries));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, board(twelveDecoded));
}

TEST(NrbfReader, DecodesAnArrayPlacedInlineAsTheMemberValue) {
    const auto decoded = decode(boardFile(twelveEntries));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, board(twelveDecoded));
}

TEST(NrbfReader, DecodesAnAbsentArrayAsNullopt) {
    // 0x0A in place of the member value is ObjectNull, which must give an empty optional and not
    // an empty array.
    const auto decoded = decode(boardFile({0x0A}));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, board(std::nullopt));
}

TEST(NrbfReader, ResolvesATextThatAppearsAfterItsReference) {
    // Entry 0 refers to the text that entry 1 defines.
    const Bytes array = {0x11, 3, 0, 0, 0, 2, 0, 0, 0, 0x09, 9, 0, 0, 0, 0x06, 9, 0, 0, 0, 2, '1', '2'};
    const auto decoded = decode(boardFile(array));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, board(StringArray{"12", "12"}));
}

TEST(NrbfReader, DecodesLongAndNonAsciiTextsWithMultiByteLengths) {
    const std::string cat = "K\xC3\xA4tzchen \xE7\x8C\xAB \xF0\x9F\x90\xB1";    // 18 bytes of UTF-8
    // Each length byte holds seven bits, lowest group first, and its high bit says that another
    // byte follows.
    const Bytes array = Bytes{0x11, 3, 0, 0, 0, 3, 0, 0, 0} +                   //
                        Bytes{0x06, 4, 0, 0, 0, 0xC8, 0x01} + Bytes(200, 'a') + // 200 = 0x48 | 1 << 7
                        Bytes{0x06, 5, 0, 0, 0, 0xA0, 0x9C, 0x01} +
                        Bytes(20000, 'b') + // 20000 = 0x20 | 0x1C << 7 | 1 << 14
                        Bytes{0x06, 6, 0, 0, 0, 18} + ascii(cat);
    const auto decoded = decode(boardFile(array));
    ASSERT_TRUE(decoded) << decoded.error().message;
    const StringArray expected{std::string(200, 'a'), std::string(20000, 'b'), cat};
    EXPECT_EQ(*decoded, board(expected));
    // Although the array was read inline, the writer puts a reference in the member and the array
    // after the class. The ids still agree because it numbers the array 3 and its texts 4, 5 and
    // 6.
    EXPECT_EQ(encode(*decoded), boardFile(referenceToArray3, array)); // the writer uses the same lengths
}

// BinaryArray (7): id 3, shape Single (0), rank 1, length 2, element type String (1).
const Bytes binaryStringArray = {0x07, 3, 0, 0,    0, 0, 1, 0, 0, 0,   2,   0,
                                 0,    0, 1, 0x06, 4, 0, 0, 0, 1, '7', 0x0A};

TEST(NrbfReader, DecodesAOneDimensionalBinaryArrayLikeASingleArray) {
    // The same array referenced from the member and placed inline as the member value.
    for (const Bytes& file :
         {boardFile(referenceToArray3, binaryStringArray), boardFile(binaryStringArray)}) {
        // The record carries shape, rank, length and element type before its entries, unlike
        // ArraySingleString. Its two entries, the text "7" and an ObjectNull, must still decode to
        // the same kind of value.
        const auto decoded = decode(file);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, board(StringArray{"7", {}}));
    }
}

TEST(NrbfReader, DecodesTheLevelProgressRecord) {
    const auto decoded = decode(progressFile);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, progress);
    // find gives a null pointer for an unknown name, so the pointer is asserted before it is
    // dereferenced. The last check shows that the whole name must match: "coinss" is a member of
    // the board class but not of this record.
    ASSERT_NE(decoded->find("coins"), nullptr);
    EXPECT_EQ(std::get<std::int32_t>(*decoded->find("coins")), 250);
    EXPECT_EQ(decoded->find("coinss"), nullptr);
}

TEST(NrbfReader, DecodesAClassWithIdThatReusesEarlierMetadata) {
    // Object 1 is a SaveDataa; the root, object 20, is a second SaveDataa through ClassWithId (1).
    const Bytes second = {0x01, 20, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0,
                          0x0A, 6,  0, 0, 0, 8, 0, 0, 0, 2,  0, 0, 0};
    // ClassWithId holds its own id, the id of the object whose metadata it shares, and then bare
    // values. Names, types and library must therefore come from object 1.
    Bytes file = boardFile({0x0A}, second);
    // Without this change the root would still be object 1, and the result would show coinss 1234
    // instead of 99.
    file[1] = 20; // header root id
    const auto decoded = decode(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, (ClassObject{"SaveDataa",
                                     "Lib",
                                     {{"coinss", 99},
                                      {"catsOnBoard", std::optional<StringArray>{}},
                                      {"boardwidth", 6},
                                      {"boardheight", 8},
                                      {"Level", 2}}}));
}

TEST(NrbfReader, RejectsMalformedFilesWithAReason) {
    Bytes rootIsArray = boardFile(referenceToArray3, twelveEntries);
    // Id 3 exists but is the text array, so the lookup of the root succeeds and the check of its
    // kind has to fail.
    rootIsArray[1] = 3;
    // Both the array length and the null run are 0x7FFFFFFF, so they agree with each other.
    // Fourteen bytes would expand to 2147483647 entries, and only a limit on the expanded size can
    // refuse them.
    const Bytes hugeNullRun = {0x11, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x0E, 0xFF, 0xFF, 0xFF, 0x7F};
    // The length bytes 89 13 are 0x1389 = 5001: one entry that defines the text and 5000 that
    // refer to it.
    const Bytes manyReferences = [] {
        // One 20000-byte text referenced 5000 times would expand to 100 MB.
        Bytes array = Bytes{0x11, 3, 0, 0, 0, 0x89, 0x13, 0, 0} + Bytes{0x06, 4, 0, 0, 0, 0xA0, 0x9C, 0x01} +
                      Bytes(20000, 'x');
        // Starts at 1 because entry 0 is the text itself.
        for (int i = 1; i < 5001; ++i) {
            array.insert(array.end(), {0x09, 4, 0, 0, 0});
        }
        return array;
    }();
    // Each reason is a piece of the expected error message. Most inputs are a good file with one
    // defect. For example, FF FF FF FF 7F gives a text length of 35 one bits, too many for a
    // 32-bit length; C3 28 opens a two-byte UTF-8 sequence without a valid second byte; and the
    // library case cuts the last four bytes off boardClass to put id 7 in their place.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty input", {}, "not an MS-NRBF message"},
        {"not a header", {0x05, 1, 0, 0, 0}, "not an MS-NRBF message"},
        {"other version", Bytes{0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0x0B},
         "version 2.0"},
        {"root is not a class", rootIsArray, "root object is not a class"},
        {"bytes after the message end", boardFile({0x0A}) + Bytes{0x00}, "1 bytes after the message end"},
        {"reference to a missing object", boardFile(referenceToArray3), "does not hold"},
        {"reference to an object of another kind", boardFile({0x09, 4, 0, 0, 0}, twelveEntries),
         "is not a text array"},
        {"object id used twice", boardFile(referenceToArray3, twelveEntries + Bytes{0x06, 4, 0, 0, 0, 0}),
         "used twice"},
        {"null run past the array end", boardFile(Bytes{0x11, 3, 0, 0, 0, 2, 0, 0, 0, 0x0D, 3}),
         "past the end"},
        {"two billion absent entries", boardFile(hugeNullRun), "expands"},
        {"one text referenced thousands of times", boardFile(manyReferences), "expands"},
        {"text length beyond five bytes",
         boardFile(Bytes{0x11, 3, 0, 0, 0, 1, 0, 0, 0, 0x06, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         "bad text length"},
        {"text longer than the file",
         boardFile(Bytes{0x11, 3, 0, 0, 0, 1, 0, 0, 0, 0x06, 4, 0, 0, 0, 0x7F, 'a'}), "ends inside"},
        {"text that is not UTF-8",
         boardFile(Bytes{0x11, 3, 0, 0, 0, 1, 0, 0, 0, 0x06, 4, 0, 0, 0, 2, 0xC3, 0x28}), "not UTF-8"},
        {"array length beyond the file",
         boardFile({0x0A}, Bytes{0x0F, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 8}), "ends inside"},
        {"negative array length", boardFile(Bytes{0x11, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), "negative"},
        {"a library the file lacks",
         header(1) + Bytes(boardClass.begin(), boardClass.end() - 4) +
             Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B},
         "names library 7"},
        {"two-dimensional array", boardFile(referenceToArray3, Bytes{0x07, 3, 0, 0, 0, 2, 2, 0, 0, 0,
                                                                     1,    0, 0, 0, 1, 0, 0, 0, 1, 0x0A}),
         "one-dimensional"},
        {"no message end", Bytes(progressFile.begin(), progressFile.end() - 1), "no message end"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        // Checking the text as well as the failure keeps a case from passing because the file was
        // refused for some other defect.
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos)
            << c.name << ": " << decoded.error().message;
    }
}

TEST(NrbfReader, RejectsMemberTypesARecordCannotHold) {
    // One member of Primitive Int64 (9), then one of Class (4) with its ClassTypeInfo.
    const Bytes int64Member = header(1) + library +
                              Bytes{0x05, 1, 0, 0, 0, 1, 'C', 1, 0, 0, 0, 1, 'n', 0, 9} +
                              Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B};
    // The member's value is ObjectNull, so nothing of class D has to be read. The declared type
    // alone must cause the error, just as Int64 does in the file above, whose value is zero.
    const Bytes classMember = header(1) + library +
                              Bytes{0x05, 1, 0, 0, 0, 1, 'C', 1, 0, 0, 0, 1, 'm', 4, 1, 'D'} +
                              Bytes{2, 0, 0, 0, 2, 0, 0, 0, 0x0A, 0x0B};
    for (const Bytes& file : {int64Member, classMember}) {
        const auto decoded = decode(file);
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().message.find("cannot hold"), std::string::npos) << decoded.error().message;
    }
}

TEST(NrbfReader, FailsAtEveryTruncationOfValidFiles) {
    for (const Bytes& file :
         {boardFile(referenceToArray3, twelveEntries), boardFile(twelveEntries), progressFile}) {
        // Confirms that the complete file decodes, so that each failure below comes from the cut
        // alone.
        ASSERT_TRUE(decode(file));
        // Runs from the empty prefix to the one that lacks only the final 0x0B, so cuts inside
        // records and cuts between them are both covered.
        for (std::size_t length = 0; length < file.size(); ++length) {
            EXPECT_FALSE(decode(std::span(file).first(length))) << "length " << length;
        }
    }
}

TEST(NrbfWriter, WritesTheRecordsInThePublishedLayout) {
    // Each entry its own BinaryObjectString; absent runs as ObjectNull / ObjectNullMultiple256.
    const StringArray cats{"5", {}, "0", {}, {}, {}};
    const Bytes expectedArray = {
        0x11, 3, 0, 0, 0, 6, 0,   0, 0, //
        0x06, 4, 0, 0, 0, 1, '5',       //
        0x0A,                           //
        0x06, 5, 0, 0, 0, 1, '0',       //
        0x0D, 3,                        //
    };
    // Compares whole files byte for byte, which also fixes the ids: 3 for the array, then 4 and 5
    // for its two texts, with the gaps taking none.
    EXPECT_EQ(encode(board(cats)), boardFile(referenceToArray3, expectedArray));
    EXPECT_EQ(encode(board(std::nullopt)), boardFile({0x0A}));
    // With several arrays, the writer must number them 3, 4 and 5 in member order and place them
    // after the class in that same order.
    EXPECT_EQ(encode(progress), progressFile);
}

TEST(NrbfWriter, WritesLongNullRunsAsObjectNullMultiple) {
    // A run of 300 does not fit the one-byte count of ObjectNullMultiple256, so the four-byte form
    // is needed: 300 = 0x012C, written 2C 01 00 00, the same bytes as the array length.
    const StringArray cats(300, std::nullopt);
    EXPECT_EQ(encode(board(cats)), boardFile(referenceToArray3, Bytes{0x11, 3, 0, 0, 0, 0x2C, 0x01, 0, 0,
                                                                      0x0E, 0x2C, 0x01, 0, 0}));
}

TEST(NrbfWriter, RoundTripsEveryMemberKindThroughTheReader) {
    // The optional types are spelled out so that each empty value says which kind of member it is.
    // The texts include a gap, a repeated "a" and an empty string, because an absent text and an
    // empty one must stay different.
    const ClassObject record{"Everything",
                             "Lib",
                             {{"number", -5},
                              {"flag", true},
                              {"text", std::optional<std::string>{"t\xC3\xA9xt"}},
                              {"noText", std::optional<std::string>{}},
                              {"texts", std::optional<StringArray>{StringArray{"a", {}, "a", ""}}},
                              {"numbers", std::optional<std::vector<std::int32_t>>{{1, 2, 3}}},
                              {"noNumbers", std::optional<std::vector<std::int32_t>>{}},
                              {"flags", std::optional<std::vector<bool>>{{false, true}}}}};
    // A round trip shows only that writer and reader agree with each other; the byte comparisons
    // in the tests above tie them to the format.
    const auto decoded = decode(encode(record));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, record);
}

} // namespace
