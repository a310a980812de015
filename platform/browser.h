#pragma once

#include <string>
#include <string_view>

namespace platform {

/// True for an absolute http or https link (scheme in any letter case) with a host and without
/// spaces or control characters: the only links any browser is given.
bool isOpenableLink(std::string_view link);

/// The system's browser. Every implementation opens only openable links: `openUrl` logs any other
/// link and ignores it, so a link from a reply never reaches a shell or another scheme's handler.
/// Main thread only.
class Browser {
public:
    virtual ~Browser() = default;

    void openUrl(std::string_view url);

private:
    /// Called with openable links only.
    virtual void open(const std::string& link) = 0;
};

/// The headless browser: logs the link it would open.
class LoggingBrowser final : public Browser {
private:
    void open(const std::string& link) override;
};

} // namespace platform
