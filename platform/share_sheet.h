#pragma once

#include <functional>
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

#ifdef __EMSCRIPTEN__
/// How the page passed the content on.
enum class PageShare {
    sheet,     ///< the browser's share sheet (the Web Share API) took it; the player is done with it
    clipboard, ///< the browser has no share sheet: the text is on the clipboard
    failed,    ///< neither: no clipboard either, or the browser refused both
};

/// Hands `content` to the browser: its share sheet where it has the Web Share API, else the
/// clipboard (navigator.clipboard.writeText). Both want the player's recent tap, which a share
/// follows. `done` is called once, on the main thread between frames, when the sheet has closed
/// (shared or cancelled) or the copy is made or refused.
void shareFromPage(const ShareContent& content, std::function<void(PageShare)> done);
#endif

} // namespace platform
