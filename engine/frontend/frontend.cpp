/*
 * Runs a game world's screen, input and sound on top of SDL, in a window or into a picture in
 * memory. A private struct holds the state, and the public class works through it. In a frame the
 * driver pumps events, draws, may read the picture back, then presents. Events become pointer, key
 * or text steps, with their positions shifted into the same letterbox rectangle that drawing uses.
 * The sound mix, rising texts and key cursor live here and are lent to the world until
 * destruction.
 */
#include "engine/frontend/frontend.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/frontend/animation_pose.h"
#include "engine/frontend/audio_player.h"
#include "engine/frontend/controller_keys.h"
#include "engine/frontend/feedback.h"
#include "engine/frontend/key_cursor.h"
#include "engine/frontend/pointer_router.h"
#include "engine/frontend/scene_drawer.h"
#include "engine/frontend/text_cache.h"
#include "engine/frontend/texture_cache.h"
#include "engine/frontend/ui_layout.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>

namespace engine::frontend {
namespace {

constexpr float canvasAspect = Canvas::referenceWidth / Canvas::referenceHeight;
// The smallest window has the canvas shape too: 180 / 320 = 0.5625, the same as 540 / 960.
constexpr int minimumWindowWidth = 180;
constexpr int minimumWindowHeight = 320;

/// Removes the last UTF-8 character of a text (what Backspace does).
void dropLastCharacter(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        // UTF-8 continuation bytes look like 10xxxxxx, so the loop goes on until it has removed a
        // lead byte or an ASCII one. For "é" (C3 A9) it removes A9, goes on, removes C3 and stops.
        if ((byte & 0xC0) != 0x80) {
            break;
        }
    }
}

} // namespace

// All state of the front end. It must stay at one address, because the pointer router's callback
// captures `this` and the world holds pointers to `mix`, `rising` and `keys`.
struct Frontend::Impl {
    World& world;
    // Must stay declared before `animations`, whose initialiser reads the cues from here after the
    // constructor argument was moved away.
    FrontendOptions options;
    // Null in offscreen mode, which is how the methods below tell the two modes apart; `surface`
    // is set only offscreen.
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Cursor* handCursor = nullptr;
    SDL_Cursor* arrowCursor = nullptr;
    // This flag and `controllersStarted` record which SDL subsystems really started, so that the
    // destructor quits just those.
    bool videoStarted = false;
    bool controllersStarted = false;
    std::vector<SDL_GameController*> controllers;
    StickArrows stick;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<TextCache> texts;
    std::unique_ptr<SceneDrawer> drawer;
    std::unique_ptr<AudioPlayer> audio;
    AnimationTracker animations;
    FeedbackTracker feedback;
    SoundMix mix;
    RisingTexts rising;
    bool focused = true;
    bool minimised = false;
    bool fullscreen = false;
    WindowPlacement windowed; ///< the window's place when last seen windowed
    double clock = 0;
    // The letterbox rectangle in drawable pixels. updateViewport sets it; drawing, reading back
    // and pointer mapping all use it, so they agree on where the game's area is.
    ScreenRect view;
    PointerRouter pointer;
    KeyCursor keys;
    bool caretVisible = true;
    // The finger that drives the pointer; its value counts only while `fingerDown` is true.
    SDL_FingerID finger = 0;
    bool fingerDown = false;

