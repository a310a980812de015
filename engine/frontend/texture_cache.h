#pragma once

#include "engine/frontend/frontend.h"
#include "engine/ui/presentation.h"

#include <SDL.h>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine::frontend {

/// A picture uploaded to the renderer with how it is drawn.
struct DrawableArt {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    Vec2 worldSize{1, 1};
    Vec2 pivot{0.5f, 0.5f}; ///< from the left and bottom edges
    int sliceBorder = 0;
    SDL_Rect source{0, 0, 0, 0};
};

/// Renderer textures for named art (made once per name through the AssetSource) and for the
/// run-time textures of sprites (account pictures), dropped when their texture goes.
class TextureCache {
public:
    TextureCache(SDL_Renderer* renderer, AssetSource assets);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    /// The art of a sprite, or nullptr for an empty sprite or an unknown name (logged once).
    const DrawableArt* art(const Sprite& sprite);

private:
    SDL_Texture* upload(const base::Texture& picture);
    const DrawableArt* named(const std::string& id);
    const DrawableArt* runtime(const Sprite& sprite);

    SDL_Renderer* m_renderer;
    AssetSource m_assets;
    std::unordered_map<std::string, std::unique_ptr<DrawableArt>> m_named;
    struct RuntimeEntry {
        std::weak_ptr<const base::Texture> texture;
        DrawableArt art;
    };
    std::unordered_map<const base::Texture*, RuntimeEntry> m_runtime;
    DrawableArt m_spriteView;
};

/// A colour component of 0..1 as a byte, rounded.
Uint8 colorChannel(float v);
/// Sets the colour and opacity `texture` is drawn with from now on.
void tintTexture(SDL_Texture* texture, Color tint);

/// Draws `art` into `dest` (pixels), tinted; nine-sliced when the art has a border, with corners of
/// `cornerScale` pixels per picture pixel (clamped to half the rectangle).
void drawArt(SDL_Renderer* renderer, const DrawableArt& art, const SDL_FRect& dest, Color tint,
             float cornerScale);

} // namespace engine::frontend
