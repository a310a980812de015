#pragma once

#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "platform/oidc_login.h"

namespace app {

/// The game's waiting panel while the player logs in in the browser: a wooden panel over every
/// scene saying so, with a spinner and Cancel. Kept across scene loads while it is shown.
class BrowserLoginPanel final : public platform::LoginWaitPanel {
public:
    static constexpr const char* rootName = "BrowserLoginPanel";

    explicit BrowserLoginPanel(engine::World& world) : m_world(world) {}
    void show(std::function<void()> cancel) override;
    void hide() override;

private:
    engine::World& m_world;
    engine::ObjectHandle m_root;
};

} // namespace app
