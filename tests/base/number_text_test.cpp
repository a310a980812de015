#include "base/number_text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Texts where the C library's reading and from_chars part ways: signs and spaces first, the
// hexadecimal and special forms, where a number ends, and numbers beyond the type's range
// (subnormals are in it).
const char* const texts[] = {
    "1.5",   "-2.25e3",   "0.1",      "9007199254740993.0000000001",
    ".5",    "5.",        "1e",       "1e+",
    "-0",    "0x1p3",     "-0X1p3",   "0x",
    "inf",   "-infinity", "nan",      "nan(7)",
    "1e400", "-1e400",    "1e-400",   "1e39",
    "1e-46", "1e-40",     "4.9e-324", "2e-324",
    "",      "-",         "+1",       " 1",
    "\t1",   "x1",        "1.5 and",  "12abc",
};

template <typename T> void expectTheStandardsReading() {
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        const char* const last = text + std::strlen(text);
        T expected = 42;
        T read = 42;
        const auto standard = std::from_chars(text, last, expected);
        const auto fallback = base::detail::floatFromChars(text, last, read);
        EXPECT_EQ(fallback.ec, standard.ec);
        EXPECT_EQ(fallback.ptr - text, standard.ptr - text);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(read));
        } else {
            // Bit for bit: -0 is not 0, and a value off by its last bit is a wrong reading.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(read)),
                      std::bit_cast<std::uint64_t>(static_cast<double>(expected)))
                << read << " for " << expected;
        }
    }
}

TEST(NumberText, FloatFallbackReadsDoublesAsFromChars) {
    expectTheStandardsReading<double>();
}

TEST(NumberText, FloatFallbackReadsFloatsAsFromChars) {
    expectTheStandardsReading<float>();
}

} // namespace
