#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/ui/presentation.h"

#include <vector>

namespace game {

/// The game scene's short sound effects and the ripple shown where a cat is made. The lists are
/// filled by the scene; callers pass an index inside the list they address.
class SoundManager : public engine::Component {
public:
    static constexpr double rippleSeconds = 2.0;

    SoundManager();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<SoundManager> operations;
    std::string_view typeName() const override { return "SoundManager"; }

    /// 0 an ordinary merge; 1 a new highest level, or a reward or gift cat made.
    std::vector<engine::Ref<engine::AudioSource>> MatchNoise;
    std::vector<engine::Ref<engine::AudioSource>> ButtonSounds;
    std::vector<engine::Ref<engine::AudioSource>> DeleteSounds;
    /// 0 a dialog opened, closed or failed; 1 an order placed.
    std::vector<engine::Ref<engine::AudioSource>> DialogBoxSounds;
    engine::Ref<engine::ParticleEffect> rippleAffect;

    void playMatchCatSound(int sound);
    /// Control: one of `ButtonSounds`, picked at random.
    void playButtonSound();
    void PlayDeleteSound();
    void playDialogBoxSound(int num);
    /// Moves the ripple to `parent` and plays it; it stops 2 s after this call.
    void PlayRippleAffect(engine::GameObject& parent);

private:
    void play(const std::vector<engine::Ref<engine::AudioSource>>& list, int index, const char* listName);
    engine::Task Affecttime();
};

} // namespace game
