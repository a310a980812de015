/*
 * Draws one frame through SDL from back to front: background and sprites, ripples, rising texts,
 * the keyboard's cursor, then the UI with the focus ring over it. `draw` lays the UI out once,
 * with poses from `uiPose`, and gives the same nodes to `drawUi` and `drawFocusRing`, so the ring
 * fits what was just drawn. World things are placed by the main camera; without one a plain fill
 * stands in for the world, and ripples, rising texts and cursor are left out. Clip rectangle,
 * blend mode and texture tints persist in SDL between calls, so the order in which they are set
 * and restored matters.
 */
#include "engine/frontend/scene_drawer.h"

#include "engine/core/camera.h"
#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>

namespace engine::frontend {
namespace {

// Darkens for a `k` below 1 and leaves alpha alone, so a dimmed control does not turn see-through.
Color scaled(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}

// Sets the blend mode itself, since without blending the renderer would ignore the alpha.
void fillRect(SDL_Renderer* r, const SDL_FRect& rect, Color c) {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, colorChannel(c.r), colorChannel(c.g), colorChannel(c.b), colorChannel(c.a));
    SDL_RenderFillRectF(r, &rect);
}

SDL_FRect toSdl(const ScreenRect& r) {
    return {r.x, r.y, r.w, r.h};
}

// The comparisons are strict, so a rectangle that just touches an edge still counts as on screen.
bool offScreen(const SDL_FRect& r, Vec2 viewport) {
    return r.x > viewport.x || r.y > viewport.y || r.x + r.w < 0 || r.y + r.h < 0;
}

// The ripple: rings that grow and fade from the effect's position, repeating while it plays.
constexpr int rippleRings = 3;
// The rings start at 0, 0.25 and 0.5 seconds, and the first begins again at 0.8, so the last gap
// is slightly longer than the others.
constexpr double rippleRingDelay = 0.25;
constexpr double rippleRingSeconds = 0.8;
// Warm gold, so the white rings read on pale and on busy sprites alike.
constexpr Color rippleTint{1.0f, 0.74f, 0.25f, 1};

// A reward's "+N": bright gold (a light text gets the shadow that keeps it readable), in canvas units.
constexpr Color risingTint{1.0f, 0.86f, 0.3f, 1};
constexpr float risingFontSize = 46;

// The keyboard's cursor and focus ring: bright gold on a dark edge, so they read on wood, on cats
// and on the green board alike; the cursor turns light blue while it carries something.
constexpr Color ringColor{1.0f, 0.86f, 0.1f, 1};
constexpr Color carryingRingColor{0.45f, 0.9f, 1.0f, 1};
constexpr Color ringEdgeColor{0.16f, 0.08f, 0.02f, 0.9f};

/// A frame `thickness` wide just inside `rect`.
void frameRect(SDL_Renderer* r, const SDL_FRect& rect, float thickness, Color c) {
    // Keeps opposite sides from overlapping: in a 10 by 6 rectangle a thickness of 4 becomes 3,
    // and the side bars shrink to no height.
    const float t = std::min({thickness, rect.w / 2, rect.h / 2});
    fillRect(r, {rect.x, rect.y, rect.w, t}, c);
    fillRect(r, {rect.x, rect.y + rect.h - t, rect.w, t}, c);
    // The side bars stop short of the top and bottom ones, so a translucent colour is not blended
    // twice at the corners.
    fillRect(r, {rect.x, rect.y + t, t, rect.h - 2 * t}, c);
    fillRect(r, {rect.x + rect.w - t, rect.y + t, t, rect.h - 2 * t}, c);
}

/// A ring of `thickness` around `rect` (outside it), with a dark edge on both sides.
void ring(SDL_Renderer* r, const SDL_FRect& rect, float thickness, Color c) {
    // For a thickness of 6 the edge is 2 and `out` is 8: the dark frame is 10 wide, from 8 outside
    // `rect` to 2 inside it. The coloured frame then covers the 6 next to `rect`, leaving 2 dark
    // pixels on either side.
    const float edge = std::max(1.0f, thickness / 3);
    const float out = thickness + edge;
    frameRect(r, {rect.x - out, rect.y - out, rect.w + 2 * out, rect.h + 2 * out}, thickness + 2 * edge,
              ringEdgeColor);
    frameRect(r, {rect.x - thickness, rect.y - thickness, rect.w + 2 * thickness, rect.h + 2 * thickness},
              thickness, c);
}

// The slider: a dark groove, the part up to the value in cream, a wooden knob.
constexpr Color grooveColor{0.36f, 0.22f, 0.1f, 1};
constexpr Color filledColor{1.0f, 0.9f, 0.66f, 1};
constexpr Color knobColor{0.78f, 0.6f, 0.45f, 1};

} // namespace

