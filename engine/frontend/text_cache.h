#pragma once

#include "base/result.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine::frontend {

/// A line or paragraph of text rendered white (tinted when drawn), with its pixel size.
struct TextPicture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

/// DejaVu fonts by pixel size and the rendered texts, kept while they are drawn; a text that is
/// not drawn for a while is dropped.
class TextCache {
public:
    static base::Result<std::unique_ptr<TextCache>> create(SDL_Renderer* renderer, std::string fontDirectory);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    enum class Align { Left, Centre, Right };
    /// The text wrapped to `wrapWidth` pixels (0: one line); nullptr for an empty text.
    const TextPicture* render(const std::string& text, int pixelSize, bool bold, Align align, int wrapWidth);
    /// Pixel width of `text` on one line at that size.
    int lineWidth(const std::string& text, int pixelSize, bool bold);
    /// `text` as far as it fits `width` pixels on one line, ending in an ellipsis where it was cut.
    std::string cutToWidth(const std::string& text, float width, int pixelSize, bool bold);
    /// Pixel height of one line at that size.
    int lineHeight(int pixelSize, bool bold);
    /// Drops texts not drawn during the last few hundred frames.
    void endFrame();

private:
    TextCache(SDL_Renderer* renderer, std::string fontDirectory);
    TTF_Font* font(int pixelSize, bool bold);

    SDL_Renderer* m_renderer;
    std::string m_fontDirectory;
    std::map<std::pair<int, bool>, TTF_Font*> m_fonts;
    struct Entry {
        TextPicture picture;
        std::uint64_t lastFrame = 0;
    };
    std::unordered_map<std::string, Entry> m_texts;
    std::uint64_t m_frame = 0;
};

} // namespace engine::frontend
