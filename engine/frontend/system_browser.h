#pragma once

#include "platform/browser.h"

namespace engine::frontend {

/// The desktop's browser, reached through SDL without a shell. A link the desktop cannot open is
/// logged. Main thread only.
class SystemBrowser final : public platform::Browser {
private:
    void open(const std::string& link) override;
};

} // namespace engine::frontend
