#include "game/account/login_gate.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "engine/storage/settings.h"
#include "game/account/fb_login.h"
#include "game/state/pref_keys.h"
#include "game/state/scene_index.h"
#include "game/state/settings_keys.h"
#include "game/state/single_instance.h"

#include <chrono>

namespace game {

const engine::Operations<BGSound> BGSound::operations{
    {"CheckLogin", &BGSound::CheckLogin},
    {"StartLogin", &BGSound::StartLogin},
    {"EndLogin", &BGSound::EndLogin},
    {"LoadingScene", &BGSound::LoadingScene},
    {"SkippPanel", &BGSound::SkippPanel},
    {"Playskipp", &BGSound::Playskipp},
    {"CancelSkipPanel", &BGSound::CancelSkipPanel},
    {"BGPlay", &BGSound::BGPlay},
    {"BGStop", &BGSound::BGStop},
    {"ButtonClick", &BGSound::ButtonClick},
};

BGSound::BGSound() {
    bindOperations(operations);
}

void BGSound::onCreate() {
    BGPlay();
    if (isSingleInstance(*this)) {
        world().keepAcrossLoads(object());
    } else {
        // CheckLogin below still runs on a duplicate, so remove must leave the object usable until
        // this method returns.
        world().remove(object());
    }
    CheckLogin();
}

void BGSound::onFirstActive() {
    SceneLoadComplete = false;
    BGPlay();
}

bool BGSound::accountStored() const {
    const auto* prefs = world().findService<engine::Preferences>();
    // The game:: is needed: without it the name finds this member function, which takes no
    // argument, and the call does not compile.
    return prefs != nullptr && game::accountStored(*prefs);
}

void BGSound::show(const engine::ObjectHandle& panel, bool shown) {
    if (engine::GameObject* p = panel.get()) {
        p->setActive(shown);
    }
}

void BGSound::CheckLogin() {
    const bool stored = accountStored();
    show(fbPanel, !stored);
    show(playPanel, stored);
    // With an account stored the loading panel stays up beside the play panel until the login
    // that the social SDK restores ends.
    show(LoadingPanel, stored);
}

void BGSound::StartLogin() {
    show(playPanel, false);
    if (engine::GameObject* panel = fbPanel.get()) {
        // Only the first child is tried, even when its handle is empty. Just its canvas is
        // switched off; the panel itself stays active until a later step such as EndLogin hides
        // it.
        for (const engine::ObjectHandle& child : panel->children()) {
            if (engine::GameObject* first = child.get()) {
                if (auto* canvas = first->getComponent<engine::Canvas>()) {
                    canvas->setEnabled(false);
                }
            }
            break;
        }
    }
    show(LoadingPanel, true);
}

void BGSound::EndLogin() {
    show(fbPanel, false);
    show(LoadingPanel, false);
    show(playPanel, true);
}

void BGSound::LoadingScene() {
    show(LoadingPanel, true);
    show(fbPanel, false);
    show(playPanel, false);
    startTask(LoadSceneWait(sceneindex::game));
}

engine::Task BGSound::LoadSceneWait(int scene) {
    co_await waitForRunningLogin();
    // A login that ended meanwhile showed its panels; the game scene is being left for.
    show(fbPanel, false);
    show(playPanel, false);
    const auto load = world().loadSceneAsync(scene);
    while (!(load->done() && SceneLoadComplete)) {
        show(LoadingPanel, true);
        co_await engine::nextFrame();
    }
    // After the first trip no music selector signals again: the loading panel goes with the wait.
    show(LoadingPanel, false);
}

// The board sends its coins and level when it starts: a login still asking the service would first
// have to say whether the service holds more than this device, or an older board would overwrite
// newer progress made elsewhere. The connect timeout bounds the wait for a service that does not answer.
engine::Task BGSound::waitForRunningLogin() {
    const engine::Ref<FBLoginScript> login = world().find<FBLoginScript>();
    if (login.get() == nullptr || !login->loginRunning()) {
        co_return;
    }
    base::Log::write("start: the login is still asking the game service; the game scene waits for it");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(
                              world().service<engine::Settings>().number(setting::ConnectTimeoutSeconds));
    co_await engine::waitForWork([login, deadline] {
        const FBLoginScript* running = login.get();
        return running == nullptr || !running->loginRunning() || std::chrono::steady_clock::now() > deadline;
    });
}

void BGSound::SkippPanel() {
    show(skippPanel, true);
}

void BGSound::Playskipp() {
    LoadingScene();
}

void BGSound::CancelSkipPanel() {
    show(skippPanel, false);
}

void BGSound::BGPlay() {
    if (engine::AudioSource* music = backgroundmusic.get()) {
        music->play();
    }
}

void BGSound::BGStop() {
    if (engine::AudioSource* music = backgroundmusic.get(); music != nullptr && music->playing()) {
        music->stop();
    }
}

void BGSound::ButtonClick() {
    if (engine::AudioSource* click = ButtonClicks.get()) {
        click->play();
    }
}

} // namespace game
