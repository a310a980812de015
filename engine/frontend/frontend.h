#pragma once

#include "base/result.h"
#include "base/texture.h"
#include "engine/core/math.h"
#include "engine/core/sound_clip.h"
#include "engine/core/world.h"
#include "engine/frontend/animation_pose.h"
#include "engine/frontend/window_placement.h"
#include "engine/ui/presentation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::frontend {

/// A named picture as the front end draws it: the pixels, the world size of a sprite renderer that
/// sets none, the pivot (fractions from the left and bottom edges), and the nine-slice border in
/// pixels (0: drawn whole).
struct SpriteArt {
    base::Texture picture;
    Vec2 worldSize{1, 1};
    Vec2 pivot{0.5f, 0.5f};
    int sliceBorder = 0;
};

/// Where pictures and sounds come from, by the names the scenes use. Keeps the engine free of the
/// game's art: the app passes its makers in. Either may return nullopt for an unknown name.
struct AssetSource {
    std::function<std::optional<SpriteArt>(std::string_view id)> sprite;
    std::function<std::optional<SoundClip>(std::string_view id)> clip;
};

struct FrontendOptions {
    /// The window's title; the app names it.
    std::string title;
    /// The named picture shown as the window's icon ("" for none).
    std::string iconSprite;
    /// Window size in screen points (shrunk to fit a smaller display), or the offscreen size.
    int width = 540;
    int height = 960;
    /// Where the window was at the end of the last run: its size (shrunk to fit the display) and
    /// position (centred instead when it is on no display now) and fullscreen. None: centred at
    /// `width` × `height`.
    std::optional<WindowPlacement> placement;
    /// Draws into memory with the software renderer: no window, no display, no sound.
    bool offscreen = false;
    bool sound = true;
    std::string fontDirectory = "/usr/share/fonts/truetype/dejavu";
    /// The animator states and bools that move panels and sprites.
    AnimationCues animationCues;
    /// Fills the window outside the game's 9:16 area (the bars of a taller or wider window); the
    /// app gives its backdrop's edge, so the bars read as part of the game's screen.
    Color letterbox{0.09f, 0.06f, 0.04f, 1};
};

/// The desktop front end over one World: a resizable portrait window letterboxed to the canvas
/// aspect (540 × 960), drawing world sprites through the main camera and the UI canvases on top,
/// mapping mouse and touch to the world's pointer (a press on a UI element that catches the pointer
/// never reaches the world), window focus to the focus callbacks, and playing the audio sources
/// under the player's `SoundMix` (music held while the window is away or minimised). It provides the
/// world with that mix, the `RisingTexts` it draws and the `KeyCursor` it draws (so a script's keys
/// move the cursor drawn). Keys: arrows, Enter, Space, Tab, Escape (the back key) and letters play
/// without a mouse (key_cursor.h), as a game controller's buttons do (controller_keys.h); M mutes and
/// unmutes, F11 and Alt+Enter toggle fullscreen. The world is not owned; it must outlive the front
/// end. Main thread only.
class Frontend {
public:
    static base::Result<std::unique_ptr<Frontend>> create(World& world, AssetSource assets,
                                                          FrontendOptions options);
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    /// Handles the pending window and input events. False once the window was closed or the
    /// platform asked to quit: the driver then takes the app-quit path.
    bool pumpEvents();
    /// Draws the current state of the world and brings the audio in step with its sources.
    void drawFrame();
    /// The picture `drawFrame` made, read back (before `present` on a window).
    base::Result<base::Texture> readPixels();
    /// Shows the drawn frame (waits for vsync on a window; nothing offscreen).
    void present();

    /// The world viewport inside the drawable, in drawable pixels (the letterbox rectangle).
    struct Viewport {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Viewport viewport() const;
    /// Drawable pixels per window point (2 on a HiDPI display, 1 offscreen).
    float pixelDensity() const;
    /// A text input has the focus: a screen without keys shows its own keyboard now.
    bool wantsText() const;
    /// A character from such an on-screen keyboard (a Unicode code point; 8 the key that deletes
    /// back), queued as the window's keys and text are, for the next pumpEvents.
    void typeFromScreenKeyboard(std::uint32_t codePoint);

    /// The player's mix, also the world's `SoundMix` service; the driver restores and keeps it.
    SoundMix& soundMix();
    const SoundMix& soundMix() const;
    /// The window's place now (its windowed size and position while fullscreen); none offscreen.
    std::optional<WindowPlacement> placement() const;
    void setFullscreen(bool fullscreen);

private:
    struct Impl;
    explicit Frontend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine::frontend
