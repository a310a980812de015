/*
 * Hands a text to SDL's clipboard and turns a failure code into a logged warning and a false
 * result.
 */
#include "engine/frontend/clipboard.h"

#include "base/log.h"

#include <SDL.h>

namespace engine::frontend {

bool copyToClipboard(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        base::Log::write(std::string("clipboard: cannot copy: ") + SDL_GetError(), base::Severity::warning);
        return false;
    }
    return true;
}

} // namespace engine::frontend
