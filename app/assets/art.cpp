/*
 * Maps a sprite id to its picture, world size and nine-slice border. Cats and spinner frames are
 * recognised by parsing a number out of the id; the remaining pictures sit in one table that also
 * holds their metrics. The parsers check the range, so a drawer gets a number within it and a bad
 * id falls through to the fallback. A new fixed picture needs one table row, while a new numbered
 * family needs a parser and a branch in makeSprite, spriteMetrics and allSpriteIds.
 */
#include "app/assets/art.h"

#include "app/assets/cat_art.h"
#include "app/assets/prop_art.h"
#include "game/presentation/asset_ids.h"

#include <charconv>

namespace asset = game::asset;

namespace assets {
namespace {

struct FixedSprite {
    std::string_view id;
    base::Texture (*make)();
    SpriteMetrics metrics;
    int sliceBorder;
};

constexpr SpriteMetrics centred(float width, float height) {
    return {width, height, 0.5f, 0.5f};
}

// The table holds plain function pointers without arguments, so a drawer that takes a parameter
// gets a small wrapper for each value used.
base::Texture giftBox1() {
    return drawGiftBox(1);
}
base::Texture giftBox2() {
    return drawGiftBox(2);
}
base::Texture rewardTable() {
    return drawOfferTable(false);
}
base::Texture giftTable() {
    return drawOfferTable(true);
}

// Tiles are a cell wide (2 units); a cat is a little narrower so neighbours do not touch.
const FixedSprite fixedSprites[] = {
    {asset::tileSprite, drawTableTile, centred(2.0f, 1.25f), 0},
    {asset::deleteBinSprite, drawDeleteBin, centred(1.8f, 1.8f), 0},
    {"gift_box/1", giftBox1, centred(1.6f, 1.6f), 0},
    {"gift_box/2", giftBox2, centred(1.6f, 1.6f), 0},
    {asset::woodPanelSprite, drawWoodPanel, centred(4.0f, 4.0f), 36},
    {asset::woodButtonSprite, drawWoodButton, centred(3.0f, 1.125f), 32},
    {asset::rewardOfferTableSprite, rewardTable, centred(2.5f, 2.0f), 0},
    {asset::giftOfferTableSprite, giftTable, centred(2.5f, 2.0f), 0},
    {asset::makeCatButtonSprite, drawMakeCatButton, centred(2.0f, 2.0f), 0},
    {asset::rippleSprite, drawRipple, centred(2.4f, 2.4f), 0},
    {asset::accountPlaceholderSprite, drawAccountPlaceholder, centred(1.5f, 1.5f), 0},
    {asset::backgroundSprite, drawBackground, centred(18.0f, 32.0f), 0},
    {asset::shopIconSprite, drawShopIcon, centred(1.0f, 1.0f), 0},
    {asset::ordersIconSprite, drawOrdersIcon, centred(1.0f, 1.0f), 0},
    {asset::friendsIconSprite, drawFriendsIcon, centred(1.0f, 1.0f), 0},
};

// Returns a pointer into the static table, valid for the whole run and not owned by the caller, or
// null when no row matches.
const FixedSprite* findFixed(std::string_view id) {
    for (const FixedSprite& sprite : fixedSprites) {
        if (sprite.id == id) {
            return &sprite;
        }
    }
    return nullptr;
}

/// The number after `prefix` when `id` is exactly prefix + a decimal in [lo, hi].
std::optional<int> numberAfter(std::string_view id, std::string_view prefix, int lo, int hi) {
    if (!id.starts_with(prefix) || id.size() == prefix.size()) {
        return std::nullopt;
    }
    const std::string_view digits = id.substr(prefix.size());
    // A leading zero is refused so that cat/07 is not a second name for cat/7; a lone 0 goes on to
    // the range check.
    if (digits.size() > 1 && digits.front() == '0') {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so 12x yields 12 and is caught
    // because end falls short. A number too large for int sets error.
    if (error != std::errc{} || end != digits.data() + digits.size() || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> catLevel(std::string_view id) {
    return numberAfter(id, "cat/", 1, asset::catLevels);
}
std::optional<int> spinnerFrame(std::string_view id) {
    return numberAfter(id, "spinner/", 0, asset::spinnerFrames - 1);
}

} // namespace

std::optional<base::Texture> makeSprite(std::string_view id) {
    if (const auto level = catLevel(id)) {
        return drawCat(*level);
    }
    if (const auto frame = spinnerFrame(id)) {
        return drawSpinnerFrame(*frame, asset::spinnerFrames);
    }
    if (const FixedSprite* sprite = findFixed(id)) {
        return sprite->make();
    }
    return std::nullopt;
}

SpriteMetrics spriteMetrics(std::string_view id) {
    if (catLevel(id)) {
        return centred(1.8f, 1.8f);
    }
    if (spinnerFrame(id)) {
        return centred(1.0f, 1.0f);
    }
    if (const FixedSprite* sprite = findFixed(id)) {
        return sprite->metrics;
    }
    return centred(1.0f, 1.0f);
}

// Cats and spinner frames are not in the table, so they give 0 just as unknown ids do.
int sliceBorder(std::string_view id) {
    const FixedSprite* sprite = findFixed(id);
    return sprite ? sprite->sliceBorder : 0;
}

std::vector<std::string> allSpriteIds() {
    std::vector<std::string> ids;
    for (int level = 1; level <= asset::catLevels; ++level) {
        ids.push_back(asset::catSprite(level));
    }
    for (const FixedSprite& sprite : fixedSprites) {
        // The string constructor that takes a string_view is explicit, so push_back would not
        // compile here.
        ids.emplace_back(sprite.id);
    }
    for (int frame = 0; frame < asset::spinnerFrames; ++frame) {
        ids.push_back(asset::spinnerSprite(frame));
    }
    return ids;
}

} // namespace assets
