/*
 * Feeds raw request bodies straight to the multipart and URL-encoded parsers, with no server
 * involved. Accepted bodies are turned into name and value pairs and compared in body order;
 * refused ones only have to fail, and for multipart also to give a reason. The boundary of a
 * multipart body is read from the content type by a separate function, which has its own test, so
 * the body tests pass the fixed boundary XyZ directly.
 */
#include "server/http/multipart.h"
#include "server/http/url_form.h"

#include <gtest/gtest.h>

namespace server {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the fields into plain pairs, which can be compared and printed as a whole. Order and
// number of fields count, so an extra or swapped field fails.
Pairs pairsOf(const Form& form) {
    Pairs pairs;
    for (const auto& field : form.fields()) {
        pairs.emplace_back(field.name, field.value);
    }
    return pairs;
}

// Builds one part but not the closing boundary, which the caller adds as "--XyZ--". Each extra
// header must bring its own CRLF, since the next CRLF is the blank line that ends the headers. The
// CRLF after the value belongs to the following boundary and is not part of the value.
std::string part(const std::string& disposition, const std::string& value,
                 const std::string& extraHeaders = "") {
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extraHeaders + "\r\n" + value + "\r\n";
}

TEST(MultipartParser, ReadsFieldsInBodyOrder) {
    using namespace std::string_literals;
    // The s suffix keeps all three characters; a string built from the bare literal would end
    // after the "a".
    const std::string nulValue = "a\0b"s;
    // In the case with line breaks and dashes, "--XyY" differs from the boundary only in its last
    // letter and must stay in the value. That value ends in two CRLFs of its own, so the parser
    // may strip just the one that part adds.
    const std::vector<std::tuple<std::string, std::string, Pairs>> cases{
        {"two fields as curl sends them",
         part("form-data; name=\"fbid\"", "42") + part("form-data; name=\"name\"", "Blue Fox") +
             "--XyZ--\r\n",
         {{"fbid", "42"}, {"name", "Blue Fox"}}},
        {"preamble and epilogue are ignored",
         "preamble\r\n" + part("form-data; name=\"a\"", "1") + "--XyZ--\r\nepilogue --XyZ",
         {{"a", "1"}}},
        {"padding after a boundary",
         "--XyZ  \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--",
         {{"a", "1"}}},
        {"quoted name with an escaped quote",
         part("form-data; name=\"a\\\"b\"", "1") + "--XyZ--",
         {{"a\"b", "1"}}},
        {"file part with type",
         part("form-data; name=\"pic\"; filename=\"c.png\"", "PNGDATA", "Content-Type: image/png\r\n") +
             "--XyZ--",
         {{"pic", "PNGDATA"}}},
        {"value with line breaks and dashes",
         part("form-data; name=\"a\"", "x\r\n--XyY\r\n--\r\n\r\n") + "--XyZ--",
         {{"a", "x\r\n--XyY\r\n--\r\n\r\n"}}},
        {"empty value", part("form-data; name=\"a\"", "") + "--XyZ--", {{"a", ""}}},
        {"NUL in a value", part("form-data; name=\"a\"", nulValue) + "--XyZ--", {{"a", nulValue}}},
        {"header names in any case",
         "--XyZ\r\ncontent-DISPOSITION: Form-Data; NAME=\"a\"\r\n\r\n1\r\n--XyZ--",
         {{"a", "1"}}},
        {"no parts", "--XyZ--\r\n", {}},
    };
    for (const auto& [what, body, expected] : cases) {
        auto form = parseMultipart("XyZ", body);
        ASSERT_TRUE(form.ok()) << what << ": " << form.error().message;
        EXPECT_EQ(pairsOf(*form), expected) << what;
    }
}

TEST(MultipartParser, RefusesBrokenBodiesWithAReason) {
    std::string manyParts;
    // Counts from 0 to 64 inclusive, which makes 65 parts. Their names all differ, so a repeated
    // name cannot be the cause of the refusal.
    for (int i = 0; i <= 64; ++i) {
        manyParts += part("form-data; name=\"f" + std::to_string(i) + "\"", "v");
    }
    // A part without a closing "--XyZ--" is refused even if it is complete, so a body cut off in
    // transit is not taken for a shorter form. The padding of 9000 characters exceeds the 8192
    // bytes of 8 KiB.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty body", ""},
        {"other boundary", part("form-data; name=\"a\"", "1") + "--Other--"},
        {"last part not closed", part("form-data; name=\"a\"", "1")},
        {"65 parts", manyParts + "--XyZ--"},
        {"folded header line", "--XyZ\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\n1\r\n--XyZ--"},
        {"two names", part("form-data; name=a; name=b", "1") + "--XyZ--"},
        {"empty name", part("form-data; name=\"\"", "1") + "--XyZ--"},
        {"parameter without value", part("form-data; name", "1") + "--XyZ--"},
        {"part headers over 8 KiB",
         part("form-data; name=a", "1", "X-Pad: " + std::string(9000, 'p') + "\r\n") + "--XyZ--"},
    };
    for (const auto& [what, body] : cases) {
        auto form = parseMultipart("XyZ", body);
        EXPECT_FALSE(form.ok()) << what;
        // The reason can be read only if parsing failed; the check above does not stop the loop
        // when it succeeded.
        if (!form.ok()) {
            EXPECT_FALSE(form.error().message.empty()) << what;
        }
    }
}

