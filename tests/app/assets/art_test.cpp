/*
 * Checks the drawn sprites and the app icon by measuring their pixels: ids, sizes, visible area,
 * repeatability and how far pictures differ. Textures are RGBA bytes, four to a pixel, row by row,
 * and the helpers reduce them to single numbers that the tests hold against thresholds. The tests
 * that compare cats share one list, built on first use, in which index i holds level i + 1. The
 * icon test scales larger icons down to 128 pixels before it compares them, because the difference
 * measure needs two textures of equal size.
 */
#include "app/assets/art.h"
#include "app/assets/cat_art.h"
#include "game/presentation/asset_ids.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace asset = game::asset;

struct ExpectedSprite {
    std::string id;
    int width;
    int height;
};

// Apart from the numbered cats and spinner frames this list is kept by hand. A new sprite has to
// be added here with its size, because the first test wants the listed ids to equal this set
// exactly.
std::vector<ExpectedSprite> everySpriteTheGameNames() {
    std::vector<ExpectedSprite> sprites;
    for (int level = 1; level <= asset::catLevels; ++level) {
        sprites.push_back({asset::catSprite(level), 128, 128});
    }
    // Frames count from 0 while cat levels count from 1, hence the different loop bounds.
    for (int frame = 0; frame < asset::spinnerFrames; ++frame) {
        sprites.push_back({asset::spinnerSprite(frame), 64, 64});
    }
    sprites.insert(sprites.end(), {{asset::tileSprite, 128, 80},
                                   {asset::deleteBinSprite, 128, 128},
                                   {asset::giftBoxSprite(1), 128, 128},
                                   {asset::giftBoxSprite(2), 128, 128},
                                   {asset::woodPanelSprite, 128, 128},
                                   {asset::woodButtonSprite, 192, 72},
                                   {asset::rewardOfferTableSprite, 160, 128},
                                   {asset::giftOfferTableSprite, 160, 128},
                                   {asset::makeCatButtonSprite, 128, 128},
                                   {asset::rippleSprite, 128, 128},
                                   {asset::accountPlaceholderSprite, 128, 128},
                                   {asset::backgroundSprite, 256, 456},
                                   {asset::shopIconSprite, 64, 64},
                                   {asset::ordersIconSprite, 64, 64},
                                   {asset::friendsIconSprite, 64, 64}});
    return sprites;
}

// Looks only at the alpha bytes, which sit at offsets 3, 7, 11 and so on. A 64 by 64 texture with
// 1024 pixels of alpha above 0 gives 1024 / 4096 = 0.25.
double visibleShare(const base::Texture& texture) {
    std::size_t visible = 0;
    for (std::size_t i = 3; i < texture.rgba.size(); i += 4) {
        visible += texture.rgba[i] > 0;
    }
    return static_cast<double>(visible) / (texture.width * texture.height);
}

// Mean colour difference per pixel, with transparent pixels counting as black.
double meanDifference(const base::Texture& a, const base::Texture& b) {
    double sum = 0;
    // Both textures must have the same size, as the offsets of `a` are used for `b` too.
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The products are computed as int, so bytes cannot wrap. An opaque 200 against an
            // opaque 100 gives (51000 - 25500) / 255 = 100.
            sum += std::abs(a.rgba[i + c] * a.rgba[i + 3] - b.rgba[i + c] * b.rgba[i + 3]) / 255.0;
        }
    }
    // Dividing by pixels times three channels keeps the result on the 0 to 255 scale, whatever the
    // texture size.
    return sum / (a.rgba.size() / 4 * 3);
}

std::array<double, 3> meanOpaqueColour(const base::Texture& t) {
    std::array<double, 3> sum{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < t.rgba.size(); i += 4) {
        // Half-transparent edge pixels are left out, so that only fully covered areas decide the
        // colour.
        if (t.rgba[i + 3] == 255) {
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += t.rgba[i + c];
            }
            ++count;
        }
    }
    for (double& s : sum) {
        // With no opaque pixel the divisor is 1 rather than 0 and the result is black.
        s /= static_cast<double>(std::max<std::size_t>(count, 1));
    }
    return sum;
}

