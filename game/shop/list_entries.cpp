/*
 * Helpers for filling list entries, built so that lookups and setters chain without checks: child
 * gives nullptr for a missing element, and each setter ignores nullptr or an element lacking the
 * widget it needs.
 */
#include "game/shop/list_entries.h"

#include "base/log.h"

namespace game::list {

engine::GameObject* child(const engine::GameObject* parent, std::size_t index) {
    if (parent == nullptr || index >= parent->children().size()) {
        return nullptr;
    }
    return parent->children()[index].get();
}

engine::GameObject& appendEntry(engine::Component& list, const engine::Template& entry) {
    engine::GameObject& copy = list.world().instantiate(entry, list.object().position(), &list.object());
    copy.setActive(true);
    return copy;
}

// Removal waits for the end of the frame, so until then child 0 is still the template and the
// first drawn entry is child 1.
void removeTemplateEntry(engine::Component& list) {
    if (engine::GameObject* templateEntry = child(&list.object(), 0)) {
        list.world().remove(*templateEntry);
    }
}

void setText(engine::GameObject* element, const std::optional<std::string>& text) {
    if (auto* widget = element != nullptr ? element->getComponent<engine::Text>() : nullptr) {
        // An absent text clears the widget instead of leaving the template's own text in the copy.
        widget->text = text.value_or("");
    }
}

void setImage(engine::GameObject* element, const engine::Sprite& picture) {
    if (auto* widget = element != nullptr ? element->getComponent<engine::Image>() : nullptr) {
        widget->sprite = picture;
    }
}

void setActive(engine::GameObject* element, bool active) {
    if (element != nullptr) {
        element->setActive(active);
    }
}

void setInteractable(engine::GameObject* element, bool interactable) {
    if (auto* button = element != nullptr ? element->getComponent<engine::Button>() : nullptr) {
        button->interactable = interactable;
    }
}

engine::Sprite pictureOr(const base::Result<engine::Sprite>& picture, const engine::Sprite& fallback,
                         std::string_view what) {
    // The error is only logged, so one undecodable picture costs its entry the icon and nothing
    // else.
    if (!picture) {
        base::Log::write(std::string(what) + ": " + picture.error().message + "; the default icon is shown");
        return fallback;
    }
    return *picture;
}

} // namespace game::list
