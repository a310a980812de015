/*
 * Checks that text is shortened to a pixel width with an ellipsis, without breaking characters or
 * leaving a space before the dots. The fixture builds a renderer on a memory surface and a
 * TextCache on top of it, and the tests compare cutToWidth with lineWidth at the same size and
 * weight.
 */
#include "engine/frontend/text_cache.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace engine::frontend {
namespace {

// A software renderer on a surface: text measuring needs fonts, not a display.
class TextCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        auto made = TextCache::create(renderer, "/usr/share/fonts/truetype/dejavu");
        ASSERT_TRUE(made) << made.error().message;
        texts = std::move(*made);
    }
    // Tears down in reverse order of creation, as the cache was made with the renderer and the
    // renderer draws on the surface. It also runs when SetUp stops at a failed assertion.
    void TearDown() override {
        texts.reset();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<TextCache> texts;
};

TEST_F(TextCacheTest, ALongNameIsCutWithAnEllipsisToTheWidthAndAShortOneIsKept) {
    const std::string name = "Bartholomew Fitzgerald Worthington the Third";
    EXPECT_EQ(texts->cutToWidth("Blue Fox", 400, 26, true), "Blue Fox");
    const std::string cut = texts->cutToWidth(name, 200, 26, true);
    ASSERT_GE(cut.size(), 4u);
    // The ellipsis takes three bytes in UTF-8, hence the 3 wherever a cut is taken apart.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(name.rfind(cut.substr(0, cut.size() - 3), 0), 0u) << cut;
    EXPECT_LE(texts->lineWidth(cut, 26, true), 200);
    // A cut for 260 must come out wider than 200; one that dropped more than needed would pass the
    // upper bound alone.
    EXPECT_GT(texts->lineWidth(texts->cutToWidth(name, 260, 26, true), 26, true), 200)
        << "the longest cut that fits";
}

TEST_F(TextCacheTest, ACutNeverSplitsAUtf8SequenceOrEndsInASpace) {
    const std::string name = "Zoë Åsa Øre Ünal Çelik Ñandú Ærø";
    for (float width = 20; width < 400; width += 7) {
        const std::string cut = texts->cutToWidth(name, width, 22, false);
        if (cut == name) {
            continue;
        }
        const std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(name.rfind(kept, 0), 0u) << cut;
        EXPECT_TRUE(kept.empty() || kept.back() != ' ') << cut;
        // The first dropped byte must not be a continuation byte (10xxxxxx). "ë" is C3 AB, so a
        // cut just before AB would fail.
        EXPECT_TRUE(kept.size() == name.size() ||
                    (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80)
            << "cut inside a character: " << cut;
    }
}

} // namespace
} // namespace engine::frontend