SceneDrawer::SceneDrawer(SDL_Renderer* renderer, TextureCache& textures, TextCache& texts)
    : m_renderer(renderer), m_textures(textures), m_texts(texts) {}

void SceneDrawer::draw(const World& world, Vec2 viewport, AnimationTracker& animations,
                       FeedbackTracker& feedback, const InteractionState& interaction) {
    // Has to come first, because it fills the whole viewport.
    drawWorld(world, viewport, animations);
    drawEffects(world, viewport);
    drawRisingTexts(world, viewport, feedback);
    if (interaction.keys != nullptr) {
        // Drawn before the UI, so a panel covers the cursor as it covers the board.
        drawKeyCursor(world, viewport, *interaction.keys);
    }
    const auto nodes = layoutUi(world, viewport, [&](const GameObject& object) {
        return uiPose(object, animations, interaction, true);
    });
    drawUi(nodes, feedback, interaction);
    if (interaction.keys != nullptr) {
        // `drawUi` ends by lifting the clip, so the ring can reach past the edge of a scroll view.
        drawFocusRing(nodes, *interaction.keys);
    }
}

void SceneDrawer::drawKeyCursor(const World& world, Vec2 viewport, const KeyCursor& keys) {
    const Camera* camera = world.mainCamera();
    if (!keys.cursorShown(world) || camera == nullptr) {
        return;
    }
    // The viewport's height shows twice `orthographicSize` in world units: 1080 pixels at a size
    // of 5 make 108 pixels a unit. The other world drawing uses the same scale.
    const float pixelsPerUnit = viewport.y / (2 * camera->orthographicSize);
    const Vec2 centre = camera->worldToScreen(keys.ringCentre());
    const float w = keys.ringSize().x * pixelsPerUnit;
    const float h = keys.ringSize().y * pixelsPerUnit;
    // The thickness follows the zoom down to 4 pixels: at 108 pixels a unit it is about 14, at 20
    // it would be 2.6 and becomes 4.
    ring(m_renderer, {centre.x - w / 2, centre.y - h / 2, w, h}, std::max(4.0f, pixelsPerUnit * 0.13f),
         keys.carrying() ? carryingRingColor : ringColor);
}

void SceneDrawer::drawFocusRing(const std::vector<UiNode>& nodes, const KeyCursor& keys) {
    if (const UiNode* node = keys.focusedNode(nodes)) {
        // The visible part is ringed, so an entry cut off by its scroll view gets no ring around
        // its hidden half.
        ring(m_renderer, toSdl(visibleRect(*node)), std::max(4.0f, node->pixelsPerUnit * 6), ringColor);
    }
}

Pose SceneDrawer::uiPose(const GameObject& object, AnimationTracker& animations,
                         const InteractionState& interaction, bool advance) const {
    Pose pose;
    if (auto* animator = object.getComponent<Animator>(); animator != nullptr && animator->enabled()) {
        pose = advance ? animations.pose(*animator, true) : animations.peek(*animator, true);
    }
    if (interaction.pressed == object.handle()) {
        // Multiplied onto the animator's scale, so a press also shows while the element is
        // animating.
        pose.scaleX *= 0.95f;
        pose.scaleY *= 0.95f;
    }
    return pose;
}

