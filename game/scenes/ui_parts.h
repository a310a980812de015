#pragma once

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"

#include <functional>
#include <string>

// Building blocks of the scenes' interface: positioned elements, texts, wooden panels and buttons.
// Positions are canvas units (540 × 960, origin bottom left, y up): centre = parent's corner +
// anchor × parent size + offset.
namespace game::ui {

inline constexpr engine::Color ink{0.30f, 0.17f, 0.07f, 1};
inline constexpr engine::Color cream{1.0f, 0.96f, 0.86f, 1};
/// Buttons are a darker wood than panels, so they stand out and their light labels read well.
inline constexpr engine::Color buttonWood{0.78f, 0.6f, 0.45f, 1};

/// A root object with a canvas drawn in `sortingOrder`, filling the screen.
engine::GameObject& canvasRoot(engine::World& world, std::string name, int sortingOrder);
engine::GameObject& element(engine::World& world, std::string name, engine::GameObject& parent,
                            engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size);
/// An element that fills its parent.
engine::GameObject& filling(engine::World& world, std::string name, engine::GameObject& parent);
engine::Text& text(engine::GameObject& element, std::string content, float fontSize,
                   engine::Color color = ink, bool bold = false);
engine::Image& image(engine::GameObject& element, std::string sprite, bool blocksPointer = true);
/// A wooden panel that opens with its animator when shown.
engine::GameObject& woodPanel(engine::World& world, std::string name, engine::GameObject& parent,
                              engine::Vec2 anchor, engine::Vec2 size);
/// A wooden button with a label; `onClick` runs on each click.
engine::GameObject& woodButton(engine::World& world, std::string name, engine::GameObject& parent,
                               engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size, std::string label,
                               std::function<void()> onClick, float fontSize = 30);
/// Makes `button` the way out of its panel (Cancel, Close, OK): the back key clicks the topmost
/// one drawn.
engine::GameObject& wayOut(engine::GameObject& button);
/// A slim wooden strip with a light label that takes no press, hidden: the sign component added to
/// it (game/presentation/state_sign.h) shows it while its state holds.
engine::GameObject& signStrip(engine::World& world, std::string name, engine::GameObject& parent,
                              engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size, std::string label,
                              float fontSize = 17);
/// A sound effect: plays once at full volume.
engine::Ref<engine::AudioSource> audio(engine::World& world, engine::GameObject& parent, std::string name,
                                       std::string clip);
/// A music track: loops, below the effects so clicks and merges stay clear over it, and follows the
/// player's music volume.
engine::Ref<engine::AudioSource> music(engine::World& world, engine::GameObject& parent, std::string name,
                                       std::string clip);
/// A turning spinner (the 30 spinner frames on an image) that does not block the pointer.
engine::GameObject& spinner(engine::World& world, engine::GameObject& parent, engine::Vec2 anchor,
                            engine::Vec2 offset, float size);

} // namespace game::ui
