#include "game/presentation/music_selector.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/account/login_gate.h"
#include "game/state/single_instance.h"

#include <charconv>

namespace game {

SoundInventory::SoundInventory() {
    registerOperation("playBgSound", [this](std::string_view argument) {
        int track = 0;
        const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), track);
        if (error != std::errc() || end != argument.data() + argument.size()) {
            base::Log::write("music: playBgSound needs a track number, not '" + std::string(argument) + "'",
                             base::Severity::warning);
            return;
        }
        playBgSound(track);
    });
    registerOperation("ONSoundPanel", [this](std::string_view) { ONSoundPanel(); });
    registerOperation("DisableSoundPanel", [this](std::string_view) { DisableSoundPanel(); });
    registerOperation("Click", [this](std::string_view) { Click(); });
}

void SoundInventory::onCreate() {
    if (!isSingleInstance(*this)) {
        world().remove(object());
        return;
    }
    world().keepAcrossLoads(object());
}

void SoundInventory::onFirstActive() {
    BGSound = world().find<game::BGSound>();
    game::BGSound* start = BGSound.get();
    if (start == nullptr) {
        return; // a game scene started on its own (tests, tools): nobody waits for the signal
    }
    start->SceneLoadComplete = true;
    if (engine::GameObject* panel = start->LoadingPanel.get()) {
        panel->setActive(false);
    }
}

void SoundInventory::playBgSound(int sound) {
    if (game::BGSound* start = BGSound.get()) {
        start->ButtonClick();
        start->BGStop();
    }
    for (const auto& track : BgSounds) {
        if (engine::AudioSource* source = track.get(); source != nullptr && source->playing()) {
            source->stop();
        }
    }
    if (sound < 0 || static_cast<std::size_t>(sound) >= BgSounds.size() ||
        !BgSounds[static_cast<std::size_t>(sound)]) {
        base::Log::write("music: there is no track " + std::to_string(sound), base::Severity::warning);
        return;
    }
    BgSounds[static_cast<std::size_t>(sound)]->play();
}

void SoundInventory::showPanel(bool shown) {
    if (engine::GameObject* panel = soundPanel.get()) {
        panel->setActive(shown);
    }
}

void SoundInventory::ONSoundPanel() {
    showPanel(true);
}

void SoundInventory::DisableSoundPanel() {
    showPanel(false);
}

void SoundInventory::Click() {
    if (game::BGSound* start = BGSound.get()) {
        start->ButtonClick();
    }
}

} // namespace game
