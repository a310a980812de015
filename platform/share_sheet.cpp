#include "platform/share_sheet.h"

#include "base/log.h"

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

} // namespace platform