void SceneDrawer::drawWorld(const World& world, Vec2 viewport, AnimationTracker& animations) {
    Camera* camera = world.mainCamera();
    if (camera == nullptr) {
        fillRect(m_renderer, {0, 0, viewport.x, viewport.y}, {0.12f, 0.1f, 0.09f, 1});
        return;
    }
    fillRect(m_renderer, {0, 0, viewport.x, viewport.y}, camera->background);
    std::vector<SpriteRenderer*> sprites;
    for (SpriteRenderer* s : world.findObjectsOfType<SpriteRenderer>()) {
        // A renderer without a sprite has nothing to look up, so it is left out before the sort.
        if (s->enabled() && !s->sprite.empty()) {
            sprites.push_back(s);
        }
    }
    // Later sprites paint over earlier ones, so the lowest drawing order has to come first.
    std::sort(sprites.begin(), sprites.end(), [](const SpriteRenderer* a, const SpriteRenderer* b) {
        return drawingOrder(*a) < drawingOrder(*b);
    });
    const float pixelsPerUnit = viewport.y / (2 * camera->orthographicSize);
    for (SpriteRenderer* s : sprites) {
        const DrawableArt* art = m_textures.art(s->sprite);
        if (art == nullptr) {
            continue;
        }
        // The sprite's own size counts when both sides are positive; with either at zero or below,
        // the art's size replaces both.
        const Vec2 size = (s->size.x > 0 && s->size.y > 0) ? s->size : art->worldSize;
        const Vec2 at = camera->worldToScreen(s->object().position().xy());
        const float w = size.x * pixelsPerUnit;
        const float h = size.y * pixelsPerUnit;
        // Screen y grows downwards while the pivot is measured from the art's bottom, hence `1 -
        // pivot.y`. A 100 by 200 sprite with pivot (0.5, 0) at (400, 300) gets its corner at (350,
        // 100), so its bottom edge rests on the point.
        SDL_FRect rect{at.x - art->pivot.x * w, at.y - (1 - art->pivot.y) * h, w, h};
        Color tint = s->color;
        if (auto* animator = s->object().getComponent<Animator>();
            animator != nullptr && animator->enabled()) {
            // World poses scale about the sprite's foot, so a hopping sprite lands where it stood.
            const Pose pose = animations.pose(*animator, false);
            // The foot is taken before scaling and the rectangle is rebuilt around it. With a
            // height of 200 and the foot at 300, a `scaleY` of 0.5 gives a height of 100 and a top
            // at 200.
            const float footX = rect.x + rect.w / 2;
            const float footY = rect.y + rect.h;
            rect.w *= pose.scaleX;
            rect.h *= pose.scaleY;
            rect.x = footX - rect.w / 2;
            // The shift is a share of the unscaled height `h`, so a squash does not shorten the
            // hop: 0.1 of 200 lifts the sprite by 20 pixels.
            rect.y = footY - rect.h - pose.shiftY * h;
            tint.a *= pose.alpha;
        }
        // Tested after the pose, which can move a sprite into or out of view.
        if (!offScreen(rect, viewport)) {
            drawArt(m_renderer, *art, rect, tint, 1);
        }
    }
}

void SceneDrawer::drawEffects(const World& world, Vec2 viewport) {
    Camera* camera = world.mainCamera();
    if (camera == nullptr) {
        return;
    }
    const float pixelsPerUnit = viewport.y / (2 * camera->orthographicSize);
    for (ParticleEffect* effect : world.findObjectsOfType<ParticleEffect>()) {
        if (!effect->enabled() || !effect->playing()) {
            continue;
        }
        const DrawableArt* art = m_textures.art(Sprite::named("effect/" + effect->effect));
        if (art == nullptr) {
            continue;
        }
        const Vec2 at = camera->worldToScreen(effect->object().position().xy());
        const double age = world.time() - effect->startTime();
        for (int ring = 0; ring < rippleRings; ++ring) {
            // Negative until this ring's turn comes, so a new effect begins with a single ring.
            const double ringAge = age - ring * rippleRingDelay;
            if (ringAge < 0) {
                continue;
            }
            // Runs from 0 up to 1 and starts over. At an age of 1 second the rings are at 0.25,
            // 0.94 and 0.63 of their run.
            const float t = static_cast<float>(std::fmod(ringAge, rippleRingSeconds) / rippleRingSeconds);
            // A ring grows from 0.3 to 1.4 times the art's size.
            const float scale = 0.3f + 1.1f * t;
            const float w = art->worldSize.x * pixelsPerUnit * scale;
            const float h = art->worldSize.y * pixelsPerUnit * scale;
            Color tint = rippleTint;
            // The square keeps a ring strong early and fades it late: halfway through, alpha is
            // still 0.75.
            tint.a = 1 - t * t;
            drawArt(m_renderer, *art, {at.x - w / 2, at.y - h / 2, w, h}, tint, 1);
        }
    }
}

