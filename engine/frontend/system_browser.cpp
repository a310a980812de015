/*
 * Hands a link to SDL_OpenURL; a failure ends in the log, so callers get no result.
 */
#include "engine/frontend/system_browser.h"

#include "base/log.h"

#include <SDL.h>

namespace engine::frontend {

void SystemBrowser::open(const std::string& link) {
    if (SDL_OpenURL(link.c_str()) != 0) {
        base::Log::write("browser: cannot open " + link + ": " + SDL_GetError());
    }
}

} // namespace engine::frontend