TEST(MultipartParser, TakesTheBoundaryFromTheContentType) {
    // The type is matched in any case, other parameters may come first, and quotes are removed
    // from the boundary, which may then contain spaces. 70 characters are the longest boundary
    // accepted here, and the list below refuses 71.
    const std::vector<std::pair<std::string, std::string>> accepted{
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
        {"multipart/form-data; charset=utf-8; boundary=x", "x"},
        {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
    };
    for (const auto& [contentType, boundary] : accepted) {
        auto found = multipartBoundary(contentType);
        ASSERT_TRUE(found.ok()) << contentType << ": " << found.error().message;
        EXPECT_EQ(*found, boundary);
    }
    // Covers a wrong type, a missing or empty boundary, a quote that is never closed and a
    // boundary that is one character too long.
    for (const std::string& refused : std::vector<std::string>{
             "text/plain; boundary=x", "multipart/form-data",
             "multipart/form-data; boundary=", "multipart/form-data; boundary=\"x",
             "multipart/mixed; boundary=x", "multipart/form-data; boundary=" + std::string(71, 'b')}) {
        EXPECT_FALSE(multipartBoundary(refused).ok()) << refused;
    }
}

TEST(UrlEncodedParser, DecodesPairsAndRefusesBadEscapes) {
    // Empty pieces between "&" signs are skipped, a name without "=" gets an empty value, and only
    // the first "=" separates, so "a=1=2" gives the value "1=2". An empty body is a valid form
    // without fields, unlike an empty multipart body.
    const std::vector<std::tuple<std::string, Pairs>> cases{
        {"fbid=42&name=Blue+Fox", {{"fbid", "42"}, {"name", "Blue Fox"}}},
        {"a=%7C%0A%C3%AB&b=", {{"a", "|\n\xC3\xAB"}, {"b", ""}}},
        {"a&&b=2&", {{"a", ""}, {"b", "2"}}},
        {"a=1=2", {{"a", "1=2"}}},
        {"", {}},
    };
    for (const auto& [body, expected] : cases) {
        auto form = parseUrlEncoded(body);
        ASSERT_TRUE(form.ok()) << body << ": " << form.error().message;
        EXPECT_EQ(pairsOf(*form), expected) << body;
    }
    // Besides escapes that are cut short or not hexadecimal, a repeated name and an empty name are
    // refused, so each field has one clear value.
    for (const std::string refused : {"a=%", "a=%4", "a=%GG", "a=1&a=2", "=1"}) {
        EXPECT_FALSE(parseUrlEncoded(refused).ok()) << refused;
    }
}

} // namespace
} // namespace server