// The function-local static is filled once and lives until the program ends, so callers may keep
// the reference. Each cat must have a picture, as the optional is dereferenced unchecked.
const std::vector<base::Texture>& allCats() {
    static const std::vector<base::Texture> cats = [] {
        std::vector<base::Texture> made;
        for (int level = 1; level <= asset::catLevels; ++level) {
            made.push_back(*assets::makeSprite(asset::catSprite(level)));
        }
        return made;
    }();
    return cats;
}

TEST(Art, EverySpriteTheGameNamesIsDrawnAtItsSizeAndListed) {
    const auto expected = everySpriteTheGameNames();
    std::set<std::string> expectedIds;
    for (const ExpectedSprite& sprite : expected) {
        SCOPED_TRACE(sprite.id);
        expectedIds.insert(sprite.id);
        const auto texture = assets::makeSprite(sprite.id);
        // Stops the test here, since the lines below dereference the texture.
        ASSERT_TRUE(texture.has_value());
        EXPECT_EQ(texture->width, sprite.width);
        EXPECT_EQ(texture->height, sprite.height);
        ASSERT_EQ(texture->rgba.size(), static_cast<std::size_t>(sprite.width) * sprite.height * 4);
        // For a 64 by 64 sprite this asks for at least 205 visible pixels of 4096, which catches a
        // blank picture of the right size.
        EXPECT_GT(visibleShare(*texture), 0.05);
    }
    const auto listed = assets::allSpriteIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expectedIds);
    // The set comparison finds missing and surplus ids but swallows duplicates; the plain count
    // finds those.
    EXPECT_EQ(listed.size(), expectedIds.size());
}

TEST(Art, IdsOutsideTheListHaveNoPicture) {
    // Near misses: numbers just outside a range, a leading zero, a trailing letter, a sign and a
    // trailing space. An id must match in full and has one spelling only.
    for (const char* id :
         {"", "cat/0", "cat/201", "cat/07", "cat/7x", "cat/-1", "spinner/30", "gift_box/3", "tile "}) {
        EXPECT_FALSE(assets::makeSprite(id).has_value()) << id;
    }
}

TEST(Art, TheSameIdAlwaysGivesTheSamePixels) {
    for (const char* id : {"cat/77", "gift_box/2", "spinner/13"}) {
        EXPECT_EQ(assets::makeSprite(id)->rgba, assets::makeSprite(id)->rgba) << id;
    }
}

// The closest neighbours measure about 4.5 and the badge corner alone about 2, so a pair below 3
// has lost its coat pattern, colour or accessory difference.
TEST(Art, NeighbouringLevelsLookDifferent) {
    const auto& cats = allCats();
    for (std::size_t i = 1; i < cats.size(); ++i) {
        // `cats[i - 1]` is level i, so i = 1 compares and reports levels 1 and 2.
        EXPECT_GT(meanDifference(cats[i - 1], cats[i]), 3.0) << "levels " << i << " and " << i + 1;
    }
}

TEST(Art, EachBandOfTwentyLevelsHasItsOwnColour) {
    const auto& cats = allCats();
    for (std::size_t band = 1; band < 10; ++band) {
        // Compares the first cat of each band: band 1 takes indices 0 and 20, which are levels 1
        // and 21. The last round reads index 180, so the list must reach at least level 181.
        const auto previous = meanOpaqueColour(cats[(band - 1) * 20]);
        const auto current = meanOpaqueColour(cats[band * 20]);
        // Straight-line distance in RGB. Channel differences of 10, 20 and 20 give exactly 30 and
        // would still fail.
        const double distance =
            std::hypot(previous[0] - current[0], previous[1] - current[1], previous[2] - current[2]);
        EXPECT_GT(distance, 30.0) << "bands " << band << " and " << band + 1;
    }
}

