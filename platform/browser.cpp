/*
 * Lets a link through to the system's browser only after taking it apart: no blanks or control
 * characters, then a known scheme, then a host that is not empty. A failed step yields an empty
 * piece, so the last check for an empty host covers the earlier ones too.
 */
#include "platform/browser.h"

#include "base/log.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The casts matter: tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

/// The part after "scheme://", or nothing for another scheme.
std::string_view afterHttpScheme(std::string_view link) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithIgnoringCase(link, scheme)) {
            return link.substr(scheme.size());
        }
    }
    return {};
}

/// The host of an authority "user@host:port"; for an IPv6 literal "[…]", what the brackets hold.
std::string_view hostOf(std::string_view authority) {
    // The user part goes first: "me:x@host:80" gives "host", while cutting at the first colon
    // would give "me".
    const auto at = authority.rfind('@');
    const std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (hostAndPort.starts_with('[')) {
        const auto close = hostAndPort.find(']');
        // A bracket left open gives an empty host, so the link is refused.
        return close == std::string_view::npos ? std::string_view() : hostAndPort.substr(1, close - 1);
    }
    return hostAndPort.substr(0, hostAndPort.find(':'));
}

bool isSpaceOrControl(char c) {
    // Unsigned, so bytes from 0x80 up, as in UTF-8 text, do not count as controls.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f;
}

/// The link with spaces and control characters written as \xNN, so it cannot break a log line.
std::string printable(std::string_view link) {
    std::string out;
    for (char c : link) {
        if (isSpaceOrControl(c)) {
            constexpr char digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            // A line feed, 0x0a, becomes \x0a.
            out += {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool isOpenableLink(std::string_view link) {
    if (std::any_of(link.begin(), link.end(), isSpaceOrControl)) {
        return false;
    }
    const std::string_view rest = afterHttpScheme(link);
    return !hostOf(rest.substr(0, rest.find_first_of("/?#"))).empty();
}

void Browser::openUrl(std::string_view url) {
    if (!isOpenableLink(url)) {
        base::Log::write("browser: not opening \"" + printable(url) +
                         "\": only http and https links with a host and without spaces are opened");
        return;
    }
    open(std::string(url));
}

void LoggingBrowser::open(const std::string& link) {
    base::Log::write("browser: would open " + link);
}

} // namespace platform
