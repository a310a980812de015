/*
 * Renders strings to white textures through SDL_ttf and keeps both the opened fonts and the
 * finished pictures for reuse. A drawing call goes through render, which looks the picture up by
 * all its parameters and on a miss takes a font, rasterises the text and uploads it. Each hit
 * stamps the entry with the frame counter that endFrame advances, and endFrame sweeps out entries
 * whose stamp has grown old. The measuring methods share the same fonts but leave the pictures
 * alone.
 */
#include "engine/frontend/text_cache.h"

#include "base/log.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace engine::frontend {
namespace {

constexpr const char* regularFont = "DejaVuSans.ttf";
constexpr const char* boldFont = "DejaVuSans-Bold.ttf";
constexpr std::uint64_t keepFrames = 300;

} // namespace

base::Result<std::unique_ptr<TextCache>> TextCache::create(SDL_Renderer* renderer,
                                                           std::string fontDirectory) {
    // Both files are checked before the library starts, so this early return leaves no TTF_Init
    // without its TTF_Quit.
    for (const char* file : {regularFont, boldFont}) {
        if (!std::filesystem::exists(std::filesystem::path(fontDirectory) / file)) {
            return base::Error{"font " + (std::filesystem::path(fontDirectory) / file).string() +
                               " is missing; install fonts-dejavu-core"};
        }
    }
    if (TTF_Init() != 0) { // counted: each cache holds one start of the library
        return base::Error{std::string("SDL_ttf does not start: ") + TTF_GetError()};
    }
    return std::unique_ptr<TextCache>(new TextCache(renderer, std::move(fontDirectory)));
}

TextCache::TextCache(SDL_Renderer* renderer, std::string fontDirectory)
    : m_renderer(renderer), m_fontDirectory(std::move(fontDirectory)) {}

TextCache::~TextCache() {
    // Textures belong to the renderer, so the cache has to be destroyed while the renderer still
    // exists. Fonts are closed before TTF_Quit, which may shut the library down.
    for (auto& [key, entry] : m_texts) {
        SDL_DestroyTexture(entry.picture.texture);
    }
    for (auto& [key, f] : m_fonts) {
        TTF_CloseFont(f);
    }
    TTF_Quit();
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
    // Clamped before the lookup, so sizes 1 and 4 share one font.
    pixelSize = std::clamp(pixelSize, 4, 400);
    auto it = m_fonts.find({pixelSize, bold});
    if (it != m_fonts.end()) {
        return it->second;
    }
    const std::string path =
        (std::filesystem::path(m_fontDirectory) / (bold ? boldFont : regularFont)).string();
    TTF_Font* opened = TTF_OpenFont(path.c_str(), pixelSize);
    if (opened == nullptr) {
        base::Log::write("frontend: cannot open " + path + ": " + TTF_GetError(), base::Severity::error);
    }
    // A failed open is stored as nullptr too, so the error is logged once per size and weight and
    // the file is not tried again.
    m_fonts[{pixelSize, bold}] = opened;
    return opened;
}

int TextCache::lineWidth(const std::string& text, int pixelSize, bool bold) {
    TTF_Font* f = font(pixelSize, bold);
    int width = 0;
    // Without a usable font the width is 0, so cutToWidth then returns its text uncut for a width
    // of 0 or more.
    if (f == nullptr || TTF_SizeUTF8(f, text.c_str(), &width, nullptr) != 0) {
        return 0;
    }
    return width;
}

std::string TextCache::cutToWidth(const std::string& text, float width, int pixelSize, bool bold) {
    if (static_cast<float>(lineWidth(text, pixelSize, bold)) <= width) {
        return text;
    }
    // Cut only between UTF-8 sequences; the longest prefix that fits with the ellipsis wins.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a sequence and are no place to cut. In "añb" (61 C3
        // B1 62) the cuts are 1 and 3, never 2.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            cuts.push_back(i);
        }
    }
    const auto withEllipsis = [&](std::size_t end) {
        std::string prefix = text.substr(0, end);
        while (!prefix.empty() && prefix.back() == ' ') {
            prefix.pop_back();
        }
        return prefix + "\u2026";
    };
    // Binary search over the cuts, taking longer prefixes to be wider. If no cut fits, this stays
    // 0 and the result is the ellipsis alone, even where that is wider than asked.
    std::size_t fitting = 0;
    std::size_t low = 0;
    std::size_t high = cuts.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (static_cast<float>(lineWidth(withEllipsis(cuts[middle]), pixelSize, bold)) <= width) {
            fitting = cuts[middle];
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return withEllipsis(fitting);
}

int TextCache::lineHeight(int pixelSize, bool bold) {
    TTF_Font* f = font(pixelSize, bold);
    return f != nullptr ? TTF_FontLineSkip(f) : pixelSize;
}

const TextPicture* TextCache::render(const std::string& text, int pixelSize, bool bold, Align align,
                                     int wrapWidth) {
    if (text.empty()) {
        return nullptr;
    }
    // The text comes last, so slashes inside it cannot be confused with the separators: size 24,
    // bold, centred, wrapped at 300, "Hi" gives "24b1/300/Hi".
    std::string key = std::to_string(pixelSize) + (bold ? "b" : "r") +
                      std::to_string(static_cast<int>(align)) + "/" + std::to_string(wrapWidth) + "/" + text;
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        TTF_Font* f = font(pixelSize, bold);
        if (f == nullptr) {
            return nullptr;
        }
        // Alignment is a setting of the shared font, so it is set before each rendering; otherwise
        // the previous text's alignment would carry over.
        TTF_SetFontWrappedAlign(f, align == Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                   : align == Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER);
        const SDL_Color white{255, 255, 255, 255};
        SDL_Surface* surface = wrapWidth > 0 ? TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white,
                                                                              static_cast<Uint32>(wrapWidth))
                                             : TTF_RenderUTF8_Blended(f, text.c_str(), white);
        if (surface == nullptr) {
            base::Log::write(std::string("frontend: cannot render a text: ") + TTF_GetError(),
                             base::Severity::warning);
            return nullptr;
        }
        Entry entry;
        entry.picture.texture = SDL_CreateTextureFromSurface(m_renderer, surface);
        entry.picture.width = surface->w;
        entry.picture.height = surface->h;
        SDL_FreeSurface(surface);
        if (entry.picture.texture == nullptr) {
            return nullptr;
        }
        SDL_SetTextureBlendMode(entry.picture.texture, SDL_BLENDMODE_BLEND);
        it = m_texts.emplace(std::move(key), entry).first;
    }
    // Hits are stamped as well as new entries. The returned pointer survives later insertions,
    // since map elements do not move, but not the sweep that drops its entry.
    it->second.lastFrame = m_frame;
    return &it->second.picture;
}

void TextCache::endFrame() {
    ++m_frame;
    if (m_frame % 60 != 0) {
        return;
    }
    // Sweeping every 60th frame means an unused picture goes 301 to 360 frames after its last use:
    // stamped at 10, it stays at frame 300 (290) and goes at 360 (350).
    std::erase_if(m_texts, [&](auto& item) {
        if (m_frame - item.second.lastFrame > keepFrames) {
            SDL_DestroyTexture(item.second.picture.texture);
            return true;
        }
        return false;
    });
}

} // namespace engine::frontend