TEST(Art, CatsFitTheirCellAndTilesSpanIt) {
    const auto cat = assets::spriteMetrics(asset::catSprite(1));
    const auto tile = assets::spriteMetrics(asset::tileSprite);
    EXPECT_LT(cat.worldWidth, 2.0f);
    EXPECT_FLOAT_EQ(tile.worldWidth, 2.0f);
    // The world size must keep the picture's proportions: 2 wide makes the tile 2 * 80 / 128 =
    // 1.25 high.
    EXPECT_FLOAT_EQ(tile.worldWidth / tile.worldHeight, 128.0f / 80.0f);
    EXPECT_GT(assets::sliceBorder(asset::woodPanelSprite), 0);
    EXPECT_EQ(assets::sliceBorder(asset::catSprite(1)), 0);
}

// `texture` made `factor` times smaller, each pixel the mean of its block (colours weighted by
// their alpha, as the eye sees them over a background).
base::Texture shrunk(const base::Texture& texture, int factor) {
    // `factor` should divide both sides evenly; the integer division drops any rows and columns
    // left over.
    base::Texture small{texture.width / factor, texture.height / factor, {}};
    small.rgba.resize(static_cast<std::size_t>(small.width) * small.height * 4);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            std::array<double, 4> sum{};
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    const auto* px =
                        &texture.rgba[(static_cast<std::size_t>(y * factor + dy) * texture.width +
                                       x * factor + dx) *
                                      4];
                    for (std::size_t c = 0; c < 3; ++c) {
                        sum[c] += px[c] * px[3] / 255.0;
                    }
                    sum[3] += px[3];
                }
            }
            auto* out = &small.rgba[(static_cast<std::size_t>(y) * small.width + x) * 4];
            const double alpha = sum[3] / (factor * factor);
            for (std::size_t c = 0; c < 3; ++c) {
                // Dividing by the alpha undoes the weighting. With factor 2, one opaque pixel of
                // 200 among three transparent ones has sum 200 and alpha 63.75, so the colour is
                // 50 * 255 / 63.75 = 200 again and not a darkened 50. A wholly transparent block
                // would divide by zero and becomes black instead.
                out[c] = static_cast<std::uint8_t>(
                    alpha > 0 ? std::lround(sum[c] / (factor * factor) * 255.0 / alpha) : 0);
            }
            out[3] = static_cast<std::uint8_t>(std::lround(alpha));
        }
    }
    return small;
}

TEST(Art, TheIconIsTheFirstCatWithoutItsBadgeAtEverySize) {
    const auto cat = *assets::makeSprite(asset::catSprite(1));
    const auto icon = assets::drawAppIcon(128);
    ASSERT_EQ(icon.rgba.size(), cat.rgba.size());
    std::size_t differentInBadgeCorner = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * 128 + x) * 4;
            // The corner spans 86 to 127 both ways, 42 * 42 = 1764 pixels. Outside it the icon
            // must equal the cat byte for byte.
            const bool inBadgeCorner = x >= 86 && y >= 86;
            const bool same = std::equal(&icon.rgba[i], &icon.rgba[i + 4], &cat.rgba[i]);
            if (inBadgeCorner) {
                differentInBadgeCorner += !same;
            } else {
                ASSERT_TRUE(same) << "pixel " << x << ", " << y;
            }
        }
    }
    // Without this lower bound the test would also pass if the icon still carried the badge.
    EXPECT_GT(differentInBadgeCorner, 400u);
    // Larger icons are the same picture drawn finer, not another one.
    for (int factor : {2, 4}) {
        const auto large = assets::drawAppIcon(128 * factor);
        ASSERT_EQ(large.width, 128 * factor);
        ASSERT_EQ(large.height, 128 * factor);
        EXPECT_LT(meanDifference(shrunk(large, factor), icon), 1.0) << 128 * factor << " px";
    }
    // 128 is no multiple of 48, so this icon cannot be compared by block averaging and only its
    // size is checked.
    const auto smallest = assets::drawAppIcon(48);
    EXPECT_EQ(smallest.width, 48);
    EXPECT_EQ(smallest.height, 48);
}

} // namespace
