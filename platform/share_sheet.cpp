/*
 * Passes share content on in one of two ways: as a log line, or, in an Emscripten build, through
 * the browser's share sheet with the clipboard behind it. The browser answers asynchronously, so
 * the caller's callback moves to the heap, crosses into JavaScript as a raw pointer and comes back
 * with a number for the outcome.
 */
#include "platform/share_sheet.h"

#include "base/log.h"

#ifdef __EMSCRIPTEN__
#include <cstdint>
#include <emscripten.h>
#include <memory>
#endif

namespace platform {
namespace {

/// The text on one log line: each line feed written as a backslash and "n".
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

} // namespace

void LoggingShareSheet::share(const ShareContent& content) {
    base::Log::write("share sheet: would share \"" + content.subject + "\" (" + content.contentType +
                     ") through \"" + content.chooserTitle + "\": " + oneLine(content.text));
}

#ifdef __EMSCRIPTEN__
namespace {

using ShareDone = std::function<void(PageShare)>;

// Takes the callback back into a unique_ptr before running it, so it is freed on return. The
// pointer is good for one call, which is why each path in the page's code ends in one `finished`.
void shareFinished(ShareDone* waiting, int how) {
    const std::unique_ptr<ShareDone> done(waiting);
    (*done)(static_cast<PageShare>(how));
}

} // namespace

void shareFromPage(const ShareContent& content, std::function<void(PageShare)> done) {
    // The script reports its outcome as a bare 0, 1 or 2, so reordering the enum must fail the
    // build here.
    static_assert(static_cast<int>(PageShare::sheet) == 0 && static_cast<int>(PageShare::clipboard) == 1 &&
                  static_cast<int>(PageShare::failed) == 2);
    auto* waiting = new ShareDone(std::move(done));
    // A share the player cancels is done with as one they finished; a sheet the browser refuses
    // (not allowed here, no tap to follow) falls back to the clipboard. EM_ASM names its
    // arguments $0, $1…
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"
    EM_ASM(
        {
            const finished = function(how) {
                // "vii" is the signature of `shareFinished`: no result, two 32-bit arguments.
                dynCall("vii", $0, [ $1, how ]);
            };
            const title = UTF8ToString($2);
            const text = UTF8ToString($3);
            const copy = function() {
                if (!navigator.clipboard || !navigator.clipboard.writeText) {
                    finished(2);
                    return;
                }
                // `text` is a JavaScript copy made while `content` was alive, so this may run
                // after the C++ call has returned.
                navigator.clipboard.writeText(text).then(
                    function() { finished(1); }, function() { finished(2); });
            };
            if (navigator.share &&
                (!navigator.canShare || navigator.canShare({title : title, text : text}))) {
                navigator.share({title : title, text : text})
                    .then(
                        function() { finished(0); },
                        function(error) {
                            if (error.name == "AbortError") {
                                finished(0);
                            } else {
                                copy();
                            }
                        });
            } else {
                copy();
            }
        },
        reinterpret_cast<std::uintptr_t>(&shareFinished), waiting, content.subject.c_str(),
        content.text.c_str());
#pragma clang diagnostic pop
}
#endif

} // namespace platform