void SceneDrawer::drawRisingTexts(const World& world, Vec2 viewport, const FeedbackTracker& feedback) {
    Camera* camera = world.mainCamera();
    if (camera == nullptr) {
        return;
    }
    const float pixelsPerUnit = viewport.y / (2 * camera->orthographicSize);
    // Scaled by the viewport's height and not by the camera, so zooming the world leaves the text
    // the same size.
    const float pixelSize = risingFontSize * viewport.y / Canvas::referenceHeight;
    for (const FeedbackTracker::Flight& flight : feedback.flights()) {
        // It starts on the cat's upper half, so the cat stays visible beneath it.
        const Vec2 at = camera->worldToScreen(flight.text.worldPoint) -
                        Vec2{0, (0.35f + flight.pose.rise) * pixelsPerUnit};
        // Centred on the point, six text sizes wide and two high; `drawLabel` shrinks a text that
        // needs more room.
        const ScreenRect box{at.x - 3 * pixelSize, at.y - pixelSize, 6 * pixelSize, 2 * pixelSize};
        Color tint = risingTint;
        tint.a = flight.pose.alpha;
        drawLabel(flight.text.text, box, pixelSize, true, Text::Align::Centre, tint, flight.pose.scale);
    }
}

void SceneDrawer::drawUi(const std::vector<UiNode>& nodes, FeedbackTracker& feedback,
                         const InteractionState& interaction) {
    for (const UiNode& node : nodes) {
        if (node.alpha <= 0.01f) {
            continue;
        }
        // Inside a scroll view only its window shows.
        if (node.clip) {
            const SDL_Rect clip{static_cast<int>(node.clip->x), static_cast<int>(node.clip->y),
                                static_cast<int>(std::ceil(node.clip->w)),
                                static_cast<int>(std::ceil(node.clip->h))};
            SDL_RenderSetClipRect(m_renderer, &clip);
        } else {
            SDL_RenderSetClipRect(m_renderer, nullptr);
        }
        // One node can carry several of these, so the order counts: the image is the background
        // and the text lies on top.
        if (node.image != nullptr) {
            drawImage(node, interaction);
        }
        if (node.slider != nullptr) {
            drawSlider(node);
        }
        if (node.input != nullptr) {
            drawTextInput(node, interaction.caretVisible);
        }
        if (node.text != nullptr) {
            drawText(node, feedback.shown(*node.text));
        }
    }
    // The last node may have left its clip set, which would cut off whatever is drawn next.
    SDL_RenderSetClipRect(m_renderer, nullptr);
}

void SceneDrawer::drawSlider(const UiNode& node) {
    const ScreenRect& r = node.rect;
    // Clamped so that a value outside 0 to 1 cannot push the knob or the filled part past the
    // groove's ends.
    const float value = std::clamp(node.slider->value, 0.0f, 1.0f);
    // A node 40 pixels high gets a groove of 11.2, centred, with the filled part set in by about
    // 2.2 on its sides.
    const float groove = std::max(4.0f, r.h * 0.28f);
    const float grooveY = r.y + (r.h - groove) / 2;
    fillRect(m_renderer, {r.x, grooveY, r.w, groove},
             {grooveColor.r, grooveColor.g, grooveColor.b, node.alpha});
    const float inset = std::max(1.0f, groove * 0.2f);
    // The width is held at zero or more, since a node narrower than two insets would make it
    // negative.
    fillRect(m_renderer,
             {r.x + inset, grooveY + inset, std::max(0.0f, (r.w - 2 * inset) * value), groove - 2 * inset},
             {filledColor.r, filledColor.g, filledColor.b, node.alpha});
    const float knob = r.h;
    // A square as high as the node, centred on the value's place, so it overhangs by half its
    // width at the ends: at 40 pixels high and a value of 0 it runs from 20 left of the node to 20
    // inside.
    const SDL_FRect knobRect{r.x + r.w * value - knob / 2, r.y, knob, knob};
    Color tint{knobColor.r, knobColor.g, knobColor.b, node.alpha};
    // A slider that cannot be used dims its knob; the groove and the filled part keep their
    // colours.
    if (!node.slider->interactable) {
        tint = scaled(tint, 0.55f);
    }
    if (const DrawableArt* art = m_textures.art(node.slider->knob)) {
        drawArt(m_renderer, *art, knobRect, tint, 0.8f * node.pixelsPerUnit * node.animationScale);
    } else {
        fillRect(m_renderer, knobRect, tint);
    }
}

