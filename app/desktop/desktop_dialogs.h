#pragma once

#include "engine/core/world.h"
#include "platform/share_sheet.h"
#include "platform/social_stand_in.h"

namespace app {

/// The social stand-in's login dialog on the desktop: a display name typed into a small window
/// over the game, "Log in" or "Cancel". Drawn by the front end as an interface canvas of its own,
/// above every scene and kept across scene loads while it is open.
class LoginDialog final : public platform::ProfilePrompt {
public:
    explicit LoginDialog(engine::World& world) : m_world(world) {}
    void ask(std::function<void(std::optional<std::string> name)> answer) override;

private:
    engine::World& m_world;
};

/// The desktop's share sheet: copies the text to the clipboard and confirms it on screen. In the
/// browser: the browser's own share sheet where it has one, else the same through the page's
/// clipboard. The game loses its focus until the sheet or the confirmation is closed, as it would
/// while a phone's sheet is up.
class ClipboardShareSheet final : public platform::ShareSheet {
public:
    explicit ClipboardShareSheet(engine::World& world) : m_world(world) {}
    void share(const platform::ShareContent& content) override;

private:
    engine::World& m_world;
};

} // namespace app
