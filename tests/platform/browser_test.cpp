/*
 * Checks which links count as openable and what the logging browser records for accepted and
 * refused ones. The first test runs a table through isOpenableLink; the second sends links through
 * openUrl and reads the shared log.
 */
#include "base/log.h"
#include "platform/browser.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(BrowserTest, OnlyAbsoluteHttpAndHttpsLinksWithAHostAreOpenable) {
    const struct {
        // A view carries its own length, which the row with the zero byte needs: 20 visible
        // characters plus the zero make 21, while a plain literal would end before it.
        std::string_view link;
        bool openable;
    } cases[] = {
        {"https://example.com", true},
        {"HTTP://x.y", true},
        {"hTtPs://user@example.com:8443/a?b=c#d", true},
        {"http://[::1]:8080/", true},
        {"http://localhost?q", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://x", false},
        {"", false},
        {"/relative/path", false},
        {"example.com", false},
        {"http:///nohost", false},
        {"https://", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"http://[::1/", false},
        {"https:example.com", false},
        {"https://example.com/a b", false},
        {" https://example.com", false},
        {"https://example.com/\ttab", false},
        {"https://example.com/\nSet-Cookie: x", false},
        {"https://example.com/\x7f", false},
        {std::string_view("https://example.com/\0", 21), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOpenableLink(c.link), c.openable) << '"' << c.link << '"';
    }
}

TEST(BrowserTest, RefusedLinkIsLoggedReadablyAndNeverOpened) {
    // The log is static, so it is emptied first; otherwise older entries would shift the indexes
    // used below.
    base::Log::setStderrEcho(std::nullopt);
    base::Log::clear();
    LoggingBrowser browser;
    browser.openUrl("javascript:alert(1)");
    browser.openUrl("https://example.com/a\nb");
    browser.openUrl("https://example.com/shop");
    const auto log = base::Log::recent();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].find("browser: not opening \"javascript:alert(1)\""), 0u) << log[0];
    // The newline appears as the four characters \x0a, which keeps the entry on one line.
    EXPECT_NE(log[1].find("\"https://example.com/a\\x0ab\""), std::string::npos) << log[1];
    EXPECT_EQ(log[2], "browser: would open https://example.com/shop");
}

} // namespace
} // namespace platform