void SceneDrawer::drawImage(const UiNode& node, const InteractionState& interaction) {
    Color tint = node.image->color;
    tint.a *= node.alpha;
    const bool isButton = node.button != nullptr;
    const bool pressed = isButton && interaction.pressed == node.object->handle();
    // A pressed button does not count as hovered, so the highlight does not undo the darkening of
    // the press.
    const bool hovered = isButton && !pressed && interaction.hovered == node.object->handle();
    // Tested before `pressed`, so a disabled button keeps its dimmed look while the pointer holds
    // it.
    if (isButton && !node.button->interactable) {
        tint = scaled(tint, 0.55f);
    } else if (pressed) {
        tint = scaled(tint, 0.8f);
    }
    const SDL_FRect rect = toSdl(node.rect);
    const DrawableArt* art = m_textures.art(node.image->sprite);
    if (art == nullptr) {
        // Without art the node still shows as a plain rectangle in its tint, and the highlight is
        // a second, translucent one.
        fillRect(m_renderer, rect, tint);
        if (hovered && node.button->interactable) {
            fillRect(m_renderer, rect, {1, 1, 1, 0.15f * node.alpha});
        }
        return;
    }
    // Includes the animation's scale, so the corners keep their proportion to a panel that is
    // growing or shrinking.
    const float corner = 0.8f * node.pixelsPerUnit * node.animationScale;
    drawArt(m_renderer, *art, rect, tint, corner);
    if (hovered && node.button->interactable) {
        // Light the button's own shape: the art drawn again, added.
        SDL_SetTextureBlendMode(art->texture, SDL_BLENDMODE_ADD);
        drawArt(m_renderer, *art, rect, {1, 1, 1, 0.18f * node.alpha}, corner);
        // The texture comes from the cache and may be drawn again elsewhere; left in add mode it
        // would brighten what lies beneath instead of covering it.
        SDL_SetTextureBlendMode(art->texture, SDL_BLENDMODE_BLEND);
    }
}

void SceneDrawer::drawLabel(const std::string& text, const ScreenRect& rect, float pixelSize, bool bold,
                            Text::Align align, Color color, float scale) {
    const auto textAlign = align == Text::Align::Left    ? TextCache::Align::Left
                           : align == Text::Align::Right ? TextCache::Align::Right
                                                         : TextCache::Align::Centre;
    // Shrink a text that does not fit its rectangle, so long labels stay readable and inside.
    const int wrap = std::max(1, static_cast<int>(rect.w));
    int size = std::max(6, static_cast<int>(std::lround(pixelSize)));
    const TextPicture* picture = nullptr;
    // At most six renders: a text starting at 40 is tried at 40, 35, 30, 26, 22 and 19. The last
    // picture is used even if it is still too large.
    for (int attempt = 0; attempt < 6; ++attempt) {
        picture = m_texts.render(text, size, bold, textAlign, wrap);
        // A height up to 5% over the rectangle passes, so a text that misses by a pixel or so is
        // not shrunk. At a size of 8 or less the search ends whatever the fit.
        if (picture == nullptr || (picture->height <= rect.h * 1.05f && picture->width <= wrap) ||
            size <= 8) {
            break;
        }
        size = std::max(8, size * 7 / 8);
    }
    if (picture == nullptr) {
        return;
    }
    const float w = static_cast<float>(picture->width);
    const float h = static_cast<float>(picture->height);
    // Places the picture as a whole; `textAlign` was given to the render for the lines inside it.
    const float x = align == Text::Align::Left    ? rect.x
                    : align == Text::Align::Right ? rect.x + rect.w - w
                                                  : rect.x + (rect.w - w) / 2;
    const float y = rect.y + (rect.h - h) / 2;
    // The label is laid out at its resting size, then scaled about the rectangle's centre.
    const Vec2 c = rect.centre();
    // With a centre at 200, a picture starting at 100 and a scale of 0.5, it starts at 150: the
    // distance from the centre shrinks along with the size.
    const SDL_FRect dest{c.x + (x - c.x) * scale, c.y + (y - c.y) * scale, w * scale, h * scale};
    // Weighted brightness, green counting most. The gold of the rising texts comes to about 0.84,
    // so it gets a shadow; a dark brown does not.
    const bool light = 0.3f * color.r + 0.59f * color.g + 0.11f * color.b > 0.6f;
    if (light) {
        // A soft shadow keeps light text readable on pale and busy backgrounds.
        SDL_SetTextureColorMod(picture->texture, 40, 25, 10);
        SDL_SetTextureAlphaMod(picture->texture, colorChannel(color.a * 0.55f));
        // The offset grows with the letters, from 1 pixel at small sizes to about 3.3 at a size of
        // 46, and shrinks with the label's scale.
        const float offset = std::max(1.0f, static_cast<float>(size) / 14) * scale;
        const SDL_FRect shadow{dest.x + offset, dest.y + offset, dest.w, dest.h};
        SDL_RenderCopyF(m_renderer, picture->texture, nullptr, &shadow);
    }
    // The colour and alpha set for the shadow stay on the texture, so the text's own tint must be
    // set after it and before the second copy.
    tintTexture(picture->texture, color);
    SDL_RenderCopyF(m_renderer, picture->texture, nullptr, &dest);
}

