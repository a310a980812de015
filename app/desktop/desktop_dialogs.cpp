/*
 * Builds two small windows over the game, one asking for a display name and one confirming a
 * copied invitation. Both are made the same way: a kept root canvas, a box on a dimmed screen, and
 * flat buttons whose listeners close the window and then pass on the result. The listeners capture
 * the world and a handle to the root rather than the dialog object, so they work after `ask` or
 * `share` has returned. Sharing also brackets the window with a focus change, false when it starts
 * and true when it ends.
 */
#include "app/desktop/desktop_dialogs.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/frontend/clipboard.h"
#include "engine/ui/presentation.h"
#include "game/scenes/ui_parts.h"

#include <memory>

namespace app {
namespace {

// Above every canvas of the scenes.
constexpr int dialogCanvasOrder = 100;
constexpr engine::Color shade{0, 0, 0, 0.55f};
constexpr engine::Color paper{0.97f, 0.97f, 0.98f, 1};
constexpr engine::Color providerBlue{0.23f, 0.35f, 0.6f, 1};
constexpr engine::Color white{1, 1, 1, 1};
constexpr engine::Color darkText{0.15f, 0.15f, 0.2f, 1};
constexpr std::size_t nameLimit = 40;

// Adds a plain coloured image to `element`. The image is returned for further changes, though the
// callers here ignore it.
engine::Image& colour(engine::GameObject& element, engine::Color c) {
    engine::Image& image = element.addComponent<engine::Image>();
    image.color = c;
    return image;
}

/// A dimmed screen with a white box of `height` and a blue title bar; returns the box.
engine::GameObject& dialogBox(engine::World& world, engine::GameObject& root, const std::string& title,
                              float height) {
    colour(game::ui::filling(world, "Shade", root), shade);
    // The box hangs on the middle of the screen. Its width is fixed at 460, so the title bar below
    // repeats that number and both must change together.
    engine::GameObject& box = game::ui::element(world, "Box", root, {0.5f, 0.5f}, {0, 0}, {460, height});
    colour(box, paper);
    engine::GameObject& bar = game::ui::element(world, "TitleBar", box, {0.5f, 1}, {0, -32}, {460, 64});
    colour(bar, providerBlue);
    game::ui::text(bar, title, 28, white, true);
    return box;
}

engine::GameObject& flatButton(engine::World& world, engine::GameObject& parent, const std::string& name,
                               engine::Vec2 anchor, const std::string& label, engine::Color fill,
                               engine::Color ink, std::function<void()> onClick) {
    engine::GameObject& button = game::ui::element(world, name, parent, anchor, {0, 46}, {180, 60});
    colour(button, fill);
    button.addComponent<engine::Button>().addListener(std::move(onClick));
    game::ui::text(game::ui::filling(world, "Label", button), label, 26, ink, true);
    return button;
}

/// A root canvas that survives scene loads until `close` removes it.
engine::GameObject& dialogRoot(engine::World& world, const std::string& name) {
    engine::GameObject& root = game::ui::canvasRoot(world, name, dialogCanvasOrder);
    world.keepAcrossLoads(root);
    return root;
}

// Goes through the handle, so a root that is already gone is a no-op and a second call does no
// harm.
void close(engine::World& world, const engine::ObjectHandle& root) {
    if (engine::GameObject* open = root.get()) {
        world.remove(*open);
    }
}

} // namespace

// Returns at once; `answer` is called later from a button, with the typed name or with nothing
// after Cancel.
void LoginDialog::ask(std::function<void(std::optional<std::string> name)> answer) {
    engine::World& world = m_world;
    engine::GameObject& root = dialogRoot(world, "SocialLoginDialog");
    engine::GameObject& box = dialogBox(world, root, "Log in", 330);
    game::ui::text(game::ui::element(world, "Prompt", box, {0.5f, 1}, {0, -110}, {400, 40}),
                   "Your display name", 24, darkText);
    engine::GameObject& field = game::ui::element(world, "DisplayName", box, {0.5f, 1}, {0, -165}, {400, 60});
    engine::TextInput& input = field.addComponent<engine::TextInput>();
    input.placeholder = "e.g. Blue Fox";
    input.characterLimit = nameLimit;

    // Both buttons share one answer, given once; a name of only spaces counts as none typed.
    auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
    // The listeners run in later frames, when the window may have gone, so they hold a handle and
    // a `Ref` that are checked on use instead of plain references.
    const engine::ObjectHandle rootHandle = root.handle();
    const engine::Ref<engine::TextInput> typed = field.ref<engine::TextInput>();
    game::ui::wayOut(flatButton(world, box, "Cancel", {0.27f, 0}, "Cancel", {0.88f, 0.88f, 0.9f, 1}, darkText,
                                [&world, pending, rootHandle] {
                                    close(world, rootHandle);
                                    // The shared function is emptied before it is called, so a
                                    // second press, or one made from inside the answer, finds
                                    // nothing to give. The window is closed first, which lets the
                                    // answer open another one.
                                    if (auto give = std::exchange(*pending, {})) {
                                        give(std::nullopt);
                                    }
                                }));
    flatButton(world, box, "LogIn", {0.73f, 0}, "Log in", providerBlue, white,
               [&world, pending, rootHandle, typed] {
                   const engine::TextInput* name = typed.get();
                   // An unusable name leaves the window open with the answer still pending. A name
                   // such as " Bo " passes and is handed on with its spaces.
                   if (name == nullptr || name->text.find_first_not_of(' ') == std::string::npos) {
                       return;
                   }
                   // Copied before `close`, because the text belongs to the input that goes away
                   // with the window.
                   const std::string chosen = name->text;
                   close(world, rootHandle);
                   if (auto give = std::exchange(*pending, {})) {
                       give(chosen);
                   }
               });
}

namespace {

/// Says on screen where the invitation went; the game has the focus back once it is closed.
void confirmCopy(engine::World& world, const std::string& title, const std::string& text, bool copied) {
    engine::GameObject& root = dialogRoot(world, "ShareConfirmation");
    engine::GameObject& box = dialogBox(world, root, title, 300);
    game::ui::text(game::ui::element(world, "Message", box, {0.5f, 1}, {0, -150}, {410, 150}),
                   copied ? "The invitation is copied to the clipboard.\nPaste it into a message to a friend."
                          : "The clipboard is not available here.\nThe invitation is in the game's log.",
                   24, darkText);
    // Without a clipboard the log is where the player can still find the text, as the message on
    // screen says.
    if (!copied) {
        base::Log::write("share: " + text);
    }
    const engine::ObjectHandle rootHandle = root.handle();
    game::ui::wayOut(flatButton(world, box, "OK", {0.5f, 0}, "OK", providerBlue, white, [&world, rootHandle] {
        close(world, rootHandle);
        world.notifyFocus(true);
    }));
}

} // namespace

// Takes the focus away before anything is shown. Each way out has to give it back once: here for
// the browser's sheet, or in the OK button of `confirmCopy`.
void ClipboardShareSheet::share(const platform::ShareContent& content) {
    engine::World& world = m_world;
    world.notifyFocus(false);
#ifdef __EMSCRIPTEN__
    // The world lives as long as the page, so the answer may come whenever the browser gives it.
    platform::shareFromPage(
        content, [&world, title = content.chooserTitle, text = content.text](platform::PageShare how) {
            // The browser's own sheet needs no confirmation, so the focus returns right here. Any
            // other result shows the window, and its text depends on whether the clipboard took
            // the invitation.
            if (how == platform::PageShare::sheet) {
                world.notifyFocus(true);
            } else {
                confirmCopy(world, title, text, how == platform::PageShare::clipboard);
            }
        });
#else
    confirmCopy(world, content.chooserTitle, content.text, engine::frontend::copyToClipboard(content.text));
#endif
}

} // namespace app
