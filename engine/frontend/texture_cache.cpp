/*
 * Uploads pictures as SDL textures, remembers them, and draws them tinted, either whole or in nine
 * slices. A sprite with a name is resolved through the asset source and kept for the life of the
 * cache; one with its own picture is found by that picture's address and kept while the picture
 * lives. Both paths share one upload step and yield a description that drawArt consumes. Colour
 * and opacity are state of the shared texture, so they are set again with every drawArt call.
 */
#include "engine/frontend/texture_cache.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace engine::frontend {
namespace {

// Only the visible part is drawn: a picture scaled far beyond the viewport (the background) would
// otherwise make the software renderer scale every pixel of it.
void drawClipped(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect& src, const SDL_FRect& dest) {
    SDL_Rect view;
    SDL_RenderGetViewport(renderer, &view);
    const float left = std::max(dest.x, 0.0f);
    const float top = std::max(dest.y, 0.0f);
    const float right = std::min(dest.x + dest.w, static_cast<float>(view.w));
    const float bottom = std::min(dest.y + dest.h, static_cast<float>(view.h));
    // Besides skipping what is out of view, this keeps the divisions by dest.w and dest.h below
    // from meeting zero.
    if (right <= left || bottom <= top || dest.w <= 0 || dest.h <= 0) {
        return;
    }
    if (left == dest.x && top == dest.y && right == dest.x + dest.w && bottom == dest.y + dest.h) {
        SDL_RenderCopyF(renderer, texture, &src, &dest);
        return;
    }
    // Source pixels per destination pixel. A source 100 wide drawn at x = -50, 400 wide, in a view
    // of 200 gives kx = 0.25; the visible span 0..200 maps to source 12.5..62.5, widened to
    // 12..63.
    const float kx = static_cast<float>(src.w) / dest.w;
    const float ky = static_cast<float>(src.h) / dest.h;
    const float sx0 = std::floor((left - dest.x) * kx);
    const float sy0 = std::floor((top - dest.y) * ky);
    const float sx1 = std::ceil((right - dest.x) * kx);
    const float sy1 = std::ceil((bottom - dest.y) * ky);
    // Whole source pixels, and the destination widened to match them exactly.
    const SDL_Rect part{src.x + static_cast<int>(sx0), src.y + static_cast<int>(sy0),
                        static_cast<int>(sx1 - sx0), static_cast<int>(sy1 - sy0)};
    // In that example the piece goes to x = -2 with width 204. The slight overhang falls outside
    // the viewport, and the scale stays exactly that of the unclipped picture.
    const SDL_FRect to{dest.x + sx0 / kx, dest.y + sy0 / ky, (sx1 - sx0) / kx, (sy1 - sy0) / ky};
    SDL_RenderCopyF(renderer, texture, &part, &to);
}

} // namespace

