/*
 * Plays one-shot sounds from lists held as members and shows a ripple at a given object. Each
 * sound method only picks a list and an index; play does the checking, so a bad index costs a
 * warning and silence. The ripple runs apart from the sounds: PlayRippleAffect starts it and the
 * Affecttime task stops it later.
 */
#include "game/board/sound_effects.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace game {

const engine::Operations<SoundManager> SoundManager::operations{
    {"playButtonSound", &SoundManager::playButtonSound},
};

SoundManager::SoundManager() {
    bindOperations(operations);
}

void SoundManager::play(const std::vector<engine::Ref<engine::AudioSource>>& list, int index,
                        const char* listName) {
    // The bounds come first because || stops at the first true test: with 2 entries, index 2 never
    // reaches the element read.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size() ||
        !list[static_cast<std::size_t>(index)]) {
        base::Log::write(std::string("sound: ") + listName + " has no entry " + std::to_string(index),
                         base::Severity::warning);
        return;
    }
    list[static_cast<std::size_t>(index)]->play();
}

void SoundManager::playMatchCatSound(int sound) {
    play(MatchNoise, sound, "MatchNoise");
}

void SoundManager::playButtonSound() {
    play(ButtonSounds, world().random().range(0, static_cast<int>(ButtonSounds.size())), "ButtonSounds");
}

void SoundManager::PlayDeleteSound() {
    play(DeleteSounds, 0, "DeleteSounds");
}

void SoundManager::playDialogBoxSound(int num) {
    play(DialogBoxSounds, num, "DialogBoxSounds");
}

void SoundManager::PlayRippleAffect(engine::GameObject& parent) {
    engine::ParticleEffect* ripple = rippleAffect.get();
    if (ripple == nullptr) {
        return;
    }
    ripple->object().setPosition(parent.position());
    ripple->play();
    startTask(Affecttime());
}

engine::Task SoundManager::Affecttime() {
    co_await engine::waitSeconds(rippleSeconds);
    // Resolved again after the wait, since the effect may be gone by then.
    if (engine::ParticleEffect* ripple = rippleAffect.get()) {
        ripple->stop();
    }
}

} // namespace game
