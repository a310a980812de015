#pragma once

#include <string>

namespace engine::frontend {

/// Puts `text` on the system clipboard; false (after logging why) when the desktop refuses it.
bool copyToClipboard(const std::string& text);

} // namespace engine::frontend
