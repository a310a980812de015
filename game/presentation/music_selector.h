#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

#include <vector>

namespace game {

class BGSound;

/// The game scene's music selector, a kept single instance (game/state/single_instance.h): switches
/// the music to a chosen track, opens and closes the music panel, and gives the start scene's load
/// wait its completion signal when it first becomes active (once per process).
class SoundInventory : public engine::Component {
public:
    SoundInventory();
    std::string_view typeName() const override { return "SoundInventory"; }

    /// The selectable music tracks (set by the scene).
    std::vector<engine::Ref<engine::AudioSource>> BgSounds;
    /// The music panel, may be absent.
    engine::ObjectHandle soundPanel;
    /// The start-scene component, found when this one first becomes active.
    engine::Ref<game::BGSound> BGSound;

    /// Control: the click, the start music and every playing track stop, track `sound` plays.
    void playBgSound(int sound);
    /// Control.
    void ONSoundPanel();
    /// Control.
    void DisableSoundPanel();
    /// Control: the click sound.
    void Click();

protected:
    void onCreate() override;
    void onFirstActive() override;

private:
    void showPanel(bool shown);
};

} // namespace game
