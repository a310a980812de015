#include "game/state/save_file.h"

#include "engine/core/log.h"

namespace game {

void setUnreadableFileAside(std::string_view owner, const std::string& path, const engine::Error& why,
                            std::string_view instead) {
    auto aside = engine::setFileAside(path);
    engine::Log::write(
        std::string(owner) + ": " + path + " is unreadable (" + why.message + "); " +
        (aside ? "kept as " + aside->string() : "could not set it aside: " + aside.error().message) + "; " +
        std::string(instead));
}

} // namespace game
