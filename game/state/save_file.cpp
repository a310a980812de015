/*
 * Sets a save file that could not be read or decoded aside, then logs it; that order lets the one
 * line name the new place or the failure.
 */
#include "game/state/save_file.h"

#include "base/log.h"

namespace game {

void setUnreadableFileAside(std::string_view owner, const std::string& path, const base::Error& why,
                            std::string_view instead) {
    auto aside = base::setFileAside(path);
    base::Log::write(
        std::string(owner) + ": " + path + " is unreadable (" + why.message + "); " +
            (aside ? "kept as " + aside->string() : "could not set it aside: " + aside.error().message) +
            "; " + std::string(instead),
        base::Severity::warning);
}

} // namespace game
