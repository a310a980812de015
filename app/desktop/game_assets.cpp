/*
 * Connects the front end to the game's generated pictures and sounds, and tells it which animator
 * states and bools stand for which panel or cat movement. Both functions only fill in a structure;
 * the lookups by id happen later, when the front end calls the stored functions.
 */
#include "app/desktop/game_assets.h"

#include "app/assets/art.h"
#include "app/assets/prop_art.h"
#include "app/assets/sound.h"
#include "base/canvas.h"
#include "game/state/animator_states.h"

namespace app {

engine::frontend::AssetSource gameAssets() {
    engine::frontend::AssetSource source;
    source.sprite = [](std::string_view id) -> std::optional<engine::frontend::SpriteArt> {
        std::optional<base::Texture> picture = assets::makeSprite(id);
        // An id without a picture ends here, before its metrics are asked for.
        if (!picture) {
            return std::nullopt;
        }
        const assets::SpriteMetrics metrics = assets::spriteMetrics(id);
        return engine::frontend::SpriteArt{std::move(*picture),
                                           {metrics.worldWidth, metrics.worldHeight},
                                           {metrics.pivotX, metrics.pivotY},
                                           assets::sliceBorder(id)};
    };
    source.clip = [](std::string_view id) { return assets::makeClip(id); };
    return source;
}

engine::frontend::FrontendOptions gameFrontendOptions() {
    namespace anim = game::anim;
    engine::frontend::FrontendOptions options;
    // Each cue pairs an animator state with a bool, so renaming either in `animator_states.h`
    // carries over here through the constants.
    options.animationCues = {.shrinkOut = {anim::waitPanelClosingState, anim::confirmPanelCancelBool},
                             .slideOut = {anim::referralPanelCancelState, anim::shopPanelCancelBool},
                             .slideIn = {anim::referralPanelStartState, anim::panelOpenBool},
                             .hop = {anim::catIdleState, ""}};
    const base::paint::Color edge = base::paint::rgb(assets::backgroundEdgeRgb);
    // Alpha is fixed at 1, which keeps the bars opaque.
    options.letterbox = {edge.r, edge.g, edge.b, 1};
    return options;
}

} // namespace app