Uint8 colorChannel(float v) {
    // Adding a half before the cast rounds instead of truncating: 0.5 becomes 128, and 1 stays
    // 255.
    return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

void tintTexture(SDL_Texture* texture, Color tint) {
    SDL_SetTextureColorMod(texture, colorChannel(tint.r), colorChannel(tint.g), colorChannel(tint.b));
    SDL_SetTextureAlphaMod(texture, colorChannel(tint.a));
}

TextureCache::TextureCache(SDL_Renderer* renderer, AssetSource assets)
    : m_renderer(renderer), m_assets(std::move(assets)) {}

TextureCache::~TextureCache() {
    for (auto& [id, art] : m_named) {
        // Unknown names are remembered with a null texture; run-time entries are stored only after
        // a successful upload.
        if (art->texture != nullptr) {
            SDL_DestroyTexture(art->texture);
        }
    }
    for (auto& [key, entry] : m_runtime) {
        SDL_DestroyTexture(entry.art.texture);
    }
}

SDL_Texture* TextureCache::upload(const base::Texture& picture) {
    // SDL_UpdateTexture reads height rows of width × 4 bytes, so the buffer must hold exactly
    // that. The casts come before the multiplication to keep it out of int range limits.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                             picture.width, picture.height);
    if (texture == nullptr) {
        base::Log::write(std::string("frontend: cannot make a texture: ") + SDL_GetError(),
                         base::Severity::warning);
        return nullptr;
    }
    SDL_UpdateTexture(texture, nullptr, picture.rgba.data(), picture.width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    return texture;
}

const DrawableArt* TextureCache::art(const Sprite& sprite) {
    // A name wins over a picture when the sprite has both.
    if (!sprite.id.empty()) {
        return named(sprite.id);
    }
    if (sprite.texture) {
        return runtime(sprite);
    }
    return nullptr;
}

const DrawableArt* TextureCache::named(const std::string& id) {
    auto it = m_named.find(id);
    if (it == m_named.end()) {
        auto art = std::make_unique<DrawableArt>();
        std::optional<SpriteArt> made = m_assets.sprite ? m_assets.sprite(id) : std::nullopt;
        if (made) {
            art->texture = upload(made->picture);
            art->width = made->picture.width;
            art->height = made->picture.height;
            art->worldSize = made->worldSize;
            art->pivot = made->pivot;
            art->sliceBorder = made->sliceBorder;
            art->source = {0, 0, art->width, art->height};
        } else {
            base::Log::write("frontend: no picture named '" + id + "'; it is not drawn",
                             base::Severity::warning);
        }
        // Stored even when no texture was made, so a name is asked for once and later calls return
        // null quietly. The unique_ptr keeps the art at one address when the map grows.
        it = m_named.emplace(id, std::move(art)).first;
    }
    return it->second->texture != nullptr ? it->second.get() : nullptr;
}

const DrawableArt* TextureCache::runtime(const Sprite& sprite) {
    // Forget textures whose pictures are gone, so a new picture at a reused address is uploaded.
    std::erase_if(m_runtime, [](auto& item) {
        if (item.second.texture.expired()) {
            SDL_DestroyTexture(item.second.art.texture);
            return true;
        }
        return false;
    });
    // The entry holds only a weak reference, so caching does not keep the picture alive.
    const base::Texture* key = sprite.texture.get();
    auto it = m_runtime.find(key);
    if (it == m_runtime.end()) {
        SDL_Texture* texture = upload(*sprite.texture);
        if (texture == nullptr) {
            return nullptr;
        }
        DrawableArt art;
        art.texture = texture;
        art.width = sprite.texture->width;
        art.height = sprite.texture->height;
        it = m_runtime.emplace(key, RuntimeEntry{sprite.texture, art}).first;
    }
    // The same texture can back sprites of different rectangles: fill in this sprite's view.
    m_spriteView = it->second.art;
    // A rectangle without a positive size stands for the whole picture.
    const bool wholeRect = sprite.rectWidth <= 0 || sprite.rectHeight <= 0;
    m_spriteView.source = wholeRect
                              ? SDL_Rect{0, 0, m_spriteView.width, m_spriteView.height}
                              : SDL_Rect{sprite.rectX, sprite.rectY, sprite.rectWidth, sprite.rectHeight};
    m_spriteView.pivot = sprite.pivot;
    // Run-time pictures are 100 pixels to the world unit.
    m_spriteView.worldSize = {static_cast<float>(m_spriteView.source.w) / 100.0f,
                              static_cast<float>(m_spriteView.source.h) / 100.0f};
    // One view serves all run-time sprites and the next such call overwrites it, so use the result
    // before asking for another.
    return &m_spriteView;
}

void drawArt(SDL_Renderer* renderer, const DrawableArt& art, const SDL_FRect& dest, Color tint,
             float cornerScale) {
    tintTexture(art.texture, tint);
    const SDL_Rect& src = art.source;
    // Slicing needs at least one source pixel between the borders; otherwise the picture is simply
    // stretched.
    if (art.sliceBorder <= 0 || src.w <= 2 * art.sliceBorder || src.h <= 2 * art.sliceBorder) {
        drawClipped(renderer, art.texture, src, dest);
        return;
    }
    const int b = art.sliceBorder;
    // Whole pixels, so the nine pieces meet without seams.
    const float corner = std::round(std::min({b * cornerScale, dest.w / 2, dest.h / 2}));
    // Four cut lines per axis bound three pieces: corners keep their proportions, edges stretch
    // along one axis, the middle along both.
    const int srcX[4] = {src.x, src.x + b, src.x + src.w - b, src.x + src.w};
    const int srcY[4] = {src.y, src.y + b, src.y + src.h - b, src.y + src.h};
    const float x0 = std::round(dest.x);
    const float y0 = std::round(dest.y);
    const float x3 = std::round(dest.x + dest.w);
    const float y3 = std::round(dest.y + dest.h);
    const float dstX[4] = {x0, x0 + corner, x3 - corner, x3};
    const float dstY[4] = {y0, y0 + corner, y3 - corner, y3};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const SDL_Rect s{srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]};
            const SDL_FRect d{dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]};
            // Rounding can make the corners cross: a width of 5 at x = 0 gives corners of 3 and
            // cuts at 0, 3, 2, 5, so the middle is -1 wide and is skipped.
            if (d.w > 0 && d.h > 0) {
                SDL_RenderCopyF(renderer, art.texture, &s, &d);
            }
        }
    }
}

} // namespace engine::frontend
