/*
 * Checks how TRY behaves inside functions that return Result: a success yields its value, while a
 * failure ends the enclosing function and hands its error on. Two small producers fail on demand,
 * and a third function chains them and records its progress for the tests to compare.
 */
#include "base/result.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace base {
namespace {

Result<int> number(bool ok) {
    return ok ? Result<int>(7) : Result<int>(Error{"no number", true});
}

Result<void> check(bool ok) {
    return ok ? Result<void>() : Result<void>(Error{"check failed"});
}

/// Counts the steps that ran, so a test sees where an error stopped the function.
Result<std::string> steps(bool first, bool second, std::vector<std::string>& ran) {
    const int n = TRY(number(first));
    ran.push_back("number");
    // Result<void> has no value to bind, so TRY stands as a statement; a failure still returns
    // before "check" is recorded.
    TRY(check(second));
    ran.push_back("check");
    return std::to_string(n);
}

TEST(Try, YieldsTheValueAndStopsAtTheFirstErrorWhichTravelsUnchanged) {
    struct Case {
        bool first;
        bool second;
        std::vector<std::string> ran;
        std::string valueOrError;
        bool temporary;
    };
    const std::vector<Case> cases{
        {true, true, {"number", "check"}, "7", false},
        {false, true, {}, "no number", true},
        {true, false, {"number"}, "check failed", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ran;
        const auto result = steps(c.first, c.second, ran);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(result ? *result : result.error().message, c.valueOrError);
        EXPECT_EQ(!result && result.error().temporary, c.temporary);
    }
}

TEST(Try, MovesAValueThatCannotBeCopied) {
    const auto made = []() -> Result<int> {
        // A unique_ptr has no copy constructor, so this compiles only if TRY moves the value out
        // of the Result.
        auto owned = TRY(Result<std::unique_ptr<int>>(std::make_unique<int>(3)));
        return *owned;
    }();
    EXPECT_EQ(*made, 3);
}

} // namespace
} // namespace base
