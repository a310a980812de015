#pragma once

#include <string>

namespace platform {

/// What the system's share sheet is given.
struct ShareContent {
    std::string subject;
    std::string text;
    std::string chooserTitle;
    std::string contentType; ///< "text/plain"
};

/// The system's share sheet. Sharing takes the app's focus while the sheet is up, as leaving the
/// app for it would; the focus comes back when the player is done. Main thread only.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual void share(const ShareContent& content) = 0;
};

/// The headless share sheet: logs what it would share; the focus never leaves.
class LoggingShareSheet final : public ShareSheet {
public:
    void share(const ShareContent& content) override;
};

} // namespace platform
