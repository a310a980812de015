#pragma once

#include <string>
#include <sys/types.h>

namespace app::test {

/// A private X server (Xvfb) on a display number it picks itself, for the life of the object;
/// DISPLAY points at it meanwhile.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return m_failure.empty(); }
    /// Why no server runs ("" when one does).
    const std::string& failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    std::string m_failure;
};

} // namespace app::test
