/*
 * Interface objects are built here in layers: canvasRoot, element and filling create an object
 * with its rectangle, text and image put something to draw on it, and the panel, button, strip and
 * spinner builders combine these. The world creates every object, and the callers get references
 * or handles to go on configuring. A canvas root comes first, since the other builders need a
 * parent. The two sound builders attach a source to a plain child object without a rectangle.
 */
#include "game/scenes/ui_parts.h"

#include "game/presentation/asset_ids.h"
#include "game/presentation/image_animation.h"

namespace game::ui {

engine::GameObject& canvasRoot(engine::World& world, std::string name, int sortingOrder) {
    engine::GameObject& root = world.createObject(std::move(name));
    root.addComponent<engine::Canvas>().sortingOrder = sortingOrder;
    root.addComponent<engine::RectTransform>().stretch = true;
    return root;
}

// In a 540 × 960 parent, anchor {0.5, 0.5} with offset {0, 100} puts the centre at (270, 580).
engine::GameObject& element(engine::World& world, std::string name, engine::GameObject& parent,
                            engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size) {
    engine::GameObject& e = world.createObject(std::move(name), &parent);
    auto& rect = e.addComponent<engine::RectTransform>();
    rect.anchor = anchor;
    rect.offset = offset;
    rect.size = size;
    return e;
}

engine::GameObject& filling(engine::World& world, std::string name, engine::GameObject& parent) {
    engine::GameObject& e = world.createObject(std::move(name), &parent);
    e.addComponent<engine::RectTransform>().stretch = true;
    return e;
}

engine::Text& text(engine::GameObject& element, std::string content, float fontSize, engine::Color color,
                   bool bold) {
    auto& t = element.addComponent<engine::Text>();
    t.text = std::move(content);
    t.fontSize = fontSize;
    t.color = color;
    t.bold = bold;
    return t;
}

// The returned component lets a caller tint the picture afterwards, as the wooden buttons do. Pass
// false for decoration that must not take presses meant for what lies beneath.
engine::Image& image(engine::GameObject& element, std::string sprite, bool blocksPointer) {
    auto& i = element.addComponent<engine::Image>();
    i.sprite = engine::Sprite::named(std::move(sprite));
    i.blocksPointer = blocksPointer;
    return i;
}

// The offset is fixed at zero, so the panel's centre lies exactly on the anchor point.
engine::GameObject& woodPanel(engine::World& world, std::string name, engine::GameObject& parent,
                              engine::Vec2 anchor, engine::Vec2 size) {
    engine::GameObject& panel = element(world, std::move(name), parent, anchor, {0, 0}, size);
    image(panel, asset::woodPanelSprite);
    panel.addComponent<engine::Animator>();
    return panel;
}

engine::GameObject& woodButton(engine::World& world, std::string name, engine::GameObject& parent,
                               engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size, std::string label,
                               std::function<void()> onClick, float fontSize) {
    engine::GameObject& button = element(world, std::move(name), parent, anchor, offset, size);
    image(button, asset::woodButtonSprite).color = buttonWood;
    // The button keeps the callback, so whatever it captures must stay valid for as long as the
    // button can be clicked.
    button.addComponent<engine::Button>().addListener(std::move(onClick));
    // The caption is inset by 12 units at each side and 8 at top and bottom, and sits slightly
    // above the middle: a 200 × 60 button gets a 176 × 44 caption centred 2.4 units high.
    engine::GameObject& caption =
        element(world, "Label", button, {0.5f, 0.54f}, {0, 0}, {size.x - 24, size.y - 16});
    text(caption, std::move(label), fontSize, cream, true);
    return button;
}

engine::GameObject& wayOut(engine::GameObject& button) {
    // The object must already carry a Button, as one from woodButton does; the lookup's result is
    // used without a null check.
    button.getComponent<engine::Button>()->cancels = true;
    return button;
}

engine::GameObject& signStrip(engine::World& world, std::string name, engine::GameObject& parent,
                              engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size, std::string label,
                              float fontSize) {
    engine::GameObject& strip = element(world, std::move(name), parent, anchor, offset, size);
    image(filling(world, "Backing", strip), asset::woodButtonSprite, false).color = buttonWood;
    text(filling(world, "Text", strip), std::move(label), fontSize, cream, true);
    // Only the children are switched off. The strip itself stays active, so a component added to
    // it can run and show them again. A child added after this call is not hidden by it.
    for (const engine::ObjectHandle& child : strip.children()) {
        child.get()->setActive(false);
    }
    return strip;
}

engine::Ref<engine::AudioSource> audio(engine::World& world, engine::GameObject& parent, std::string name,
                                       std::string clip) {
    engine::GameObject& holder = world.createObject(std::move(name), &parent);
    holder.addComponent<engine::AudioSource>().clip = std::move(clip);
    return holder.ref<engine::AudioSource>();
}

engine::Ref<engine::AudioSource> music(engine::World& world, engine::GameObject& parent, std::string name,
                                       std::string clip) {
    // Starts as an ordinary effect source; the settings below are what make it a music track.
    engine::Ref<engine::AudioSource> source = audio(world, parent, std::move(name), std::move(clip));
    source->loop = true;
    source->volume = 0.6f;
    source->music = true;
    return source;
}

engine::GameObject& spinner(engine::World& world, engine::GameObject& parent, engine::Vec2 anchor,
                            engine::Vec2 offset, float size) {
    engine::GameObject& holder = element(world, "Spinner", parent, anchor, offset, {size, size});
    // Frame 0 is set at once, so the image has a picture before the animation first changes it.
    engine::Image& picture = image(holder, asset::spinnerSprite(0), false);
    auto& animation = holder.addComponent<ImageAnimation>();
    for (int frame = 0; frame < asset::spinnerFrames; ++frame) {
        animation.sprite.push_back(engine::Sprite::named(asset::spinnerSprite(frame)));
    }
    // The picture was obtained before the animation was added to the same object, so this pointer
    // relies on components keeping their address when another is added.
    animation.image = engine::Ref<engine::Image>(holder.handle(), &picture);
    return holder;
}

} // namespace game::ui