void SceneDrawer::drawText(const UiNode& node, const std::string& shown) {
    const Text& text = *node.text;
    if (shown.empty()) {
        return;
    }
    Color color = text.color;
    color.a *= node.alpha;
    // Texts render at their resting size and scale with the animation, so an opening panel does
    // not render its texts again at every intermediate size.
    const float k = std::max(0.01f, node.animationScale);
    const ScreenRect& r = node.rect;
    const Vec2 c = r.centre();
    // Undoes the animation about the same centre: a box 100 wide at a `k` of 0.5 is laid out as
    // 200 wide, and `drawLabel` scales the finished picture back by `k`. The floor on `k` keeps
    // these divisions finite.
    const ScreenRect resting{c.x - r.w / k / 2, c.y - r.h / k / 2, r.w / k, r.h / k};
    const float pixelSize = text.fontSize * node.pixelsPerUnit;
    // The cut is measured with the same rounding and minimum as the first size `drawLabel` tries,
    // so the shortened line matches the size it is drawn at.
    const std::string line =
        text.oneLine ? m_texts.cutToWidth(shown, resting.w,
                                          std::max(6, static_cast<int>(std::lround(pixelSize))), text.bold)
                     : shown;
    drawLabel(line, resting, pixelSize, text.bold, text.align, color, k);
}

void SceneDrawer::drawTextInput(const UiNode& node, bool caretVisible) {
    const TextInput& input = *node.input;
    const ScreenRect& r = node.rect;
    // A field without an image draws its own box: a dark fill, then a light one 2 pixels smaller
    // on each side, which leaves a border.
    if (node.image == nullptr) {
        fillRect(m_renderer, toSdl(r), {0.35f, 0.22f, 0.1f, node.alpha});
        fillRect(m_renderer, {r.x + 2, r.y + 2, r.w - 4, r.h - 4}, {0.98f, 0.95f, 0.88f, node.alpha});
    }
    const float padding = 10 * node.pixelsPerUnit;
    // 26 canvas units, but no more than 55% of the field's height, so a low field gets smaller
    // letters.
    const float pixelSize = std::min(26 * node.pixelsPerUnit, r.h * 0.55f);
    // Text still being composed counts as content: the placeholder gives way to it, and it is
    // shown after the committed text.
    const bool empty = input.text.empty() && input.composition.empty();
    const std::string shown = empty ? input.placeholder : input.text + input.composition;
    const Color color = empty ? Color{0.45f, 0.4f, 0.35f, node.alpha} : Color{0.15f, 0.1f, 0.05f, node.alpha};
    const ScreenRect inner{r.x + padding, r.y, std::max(1.0f, r.w - 2 * padding), r.h};
    float textWidth = 0;
    if (!shown.empty()) {
        const int size = std::max(6, static_cast<int>(std::lround(pixelSize)));
        if (const TextPicture* picture = m_texts.render(shown, size, false, TextCache::Align::Left, 0)) {
            // A long entry shows its end, where the player types.
            const float visible = std::min(static_cast<float>(picture->width), inner.w);
            // A picture 300 wide in a field with room for 200 is copied from x = 100, so its last
            // 200 pixels show. One that fits is copied whole from 0.
            const SDL_Rect src{picture->width - static_cast<int>(visible), 0, static_cast<int>(visible),
                               picture->height};
            const SDL_FRect dest{inner.x, r.y + (r.h - static_cast<float>(picture->height)) / 2, visible,
                                 static_cast<float>(picture->height)};
            tintTexture(picture->texture, color);
            SDL_RenderCopyF(m_renderer, picture->texture, &src, &dest);
            // A placeholder counts as no width, so the caret stands at the start, where typing
            // will begin.
            textWidth = empty ? 0 : visible;
        }
    }
    // Outside the text block, so a focused field with nothing to show still gets its caret.
    if (input.focused && caretVisible) {
        fillRect(
            m_renderer,
            {inner.x + textWidth + 1, r.y + r.h * 0.2f, std::max(2.0f, node.pixelsPerUnit * 2), r.h * 0.6f},
            {0.15f, 0.1f, 0.05f, node.alpha});
    }
}

} // namespace engine::frontend
