#pragma once

#include <string>
#include <string_view>

namespace server {

/// `text` as the admin commands print client-supplied text: control characters (C0, DEL, C1),
/// the bidirectional overrides and bytes that are not UTF-8 become visible escapes (`\n`, `\t`,
/// `\x1b`, `\u202e`) and a backslash becomes `\\`, so a stored text can neither forge an output
/// line or field nor send escape sequences to the operator's terminal. Other text stays as is.
std::string escapeForTerminal(std::string_view text);

} // namespace server
