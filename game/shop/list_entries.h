#pragma once

#include "base/result.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How the three lists of the shop draw: the list component's object holds a template entry at
// child 0 (made in the scene from `entry`, and hidden), every drawn entry is a copy of that recipe
// appended as the last child, and the template entry goes once the list is drawn.
namespace game::list {

/// Child `index` of `parent`, or nullptr.
engine::GameObject* child(const engine::GameObject* parent, std::size_t index);

/// A new entry from the template recipe, appended as the last child of the list's object, active.
engine::GameObject& appendEntry(engine::Component& list, const engine::Template& entry);

/// Removes the template entry (child 0) at the end of the frame.
void removeTemplateEntry(engine::Component& list);

void setText(engine::GameObject* element, const std::optional<std::string>& text);
void setImage(engine::GameObject* element, const engine::Sprite& picture);
void setActive(engine::GameObject* element, bool active);
void setInteractable(engine::GameObject* element, bool interactable);

/// The picture of a list entry as pictureFromBase64 gave it, or `fallback` (logged with `what`) when
/// the text was not Base64 or not a picture, so drawing goes on with the next record.
engine::Sprite pictureOr(const base::Result<engine::Sprite>& picture, const engine::Sprite& fallback,
                         std::string_view what);

} // namespace game::list