    // The callback lays out the UI through `drawer`, which is null until Frontend::create fills
    // it, so no pointer or key step may run before that.
    Impl(World& w, FrontendOptions o)
        : world(w), options(std::move(o)), animations(options.animationCues),
          pointer(w, [this] { return currentUi(); }) {}
    // Takes the services back first, because the world lives on and would keep pointers into this
    // object. Then it releases users before what they use: drawer, text and picture caches,
    // renderer, window or surface, and the video subsystem last. It also runs when
    // Frontend::create fails halfway, hence the checks on each handle and flag.
    ~Impl() {
        world.provide<SoundMix>(nullptr);
        world.provide<RisingTexts>(nullptr);
        world.provide<KeyCursor>(nullptr);
        for (SDL_GameController* controller : controllers) {
            SDL_GameControllerClose(controller);
        }
        if (controllersStarted) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        audio.reset();
        drawer.reset();
        texts.reset();
        textures.reset();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        for (SDL_Cursor* cursor : {handCursor, arrowCursor}) {
            if (cursor != nullptr) {
                SDL_FreeCursor(cursor);
            }
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        // Freed after the renderer, which draws straight into this surface when offscreen.
        if (surface != nullptr) {
            SDL_FreeSurface(surface);
        }
        if (window != nullptr) {
            SDL_StopTextInput();
        }
        if (videoStarted) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // Opens the display, window, renderer, cursors and controllers, in that order. On an error it
    // returns at once and leaves what it already made in the fields for the destructor to release.
    base::Result<void> openWindow() {
        // SDL reads this hint when a texture is created, so it has to be set before the caches
        // make any.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return base::Error{std::string("no display for the window: ") + SDL_GetError()};
        }
        videoStarted = true;
        // Without a display SDL falls back to drivers that show nothing; a window nobody can see is
        // an error unless those drivers were asked for by name.
        const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
            return base::Error{"no display for the window (DISPLAY and WAYLAND_DISPLAY are not usable)"};
        }
        const WindowPlacement wanted =
            options.placement.value_or(WindowPlacement{0, 0, options.width, options.height, false});
        // The minimum applies before the shrinking below, so on a very small display the size
        // asked for can still end up under it.
        int width = std::max(minimumWindowWidth, wanted.width);
        int height = std::max(minimumWindowHeight, wanted.height);
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && height > usable.h - 40) {
            // Keep the whole portrait window on a small display.
            const float k = static_cast<float>(usable.h - 40) / static_cast<float>(height);
            width = std::max(1, static_cast<int>(static_cast<float>(width) * k));
            height = std::max(1, static_cast<int>(static_cast<float>(height) * k));
        }
        int x = SDL_WINDOWPOS_CENTERED;
        int y = SDL_WINDOWPOS_CENTERED;
        if (options.placement) {
            // Tested with the size after shrinking, since that is the window that will really open
            // there.
            if (reachable({wanted.x, wanted.y, width, height, false}, displays())) {
                x = wanted.x;
                y = wanted.y;
            } else {
                base::Log::write("frontend: the window's last place (" + std::to_string(wanted.x) + ", " +
                                 std::to_string(wanted.y) + ") is on no display now; it opens centred");
            }
        }
        window = SDL_CreateWindow(options.title.c_str(), x, y, width, height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window == nullptr) {
            return base::Error{std::string("the window does not open: ") + SDL_GetError()};
        }
        SDL_SetWindowMinimumSize(window, minimumWindowWidth, minimumWindowHeight);
        // Fills `windowed` before any switch to fullscreen, so that there is a real place to
        // return to and to report.
        rememberWindowed();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr) {
            base::Log::write(std::string("frontend: no accelerated renderer, drawing in software: ") +
                             SDL_GetError());
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer == nullptr) {
            return base::Error{std::string("no renderer for the window: ") + SDL_GetError()};
        }
        // SDL can have text input on from the start; from here on followFocus turns it on for a
        // focused field only.
        SDL_StopTextInput();
        // Has to come after the renderer exists, because setFullscreen ends in updateViewport,
        // which asks the renderer for its size.
        if (options.placement && options.placement->fullscreen) {
            setFullscreen(true);
        }
        handCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        arrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        // Controllers are a convenience: without them the game plays on.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
            controllersStarted = true;
        } else {
            base::Log::write(std::string("frontend: no game controllers: ") + SDL_GetError());
        }
        return {};
    }

    /// A controller plugged in (also each one there at start): SDL reports it by device index.
    void openController(int deviceIndex) {
        if (!SDL_IsGameController(deviceIndex)) {
            return;
        }
        // SDL sends button and axis events only for opened controllers. The handle is kept so that
        // it can be closed on unplugging or at the end.
        if (SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex)) {
            controllers.push_back(controller);
            base::Log::write(std::string("frontend: game controller ") + SDL_GameControllerName(controller));
        }
    }

    // Removal events carry an instance id, not the device index that openController gets. For a
    // controller that was never opened SDL returns null, which is not in the list, so nothing
    // happens.
    void closeController(SDL_JoystickID instance) {
        SDL_GameController* gone = SDL_GameControllerFromInstanceID(instance);
        const auto at = std::find(controllers.begin(), controllers.end(), gone);
        if (at != controllers.end()) {
            SDL_GameControllerClose(*at);
            controllers.erase(at);
        }
    }

    // A display whose bounds cannot be read is left out, so a saved window place is judged by the
    // others alone.
    static std::vector<DisplayBounds> displays() {
        std::vector<DisplayBounds> out;
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0) {
                out.push_back({r.x, r.y, r.w, r.h});
            }
        }
        return out;
    }

    /// Notes the window's windowed place, unless it is fullscreen, minimised or maximised now.
    void rememberWindowed() {
        const Uint32 flags = SDL_GetWindowFlags(window);
        // In these states SDL would report the size of the enlarged or hidden window. Keeping the
        // earlier values lets leaving fullscreen and placement() give the normal window's place.
        if (fullscreen || (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) != 0) {
            return;
        }
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.width, &windowed.height);
    }

    // Does nothing offscreen or when the state is already the wanted one. The windowed place is
    // noted before the switch, while it can still be read, and a failed switch leaves `fullscreen`
    // as it was.
    void setFullscreen(bool on) {
        if (window == nullptr || on == fullscreen) {
            return;
        }
        rememberWindowed();
        if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            base::Log::write(std::string("frontend: fullscreen does not change: ") + SDL_GetError(),
                             base::Severity::warning);
            return;
        }
        // Set before the next events are handled, so that the size event caused by going
        // fullscreen does not overwrite the remembered windowed place.
        fullscreen = on;
        if (!on) {
            // Not every window system gives the old place back by itself.
            SDL_SetWindowSize(window, windowed.width, windowed.height);
            SDL_SetWindowPosition(window, windowed.x, windowed.y);
        }
        // Brings the letterbox in step at once instead of waiting for the size event or the next
        // frame.
        updateViewport();
    }

    void toggleMute() {
        mix.muted = !mix.muted;
        base::Log::write(mix.muted ? "sound: muted (M unmutes)" : "sound: unmuted");
    }

    /// Music holds while the window is in the background or minimised; game time runs on as before.
    void followWindowFocus(bool nowFocused, bool nowMinimised) {
        focused = nowFocused;
        minimised = nowMinimised;
        // There is no player offscreen or with sound turned off; the two flags are still kept up
        // to date, because each window event passes on the one it does not change.
        if (audio) {
            audio->setMusicPaused(!focused || minimised);
        }
    }

    void setIcon(const AssetSource& assets) {
        if (window == nullptr || options.iconSprite.empty() || !assets.sprite) {
            return;
        }
        const std::optional<SpriteArt> art = assets.sprite(options.iconSprite);
        if (!art) {
            return;
        }
        // The SDL surface below borrows these pixels without copying them, so this copy has to
        // outlive it. It is also writable, which the `void*` parameter needs and the const `art`
        // is not.
        base::Texture picture = art->picture;
        SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(picture.rgba.data(), picture.width, picture.height, 32,
                                               picture.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon != nullptr) {
            // SDL keeps its own copy of the icon, so the surface can be freed right after.
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }

    base::Result<void> openOffscreen() {
        surface =
            SDL_CreateRGBSurfaceWithFormat(0, options.width, options.height, 32, SDL_PIXELFORMAT_RGBA32);
        if (surface == nullptr) {
            return base::Error{std::string("no offscreen picture: ") + SDL_GetError()};
        }
        // The renderer writes into `surface`, so neither a window nor the video subsystem is
        // started in this mode.
        renderer = SDL_CreateSoftwareRenderer(surface);
        if (renderer == nullptr) {
            return base::Error{std::string("no software renderer: ") + SDL_GetError()};
        }
        return {};
    }

    // Fits the canvas shape into the renderer's output. The world learns only the size of the
    // area, at least 1 × 1 even when the output is empty; its offset stays in `view` and is taken
    // off again by toViewport and touch.
    void updateViewport() {
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        view = letterbox(w, h, canvasAspect);
        world.setViewport(std::max(1, static_cast<int>(view.w)), std::max(1, static_cast<int>(view.h)));
    }

    float density() const {
        if (window == nullptr) {
            return 1;
        }
        int points = 0;
        int pixelsW = 0;
        int pixelsH = 0;
        SDL_GetWindowSize(window, &points, nullptr);
        SDL_GetRendererOutputSize(renderer, &pixelsW, &pixelsH);
        // A window 540 points wide with 1080 pixels of output gives 2. A width of 0 falls back to
        // 1, which keeps the divisions in placeInputMethod valid.
        return points > 0 ? static_cast<float>(pixelsW) / static_cast<float>(points) : 1;
    }

    /// A window point as a point of the world viewport, in drawable pixels.
    Vec2 toViewport(float windowX, float windowY) const {
        // Scales first, then takes off the letterbox offset, as `view` is in pixels: at density 2
        // and view.x 100, window x 80 becomes 160 - 100 = 60. Points on the bars come out negative
        // or beyond the view's size.
        const float k = density();
        return {windowX * k - view.x, windowY * k - view.y};
    }

    InteractionState interaction() const {
        return {pointer.hovered(), pointer.pressed(), caretVisible, &keys};
    }

    // Lays the UI out afresh on each call, with the animations and the hover and press state of
    // this moment, so that hit tests follow the poses of the present state rather than a stored
    // layout.
    std::vector<UiNode> currentUi() {
        const InteractionState now = interaction();
        return layoutUi(world, {view.w, view.h}, [&](const GameObject& object) {
            return drawer->uiPose(object, animations, now, false);
        });
    }

    /// The window's text input follows the focus: typing reaches only a focused field.
    void followFocus() {
        if (window == nullptr) {
            return;
        }
        // Called after each press, played key and dropFocus, as these are the steps that can move
        // the focus.
        if (pointer.focusedInput() != nullptr) {
            SDL_StartTextInput();
            placeInputMethod();
        } else {
            SDL_StopTextInput();
        }
    }

    /// Puts the input method's candidate list under the focused field.
    void placeInputMethod() {
        const GameObject* focusedObject = nullptr;
        if (TextInput* input = pointer.focusedInput()) {
            focusedObject = &input->object();
        }
        for (const UiNode& node : currentUi()) {
            if (node.object == focusedObject) {
                // The reverse of toViewport, since SDL wants window points: at density 2 and
                // view.x 100, a field at x 60 goes to (60 + 100) / 2 = 80.
                const float k = density();
                SDL_Rect area{static_cast<int>((node.rect.x + view.x) / k),
                              static_cast<int>((node.rect.y + view.y) / k), static_cast<int>(node.rect.w / k),
                              static_cast<int>(node.rect.h / k)};
                SDL_SetTextInputRect(&area);
                return;
            }
        }
    }

    // The press comes before followFocus because it is what decides which field has the focus.
    void pointerDown(Vec2 point) {
        keys.hide();
        pointer.press(point);
        followFocus();
    }

    void pointerUp(Vec2 point) { pointer.release(point); }

    void pointerMove(Vec2 point) {
        const ObjectHandle before = pointer.hovered();
        pointer.move(point);
        // The cursor is set only when the hovered object changes, not on each motion event.
        // Offscreen there are no cursors to set.
        if (!(pointer.hovered() == before) && window != nullptr) {
            // A hand over what can be pressed, as on the web: buttons read as buttons.
            SDL_SetCursor(pointer.hovered().alive() ? handCursor : arrowCursor);
        }
    }

    void dropFocus() {
        pointer.clearFocus();
        followFocus();
    }

    // The key gets a layout made for this very press, and followFocus runs afterwards because the
    // key may have changed what has the focus.
    void playKey(KeyPress key) {
        keys.press(world, pointer, currentUi(), key);
        followFocus();
    }

    void typeText(const char* typed) {
        if (TextInput* input = pointer.focusedInput()) {
            // Committed text replaces the input method's unfinished text, so that goes first. The
            // new text is added at the end of the field, and pasting takes this path too; without
            // a focused field the text is dropped.
            input->composition.clear();
            input->setTextFromUser(input->text + typed);
        }
    }

    /// An input method's text in the making: shown in the field, committed later as typed text.
    void compose(const char* composing) {
        if (TextInput* input = pointer.focusedInput()) {
            input->composition = composing;
        }
    }

    void wheel(const SDL_MouseWheelEvent& e) {
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        // Smooth wheels and touchpads report fractions in `preciseY`; when it is 0 the whole steps
        // count. A flipped device reverses the sign, so 0.5 becomes -0.5.
        const float steps = e.preciseY != 0 ? e.preciseY : static_cast<float>(e.y);
        const float direction = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        pointer.wheel(toViewport(static_cast<float>(x), static_cast<float>(y)), steps * direction);
    }

    // SDL sends a key event and, for printable keys, a text event as well. While a field has the
    // focus, the cases for printable keys therefore do nothing here and leave the character to
    // typeText. Toggles and selecting ignore key repeat, while arrows, Tab and Backspace go on as
    // long as they are held.
    void key(const SDL_KeyboardEvent& e) {
        TextInput* input = pointer.focusedInput();
        const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
        // Shift is left out on purpose of this test: Shift+Tab and a letter with Shift still count
        // as plain.
        const bool plain = (e.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
        switch (e.keysym.sym) {
        case SDLK_F11:
            if (e.repeat == 0) {
                setFullscreen(!fullscreen);
            }
            break;
        case SDLK_m:
            // Typing an m into a field is not a mute.
            if (input == nullptr && plain && e.repeat == 0) {
                toggleMute();
            }
            break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            playKey({PlayKey::back});
            break;
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_UP:
        case SDLK_DOWN:
            if (input == nullptr && plain) {
                playKey({arrowKey(e.keysym.sym)});
            }
            break;
        case SDLK_TAB:
            if (plain) {
                // The field gives up the focus first, so that the move to the next or previous
                // button is played with no field active.
                dropFocus();
                playKey({(e.keysym.mod & KMOD_SHIFT) != 0 ? PlayKey::previousButton : PlayKey::nextButton});
            }
            break;
        case SDLK_SPACE:
            // A space typed into a field arrives as text.
            if (input == nullptr && plain && e.repeat == 0) {
                playKey({PlayKey::select});
            }
            break;
        case SDLK_BACKSPACE:
            if (input != nullptr) {
                // Works on a copy and hands the whole new text over, so that the change goes
                // through setTextFromUser just as typing does.
                std::string text = input->text;
                dropLastCharacter(text);
                input->setTextFromUser(std::move(text));
            }
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Alt is tested first, so Alt+Enter toggles fullscreen even from inside a field.
            // Otherwise Enter ends typing in a focused field, and only without one does it select.
            if (alt) {
                if (e.repeat == 0) {
                    setFullscreen(!fullscreen);
                }
            } else if (input != nullptr) {
                dropFocus();
            } else if (e.repeat == 0) {
                playKey({PlayKey::select});
            }
            break;
        case SDLK_v:
            if (input != nullptr && (e.keysym.mod & KMOD_CTRL) != 0) {
                // The caller owns the text SDL returns and has to free it with SDL_free.
                if (char* clip = SDL_GetClipboardText()) {
                    typeText(clip);
                    SDL_free(clip);
                }
            }
            break;
        default:
            // A letter presses the button it is the shortcut of; typed into a field it is text.
            if (e.keysym.sym >= SDLK_a && e.keysym.sym <= SDLK_z && input == nullptr && plain &&
                e.repeat == 0) {
                playKey({PlayKey::shortcut, static_cast<char>(e.keysym.sym)});
            }
            break;
        }
    }

    static PlayKey arrowKey(SDL_Keycode sym) {
        switch (sym) {
        case SDLK_LEFT:
            return PlayKey::left;
        case SDLK_RIGHT:
            return PlayKey::right;
        case SDLK_UP:
            return PlayKey::up;
        // Only the down arrow gets here, since key() calls this for the four arrow keys alone.
        default:
            return PlayKey::down;
        }
    }

    void windowEvent(const SDL_WindowEvent& e) {
        switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Focus and minimising arrive as separate events, so each passes the other's last
            // known value: a window restored without focus keeps its music held.
            followWindowFocus(true, minimised);
            world.notifyFocus(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            followWindowFocus(false, minimised);
            world.notifyFocus(false);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            followWindowFocus(focused, true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            followWindowFocus(focused, false);
            break;
        // SDL sends this for resizes by the user and by the program alike, so the viewport follows
        // both.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            updateViewport();
            rememberWindowed();
            break;
        case SDL_WINDOWEVENT_MOVED:
            rememberWindowed();
            break;
        default:
            break;
        }
    }

    /// False when the window closes.
    bool handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            windowEvent(e.window);
            // Closing is reported through the return value; the event still passes through
            // windowEvent, which ignores it.
            return e.window.event != SDL_WINDOWEVENT_CLOSE;
        case SDL_MOUSEBUTTONDOWN:
            // SDL also makes mouse events out of touches, marked with this id. They are skipped
            // here and for motion, release and wheel, because touch() already handles the finger
            // and it would press twice.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                pointerDown(toViewport(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                pointerUp(toViewport(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) {
                pointerMove(toViewport(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            touch(e.tfinger, e.type);
            break;
        case SDL_KEYDOWN:
            key(e.key);
            break;
        case SDL_TEXTINPUT:
            typeText(e.text.text);
            break;
        case SDL_TEXTEDITING:
            compose(e.edit.text);
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which != SDL_TOUCH_MOUSEID) {
                wheel(e.wheel);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            openController(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            closeController(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (const std::optional<KeyPress> key = controllerButtonKey(e.cbutton.button)) {
                // As with Tab, typing ends before the button is played, so the press goes to the
                // buttons and not to a field.
                dropFocus();
                playKey(*key);
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (const std::optional<KeyPress> key = stick.move(e.caxis.axis, e.caxis.value)) {
                playKey(*key);
            }
            break;
        default:
            break;
        }
        return true;
    }

    /// The first finger drives the pointer, as a phone's single-touch game would. Its place is a
    /// fraction of the whole drawable: drawFrame leaves SDL's viewport there.
    void touch(const SDL_TouchFingerEvent& f, Uint32 type) {
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        // Finger positions run from 0 to 1 over the whole output: x 0.5 on 1000 pixels with view.x
        // 200 gives 500 - 200 = 300.
        const Vec2 point{f.x * static_cast<float>(w) - view.x, f.y * static_cast<float>(h) - view.y};
        // While one finger is down, others are ignored, both here and through the id test below.
        // When it lifts, a finger still resting on the screen does not take over; the next one to
        // come down does.
        if (type == SDL_FINGERDOWN && !fingerDown) {
            fingerDown = true;
            finger = f.fingerId;
            pointerDown(point);
        } else if (fingerDown && f.fingerId == finger) {
            if (type == SDL_FINGERUP) {
                fingerDown = false;
                pointerUp(point);
            } else {
                pointerMove(point);
            }
        }
    }
};

// Builds the parts in the order they need each other: renderer, then the text and picture caches,
// then the drawer that uses both. A failing step returns its error, and the destructor of `impl`
// releases what was made so far.
base::Result<std::unique_ptr<Frontend>> Frontend::create(World& world, AssetSource assets,
                                                         FrontendOptions options) {
    // The options move into `impl`, so everything below reads them from there.
    auto impl = std::make_unique<Impl>(world, std::move(options));
    TRY(impl->options.offscreen ? impl->openOffscreen() : impl->openWindow());
    impl->texts = TRY(TextCache::create(impl->renderer, impl->options.fontDirectory));
    impl->setIcon(assets);
    impl->textures = std::make_unique<TextureCache>(impl->renderer, assets);
    impl->drawer = std::make_unique<SceneDrawer>(impl->renderer, *impl->textures, *impl->texts);
    if (impl->options.sound && !impl->options.offscreen) {
        impl->audio = AudioPlayer::open(assets);
    }
    impl->updateViewport();
    // Provided after the last step that can return an error. The pointers stay valid when `impl`
    // is moved below, as only the owning pointer moves and not the object.
    world.provide<SoundMix>(&impl->mix);
    world.provide<RisingTexts>(&impl->rising);
    world.provide<KeyCursor>(&impl->keys);
    // make_unique cannot reach the private constructor, hence the plain `new`.
    return std::unique_ptr<Frontend>(new Frontend(std::move(impl)));
}

Frontend::Frontend(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the full definition of Impl, which the
// header only declares.
Frontend::~Frontend() = default;

bool Frontend::pumpEvents() {
    Impl& s = *m_impl;
    s.pointer.beginEvents();
    if (s.window == nullptr) {
        return true;
    }
    bool open = true;
    for (SDL_Event e; SDL_PollEvent(&e) != 0;) {
        // handle() stands on the left so that it runs for each event even after one has closed the
        // window; once false, `open` stays false.
        open = s.handle(e) && open;
    }
    // Runs after the queue is empty, so the cursor's due keys come after the input of this round.
    s.keys.sendDue(s.world, s.pointer);
    return open;
}

void Frontend::drawFrame() {
    Impl& s = *m_impl;
    s.pointer.frameRan();
    s.updateViewport();
    // Advanced before the trackers begin their frame, so both get the same, current time.
    s.clock += s.world.unscaledDeltaTime();
    // The caret is on for half a second and off for the next: 1200 ms gives 2, even, so shown;
    // 1700 ms gives 3, so hidden. It follows SDL's clock, not the world's.
    s.caretVisible = (SDL_GetTicks() / 500) % 2 == 0;
    SDL_RenderSetViewport(s.renderer, nullptr);
    const Color& bars = s.options.letterbox;
    SDL_SetRenderDrawColor(s.renderer, colorChannel(bars.r), colorChannel(bars.g), colorChannel(bars.b), 255);
    // Paints the whole output in the bar colour. The viewport set next confines drawing to the
    // letterbox and moves the origin to its corner, so what stays visible outside it are the bars.
    SDL_RenderClear(s.renderer);
    const SDL_Rect viewport{static_cast<int>(s.view.x), static_cast<int>(s.view.y),
                            static_cast<int>(s.view.w), static_cast<int>(s.view.h)};
    SDL_RenderSetViewport(s.renderer, &viewport);
    s.animations.beginFrame(s.clock);
    s.feedback.beginFrame(s.clock, s.rising.take());
    // Has to lie between the beginFrame and endFrame calls of the two trackers it is given.
    s.drawer->draw(s.world, {s.view.w, s.view.h}, s.animations, s.feedback, s.interaction());
    s.feedback.endFrame();
    s.animations.endFrame();
    s.texts->endFrame();
    // SDL maps each finger into the renderer's viewport when the event arrives (between frames in
    // the browser); left on the letterbox, touches would be offset twice and clamped at its edges.
    SDL_RenderSetViewport(s.renderer, nullptr);
    if (s.audio) {
        s.audio->sync(s.world);
    }
}

base::Result<base::Texture> Frontend::readPixels() {
    Impl& s = *m_impl;
    const SDL_Rect area{static_cast<int>(s.view.x), static_cast<int>(s.view.y), static_cast<int>(s.view.w),
                        static_cast<int>(s.view.h)};
    base::Texture picture;
    picture.width = area.w;
    picture.height = area.h;
    // Four bytes a pixel, so 540 × 960 takes 2,073,600. The factors are widened before
    // multiplying, so the product is not computed in int. Only the letterbox area is read, without
    // the bars.
    picture.rgba.resize(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h) * 4);
    if (SDL_RenderReadPixels(s.renderer, &area, SDL_PIXELFORMAT_RGBA32, picture.rgba.data(), area.w * 4) !=
        0) {
        return base::Error{std::string("the drawn frame cannot be read back: ") + SDL_GetError()};
    }
    return picture;
}

void Frontend::present() {
    if (m_impl->window != nullptr) {
        // SDL treats the drawn picture as invalid after this call, which is why readPixels has to
        // come first.
        SDL_RenderPresent(m_impl->renderer);
    }
}

Frontend::Viewport Frontend::viewport() const {
    const ScreenRect& v = m_impl->view;
    // Cuts off fractions just as drawFrame and readPixels do, so the rectangle matches the pixels
    // drawn.
    return {static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.w), static_cast<int>(v.h)};
}

float Frontend::pixelDensity() const {
    return m_impl->density();
}

bool Frontend::wantsText() const {
    return m_impl->pointer.focusedInput() != nullptr;
}

void Frontend::typeFromScreenKeyboard(std::uint32_t c) {
    SDL_Event event{};
    // Tested before the range check, which would drop it as a control character. As a key event it
    // takes the same path as the real Backspace key.
    if (c == '\b') {
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = SDLK_BACKSPACE;
        event.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        SDL_PushEvent(&event);
        return;
    }
    // Drops control characters, values beyond Unicode's last code point, and surrogates, which
    // have no valid UTF-8 form.
    if (c < 0x20 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return;
    }
    // UTF-8, as SDL's text events carry it.
    char* out = event.text.text;
    // The lead byte shows the length and each following byte carries six bits. U+20AC takes three:
    // 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, so E2 82 AC.
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    event.type = SDL_TEXTINPUT;
    // Going through the queue keeps the order with other input, and typeText drops the character
    // if no field has the focus by then.
    SDL_PushEvent(&event);
}

SoundMix& Frontend::soundMix() {
    // This is the object the world was given, so a change made here, by a script or by the M key
    // is seen by all; the reference lasts as long as the front end.
    return m_impl->mix;
}

const SoundMix& Frontend::soundMix() const {
    return m_impl->mix;
}

std::optional<WindowPlacement> Frontend::placement() const {
    Impl& s = *m_impl;
    if (s.window == nullptr) {
        return std::nullopt;
    }
    // Refreshes the place if the window is in its normal state; while fullscreen, minimised or
    // maximised the last windowed one stands.
    s.rememberWindowed();
    WindowPlacement now = s.windowed;
    // rememberWindowed leaves this field alone, so the present state is filled into the copy.
    now.fullscreen = s.fullscreen;
    return now;
}

void Frontend::setFullscreen(bool fullscreen) {
    m_impl->setFullscreen(fullscreen);
}

} // namespace engine::frontend
