/*
 * Paints a cat for a level by layering shapes, each given as a distance function that is negative
 * inside the shape and positive outside. lookFor first turns the level into a CatLook with
 * colours, pattern, accessories and random marks, and the drawing functions only read it. Body,
 * face, neck item and head item go down in that order, later ones covering earlier ones; drawCat
 * then adds the level badge, which drawAppIcon leaves out. The distances of the body parts come
 * from one shared Silhouette built at first use, so they must not depend on the look.
 */
#include "app/assets/cat_art.h"

#include "app/assets/canvas.h"
#include "app/assets/digit_font.h"
#include "app/assets/seeded_random.h"

#include <array>
#include <string>
#include <vector>

namespace assets {
namespace {

// Layout of a cat on its 128 × 128 canvas, in pixels, y down.
constexpr Vec headCentre{64, 54};
constexpr Vec headRadii{41, 33};
// The body spans y 70 to 120 and the head y 21 to 87, so they overlap by 17 pixels and the head,
// painted later, hides the join.
constexpr Vec bodyCentre{64, 95};
constexpr Vec bodyRadii{31, 25};
// Left and right pairs mirror about x = 64: 128 - 51 = 77 for the paws and 128 - 47 = 81 for the
// eyes. Move both of a pair together.
constexpr Vec pawLeft{51, 115};
constexpr Vec pawRight{77, 115};
constexpr Vec pawRadii{10, 7};
constexpr Vec eyeLeft{47, 57};
constexpr Vec eyeRight{81, 57};
// With radius 19 the badge reaches 125 to the right and downwards, just inside the 128-pixel
// canvas.
constexpr Vec badgeCentre{106, 106};
constexpr float badgeRadius = 19;

// Parts overlap on the canvas, so a point alone does not decide the fur colour; patternMarks needs
// to know which part is being painted there.
enum class Part { Head, Body, Tail, Ear, Paw };
// lookFor casts the numbers 0 to 9 straight to this enum, so the order here decides which level
// wears which pattern, and there must be ten values.
enum class Pattern { Plain, Tabby, Spots, Patches, Tuxedo, Pointed, Socks, Bicolor, EyePatch, Marble };
enum class NeckItem { None, Collar, Bell, BowTie, Scarf };
enum class HeadItem { None, Bow, Flower, PartyHat, Glasses, Crown, Halo };

// Colours are packed as 0xRRGGBB. The first two colour the fur and its outline; the third is used
// for the level badge alone.
struct Band {
    std::uint32_t base;
    std::uint32_t secondary;
    std::uint32_t badge;
};
// One colour family per 20 levels, ordered so neighbouring bands contrast.
constexpr std::array<Band, 10> bands{{
    {0xF6A553, 0xC7611F, 0xE8553B}, // ginger
    {0xB3BDCB, 0x5D6A7E, 0x4E6E95}, // grey
    {0xF2D5A6, 0xC98A4B, 0xC98B3F}, // cream
    {0xA0704E, 0x563626, 0x7A4B2C}, // chocolate
    {0xF8BACB, 0xDE6C8D, 0xE0508A}, // pink
    {0xA9E5C3, 0x47AD80, 0x2FA36B}, // mint
    {0xA3CFF3, 0x4686CB, 0x2F7FD8}, // sky
    {0xCDB5EF, 0x875FC6, 0x8A4FD0}, // lavender
    {0xFFD866, 0xDD941A, 0xE3A21A}, // gold
    {0x4C507E, 0xF2C75C, 0x262A66}, // midnight with golden marks
}};
// Each band takes two neighbouring entries, one per ten levels, so the sequence repeats after
// three bands.
constexpr std::array<std::uint32_t, 6> irises{0x72C15E, 0x3E9FE3, 0xE8A317, 0x58C6B8, 0xC77A2E, 0x9B7BE0};
// Changes every ten levels and repeats after fifty, so levels 1 to 10 and 51 to 60 share a colour.
constexpr std::array<std::uint32_t, 5> accessoryColours{0xE23B4A, 0x2E8FE0, 0x8E44C9, 0x1FA67A, 0xFF8A1E};

struct Accessories {
    NeckItem neck;
    HeadItem head;
};
// One entry per ten levels: the further the player gets, the fancier the cat.
constexpr std::array<Accessories, 20> accessoriesByDecade{{
    {NeckItem::None, HeadItem::None},       {NeckItem::Collar, HeadItem::None},
    {NeckItem::Bell, HeadItem::None},       {NeckItem::BowTie, HeadItem::None},
    {NeckItem::Scarf, HeadItem::None},      {NeckItem::Collar, HeadItem::Bow},
    {NeckItem::Bell, HeadItem::Bow},        {NeckItem::BowTie, HeadItem::Flower},
    {NeckItem::Scarf, HeadItem::Flower},    {NeckItem::Bell, HeadItem::Flower},
    {NeckItem::Collar, HeadItem::PartyHat}, {NeckItem::BowTie, HeadItem::PartyHat},
    {NeckItem::Bell, HeadItem::Glasses},    {NeckItem::Scarf, HeadItem::Glasses},
    {NeckItem::Collar, HeadItem::Crown},    {NeckItem::Bell, HeadItem::Crown},
    {NeckItem::BowTie, HeadItem::Crown},    {NeckItem::Scarf, HeadItem::Crown},
    {NeckItem::Bell, HeadItem::Halo},       {NeckItem::BowTie, HeadItem::Halo},
}};

// A round mark, with centre and radius in canvas pixels.
struct Blob {
    Vec centre;
    float radius;
};

// Holds what differs from one cat to the next. The two blob lists are filled for Spots and Patches
// and stay empty for the other patterns, which patternMarks computes from the position alone.
struct CatLook {
    int level;
    Color base, secondary, white, outline, iris, badge, accessory;
    Pattern pattern;
    Accessories items;
    std::vector<Blob> spots;  // secondary-colour marks
    std::vector<Blob> whites; // white marks
};

// Turns a distance into an opacity from 0 to 1, with 0.5 exactly on the edge. Softness is the
// width of the ramp in pixels: with 4, a point 2 pixels inside gives 1 and a point 2 pixels
// outside gives 0. It must not be zero.
float coverage(float distance, float softness = 1.0f) {
    return std::clamp(0.5f - distance / softness, 0.0f, 1.0f);
}

Vec mirrored(Vec p) {
    return {128 - p.x, p.y};
}

// Braces evaluate left to right, so each blob draws x, y and radius from the generator in that
// order. Reordering these calls would change the marks of existing cats.
std::vector<Blob> scatter(SeededRandom& random, int count, Bounds area, float rMin, float rMax) {
    std::vector<Blob> blobs;
    for (int i = 0; i < count; ++i) {
        blobs.push_back(
            {{random.range(area.x0, area.x1), random.range(area.y0, area.y1)}, random.range(rMin, rMax)});
    }
    return blobs;
}

// The level must lie in 1 to 200, because it indexes the tables unchecked. Level 137 gives band 6
// (sky), inBand 16 and half 1, so it has the deeper coat, pattern 6 (Socks) and accessory entry
// 13, a scarf with glasses.
CatLook lookFor(int level) {
    const int band = (level - 1) / 20;
    const int inBand = (level - 1) % 20;
    const int half = inBand / 10;
    const Band& colours = bands[static_cast<std::size_t>(band)];
    CatLook look{};
    look.level = level;
    look.base = rgb(colours.base);
    look.secondary = rgb(colours.secondary);
    // Band 9 is scaled darker instead of mixed, because its golden secondary is lighter than its
    // base and mixing it in would brighten the coat.
    if (half == 1) {
        // The second ten of a band wear a deeper coat so they read as a step up.
        look.base = band == 9 ? scaled(look.base, 0.72f) : mix(look.base, look.secondary, 0.28f);
        // Must follow the change of base, which mixes in the secondary before it is darkened.
        look.secondary = scaled(look.secondary, 0.82f);
    }
    look.white = rgb(0xFFF7EE);
    // Uses the secondary as already adjusted for the half, so the second ten get a darker outline
    // too. Band 9 has a fixed colour because half of its gold would not be dark enough to match
    // the midnight coat.
    look.outline = band == 9 ? rgb(0x17182E) : mix(scaled(look.secondary, 0.5f), rgb(0x3B2A20), 0.5f);
    // Band 4 in its second half gives 4 * 2 + 1 = 9, and 9 % 6 picks entry 3.
    look.iris = rgb(irises[static_cast<std::size_t>((band * 2 + half) % static_cast<int>(irises.size()))]);
    look.badge = rgb(colours.badge);
    look.accessory = rgb(accessoryColours[static_cast<std::size_t>((level - 1) / 10 % 5)]);
    look.pattern = static_cast<Pattern>(inBand % 10);
    look.items = accessoriesByDecade[static_cast<std::size_t>((level - 1) / 10)];
    // Seeding with the level makes the marks repeatable for a given cat. The scatter calls below
    // share this one generator, so their order, counts and ranges are all part of the look.
    SeededRandom random("cat/" + std::to_string(level));
    if (look.pattern == Pattern::Spots) {
        look.spots = scatter(random, 9, {40, 76, 90, 116}, 3.0f, 5.0f);
        // Head spots stay on the forehead: the lowest reaches y 40 + 4 = 44, above the eyes, whose
        // rims start near y 46. They join the body spots in one list, so a mark can run across the
        // join of head and body.
        const auto headSpots = scatter(random, 4, {34, 26, 94, 40}, 2.5f, 4.0f);
        look.spots.insert(look.spots.end(), headSpots.begin(), headSpots.end());
    } else if (look.pattern == Pattern::Patches) {
        look.spots = scatter(random, 3, {30, 30, 98, 108}, 11.0f, 17.0f);
        look.whites = scatter(random, 2, {36, 70, 92, 112}, 9.0f, 13.0f);
    }
    return look;
}

// The nearest blob decides, so overlapping blobs merge without a seam. With an empty list the
// distance stays huge and the result is 0.
float blobCoverage(const std::vector<Blob>& blobs, Vec p, float softness) {
    float d = 1e9f;
    for (const Blob& b : blobs) {
        d = std::min(d, sdf::circle(p, b.centre, b.radius));
    }
    return coverage(d, softness);
}

// Makes soft-edged stripes from a sine. The factor the caller applies to the position sets the
// spacing, for example 0.6 per pixel gives a stripe about every 10.5 pixels, and a higher
// threshold makes the stripes thinner.
float wave(float v, float threshold) {
    return smoothstep(threshold - 0.2f, threshold + 0.2f, std::sin(v));
}

// Strengths from 0 to 1 for the two mark colours. furColour applies white after secondary, so
// white 1 hides whatever secondary says.
struct Marks {
    float secondary = 0;
    float white = 0;
};

// These three soft white areas are shared by several patterns, so changing one alters many coats.
// The muzzle lies under the nose and mouth, and the blaze widens from a tip at y 32 down to y 66.
float muzzle(Vec p) {
    return coverage(sdf::ellipse(p, {64, 70}, {16, 11}), 4);
}
float chest(Vec p) {
    return coverage(sdf::ellipse(p, {64, 101}, {15, 18}), 4);
}
float blaze(Vec p) {
    return coverage(sdf::triangle(p, {64, 32}, {57, 66}, {71, 66}), 3);
}

// Works out the marks at one point of one part. A part that a pattern does not mention keeps 0 for
// both strengths and so shows the plain base colour.
Marks patternMarks(const CatLook& look, Vec p, Part part) {
    Marks m;
    switch (look.pattern) {
    case Pattern::Plain:
        m.white = part == Part::Head ? 0.6f * muzzle(p) : part == Part::Body ? 0.5f * chest(p) : 0;
        break;
    case Pattern::Tabby:
        if (part == Part::Head) {
            // The smallest distance joins all strokes into one shape: three on the forehead and
            // two on each cheek. The right cheek reuses the left coordinates by mirroring the
            // point.
            const float d = std::min(
                {sdf::segment(p, {54, 24}, {56, 36}, 2.4f), sdf::segment(p, {64, 21}, {64, 38}, 2.6f),
                 sdf::segment(p, {74, 24}, {72, 36}, 2.4f), sdf::segment(p, {23, 56}, {33, 59}, 2.0f),
                 sdf::segment(p, {24, 64}, {32, 65}, 2.0f),
                 sdf::segment(mirrored(p), {23, 56}, {33, 59}, 2.0f),
                 sdf::segment(mirrored(p), {24, 64}, {32, 65}, 2.0f)});
            m.secondary = coverage(d);
            m.white = 0.5f * muzzle(p);
        } else if (part == Part::Body) {
            // The inner sine bends the horizontal stripes by up to 3 pixels, and the last factor
            // fades them out over the chest.
            m.secondary = wave((p.y + 3 * std::sin(p.x * 0.2f)) * 0.6f, 0.45f) * (1 - chest(p));
        } else if (part == Part::Tail) {
            m.secondary = wave(p.y * 0.6f, 0.3f);
        }
        break;
    case Pattern::Spots:
        if (part == Part::Head || part == Part::Body) {
            m.secondary = blobCoverage(look.spots, p, 1.0f);
        }
        m.white = part == Part::Head ? 0.5f * muzzle(p) : 0;
        if (part == Part::Tail) {
            // With y running down, this selects the raised end of the tail, which finishes at y
            // 60.
            m.secondary = p.y < 76 ? 1.0f : 0.0f;
        }
        break;
    case Pattern::Patches:
        // The condition covers the whole left ear; every other part, the right ear included, takes
        // its colour from the blobs.
        m.secondary = part == Part::Ear && p.x < 64 ? 1.0f : blobCoverage(look.spots, p, 2.0f);
        m.white = std::max(blobCoverage(look.whites, p, 2.0f), part == Part::Head ? muzzle(p) : 0.0f);
        if (part == Part::Paw) {
            m.white = 1;
        }
        break;
    case Pattern::Tuxedo:
        // Full strength everywhere means the base colour never shows; this coat is the secondary
        // colour with white on it.
        m.secondary = 1;
        if (part == Part::Head) {
            // The smoothstep fades the blaze in between y 34 and 48, so it has no hard tip on the
            // forehead.
            m.white = std::max(muzzle(p), blaze(p) * smoothstep(34, 48, p.y));
        } else if (part == Part::Body) {
            m.white = chest(p);
        } else if (part == Part::Paw) {
            m.white = 1;
        }
        break;
    case Pattern::Pointed:
        // White is mixed in last and on every part, so it pales the base and also softens the dark
        // face, ears, paws and tail.
        m.white = 0.55f;
        if (part == Part::Head) {
            m.secondary = coverage(sdf::ellipse(p, {64, 66}, {20, 15}), 10);
        } else if (part != Part::Body) {
            m.secondary = 1;
        }
        break;
    case Pattern::Socks:
        if (part == Part::Head) {
            m.white = std::max(blaze(p), muzzle(p));
        } else if (part == Part::Body) {
            m.white = chest(p);
        } else if (part == Part::Paw) {
            m.white = 1;
        } else if (part == Part::Tail) {
            m.white = p.y < 76 ? 1.0f : 0.0f;
        }
        break;
    case Pattern::Bicolor: {
        // White below, a darker cap over the crown, the ears and the tail.
        const float line = part == Part::Head ? 62 + 0.012f * (p.x - 64) * (p.x - 64) : 97;
        // White starts below the line. On the head the line is a curve, at y 62 in the middle and
        // about y 73 at 30 pixels to either side, so the white forms a dome around the muzzle.
        m.white = part == Part::Paw                         ? 1.0f
                  : part == Part::Tail || part == Part::Ear ? 0.0f
                                                            : coverage(line - p.y, 1.5f);
        // The cap ends at y 40 in the middle of the head and a little higher towards the sides.
        m.secondary = part == Part::Ear || part == Part::Tail ? 1.0f
                      : part == Part::Head ? coverage(p.y - 40 + 0.004f * (p.x - 64) * (p.x - 64), 3)
                                           : 0.0f;
        break;
    }
    case Pattern::EyePatch:
        if (part == Part::Head) {
            // Sits around the right eye, whose centre is at 81, 57, and goes with the dark right
            // ear below.
            m.secondary = coverage(sdf::circle(p, {83, 52}, 15), 1.5f);
            m.white = 0.5f * muzzle(p);
        } else if (part == Part::Ear) {
            m.secondary = p.x > 64 ? 1.0f : 0.0f;
        } else if (part == Part::Body) {
            m.secondary = coverage(sdf::ellipse(p, {80, 88}, {14, 11}), 1.5f);
        } else if (part == Part::Tail) {
            // A threshold of 0 makes the dark and light stripes equally wide.
            m.secondary = wave(p.y * 0.7f, 0.0f);
        }
        break;
    case Pattern::Marble:
        if (part == Part::Head) {
            // Four joined strokes form a letter M on the forehead.
            const float d = std::min(
                {sdf::segment(p, {50, 37}, {55, 26}, 2.2f), sdf::segment(p, {55, 26}, {64, 34}, 2.2f),
                 sdf::segment(p, {64, 34}, {73, 26}, 2.2f), sdf::segment(p, {73, 26}, {78, 37}, 2.2f)});
            m.secondary = coverage(d);
            m.white = 0.5f * muzzle(p);
        } else if (part == Part::Body) {
            // Striping by distance from a point right of the middle gives rings about 11 pixels
            // apart instead of straight bands.
            m.secondary = wave(length(p - Vec{74, 94}) * 0.55f, 0.35f);
        } else if (part == Part::Tail) {
            m.secondary = 0.85f;
        }
        break;
    }
    return m;
}

// Soft top light and a darker rim make the flat shapes look round.
Color lit(Color c, Vec p, Vec centre, Vec radii, float distance) {
    // The factor is 1.07 at the centre height, 1.19 at the top and 0.95 at the bottom. Only the y
    // values of centre and radii matter, so left and right parts can share the same ones.
    const float vertical = 1.07f - 0.12f * (p.y - centre.y) / radii.y;
    // The smoothstep edges run downwards because distances inside are negative: the factor is 0.86
    // on the edge and reaches 1 at 7 pixels inside.
    const float rim = 0.86f + 0.14f * smoothstep(0.0f, -7.0f, distance);
    return scaled(c, vertical * rim);
}

Color furColour(const CatLook& look, Vec p, Part part) {
    const Marks m = patternMarks(look, p, part);
    return mix(mix(look.base, look.secondary, m.secondary), look.white, m.white);
}

// Mirrors the point rather than the triangle, so both ears come from one set of corners.
// Subtracting 3 grows the triangle by 3 pixels and rounds its corners.
float earDistance(Vec p, bool right) {
    const Vec q = right ? mirrored(p) : p;
    return sdf::triangle(q, {30, 42}, {33, 12}, {56, 28}) - 3.0f;
}

// The tail curls up beside the body: a cubic curve sampled into short tapering capsules.
struct TailPiece {
    Vec from, to;
    float radius;
};
constexpr int tailPieces = 10;

// The curve starts at 44, 110, inside the body, which is painted over it and hides the root, and
// ends at 22, 60. Each piece ends at the point where the next begins, so there are no gaps, and
// the radius shrinks from 6.64 to 5.2.
std::array<TailPiece, tailPieces> makeTail() {
    const std::array<Vec, 4> control{{{44, 110}, {4, 112}, {2, 70}, {22, 60}}};
    auto at = [&](float t) {
        const float u = 1 - t;
        return control[0] * (u * u * u) + control[1] * (3 * u * u * t) + control[2] * (3 * u * t * t) +
               control[3] * (t * t * t);
    };
    std::array<TailPiece, tailPieces> pieces{};
    for (int i = 0; i < tailPieces; ++i) {
        const float t0 = static_cast<float>(i) / tailPieces, t1 = static_cast<float>(i + 1) / tailPieces;
        pieces[static_cast<std::size_t>(i)] = {at(t0), at(t1), 6.8f - 1.6f * t1};
    }
    return pieces;
}

float tailDistance(Vec p, const std::array<TailPiece, tailPieces>& tail) {
    float d = 1e9f;
    for (const TailPiece& piece : tail) {
        d = std::min(d, sdf::segment(p, piece.from, piece.to, piece.radius));
    }
    return d;
}

float headDistance(Vec p) {
    return sdf::ellipse(p, headCentre, headRadii);
}
float bodyDistance(Vec p) {
    return sdf::ellipse(p, bodyCentre, bodyRadii);
}
// Both paws form one shape, so a single field and a single fill serve the pair.
float pawDistance(Vec p) {
    return std::min(sdf::ellipse(p, pawLeft, pawRadii), sdf::ellipse(p, pawRight, pawRadii));
}

// Every cat has the same silhouette, so its parts' distances are measured once per process and
// looked up per pixel; only the coat differs from cat to cat.
class DistanceField {
public:
    // Calls the distance function once for each pixel, at the pixel's centre, and stores the
    // results row by row.
    template <class Distance>
    explicit DistanceField(Distance distance) : m_values(catSpriteSize * catSpriteSize) {
        for (int y = 0; y < catSpriteSize; ++y) {
            for (int x = 0; x < catSpriteSize; ++x) {
                m_values[static_cast<std::size_t>(y * catSpriteSize + x)] = distance(Vec{x + 0.5f, y + 0.5f});
            }
        }
    }
    /// Distance at `p`: measured at the cat canvas's pixel centres, interpolated between them
    /// when the cat is drawn at a higher resolution (the game's icon).
    float operator()(Vec p) const {
        // Pixel centres lie at half coordinates, so taking off 0.5 turns a position into a table
        // index: 10.5 becomes column 10. Points beyond the outermost centres are clamped and get
        // the value at the border.
        const float gx = std::clamp(p.x - 0.5f, 0.0f, catSpriteSize - 1.0f);
        const float gy = std::clamp(p.y - 0.5f, 0.0f, catSpriteSize - 1.0f);
        const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
        const float tx = gx - x0, ty = gy - y0;
        // At the cat's own resolution each sampled centre falls exactly on an entry, so the blend
        // below is skipped.
        if (tx == 0 && ty == 0) {
            return at(x0, y0);
        }
        // In the last column or row there is no next entry, so the last one is used twice instead
        // of reading past the table.
        const int x1 = std::min(x0 + 1, catSpriteSize - 1), y1 = std::min(y0 + 1, catSpriteSize - 1);
        // Blends along x in both rows, then between the rows. For x = 10.75 the index is 10.25, so
        // the value lies a quarter of the way from column 10 to column 11.
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
        return top + (bottom - top) * ty;
    }

private:
    float at(int x, int y) const { return m_values[static_cast<std::size_t>(y * catSpriteSize + x)]; }

    std::vector<float> m_values;
};

// Holds one field for each separately painted shape. The tail's pieces are computed once and
// captured by the lambda, so the curve is not sampled again for each pixel.
struct Silhouette {
    DistanceField tail{[pieces = makeTail()](Vec p) { return tailDistance(p, pieces); }};
    DistanceField body{bodyDistance};
    DistanceField paws{pawDistance};
    DistanceField ears[2]{DistanceField{[](Vec p) { return earDistance(p, false); }},
                          DistanceField{[](Vec p) { return earDistance(p, true); }}};
    DistanceField innerEars[2]{DistanceField{[](Vec p) {
                                   return sdf::triangle(p, {36, 36}, {37, 20}, {50, 30}) - 1.5f;
                               }},
                               DistanceField{[](Vec p) {
                                   return sdf::triangle(mirrored(p), {36, 36}, {37, 20}, {50, 30}) - 1.5f;
                               }}};
    DistanceField head{headDistance};
};

// The static is built on the first call, and the language makes other threads that arrive
// meanwhile wait for it. It is const and lives until the program ends, so callers may keep the
// reference.
const Silhouette& silhouette() {
    static const Silhouette shared;
    return shared;
}

// Paints from back to front: ground shadow, all outlines, then tail, body, paws, ears and head.
// The order matters, since each fill covers what lies beneath it.
void drawBodyParts(Canvas& canvas, const CatLook& look) {
    const Silhouette& parts = silhouette();
    canvas.fill(
        around({64, 121}, 40, 6),
        [](Vec p) {
            return sdf::ellipse(p, {64, 121}, {40, 5.5f});
        },
        rgb(0x000000, 0.16f));
    // Every outline goes down before any fur, so the parts share one silhouette edge.
    const Bounds tailBounds{0, 52, 54, 122};
    const Bounds bodyBounds = around(bodyCentre, bodyRadii.x + 2, bodyRadii.y + 2);
    const Bounds pawBounds{36, 104, 92, 126};
    const Bounds earBounds[2] = {{18, 4, 64, 50}, {64, 4, 110, 50}};
    const float outline = 2.2f;
    canvas.fill(
        tailBounds, [&](Vec p) { return parts.tail(p) - outline; }, look.outline);
    canvas.fill(
        bodyBounds, [&](Vec p) { return parts.body(p) - outline; }, look.outline);
    canvas.fill(
        pawBounds, [&](Vec p) { return parts.paws(p) - outline; }, look.outline);
    // The bool doubles as an array index, false being 0 for the left ear and true 1 for the right.
    for (bool right : {false, true}) {
        canvas.fill(
            earBounds[right], [&](Vec p) { return parts.ears[right](p) - outline; }, look.outline);
    }
    canvas.fill(
        around(headCentre, headRadii.x + 2, headRadii.y + 2), [&](Vec p) { return parts.head(p) - outline; },
        look.outline);
    canvas.fill(tailBounds, parts.tail, [&](Vec p, float d) {
        return lit(furColour(look, p, Part::Tail), p, {20, 90}, {12, 22}, d);
    });
    canvas.fill(bodyBounds, parts.body, [&](Vec p, float d) {
        return lit(furColour(look, p, Part::Body), p, bodyCentre, bodyRadii, d);
    });
    // The body fur has just covered the upper part of the paws' first outline, so a thinner one is
    // drawn again to set the paws off from the body.
    canvas.fill(
        pawBounds, [&](Vec p) { return parts.paws(p) - 1.3f; }, look.outline);
    canvas.fill(pawBounds, parts.paws, [&](Vec p, float d) {
        return lit(furColour(look, p, Part::Paw), p, {64, 115}, pawRadii, d);
    });
    for (bool right : {false, true}) {
        canvas.fill(earBounds[right], parts.ears[right], [&](Vec p, float d) {
            return lit(furColour(look, p, Part::Ear), p, {40, 30}, {10, 16}, d);
        });
        // Slightly transparent, so some of the coat colour comes through the pink.
        canvas.fill(earBounds[right], parts.innerEars[right], rgb(0xF4A0B0, 0.85f));
    }
    // As with the paws, this thin line separates the head from the ears and body fur painted
    // before it.
    canvas.fill(
        around(headCentre, headRadii.x + 2, headRadii.y + 2), [&](Vec p) { return parts.head(p) - 1.4f; },
        look.outline);
    canvas.fill(around(headCentre, headRadii.x, headRadii.y), parts.head, [&](Vec p, float d) {
        return lit(furColour(look, p, Part::Head), p, headCentre, headRadii, d);
    });
}

// Runs after the fur because it paints straight over the head. Each eye is built up as rim, iris,
// pupil and two highlights, in that order.
void drawFace(Canvas& canvas, const CatLook& look) {
    const Color dark = rgb(0x2A1E1A);
    for (Vec eye : {eyeLeft, eyeRight}) {
        canvas.fill(
            around(eye, 10, 11),
            [eye](Vec p) {
                // The rim is the iris shape grown by 1.2 pixels; the iris fill that follows leaves
                // just this ring visible.
                return sdf::ellipse(p, eye, {8.0f, 9.5f}) - 1.2f;
            },
            look.level > 180 ? rgb(0xFFF1C8) : dark);
        canvas.fill(
            around(eye, 9, 10),
            [eye](Vec p) {
                return sdf::ellipse(p, eye, {8.0f, 9.5f});
            },
            [&](Vec p, float) {
                // The iris is darkest near its top and reaches its full colour 6 pixels below the
                // eye's centre.
                return mix(scaled(look.iris, 0.6f), look.iris, smoothstep(eye.y - 8, eye.y + 6, p.y));
            });
        const Vec pupil{eye.x, eye.y + 0.5f};
        canvas.fill(
            around(pupil, 6, 8),
            [pupil](Vec p) {
                return sdf::ellipse(p, pupil, {5.2f, 7.2f});
            },
            dark);
        // The offsets are the same for both eyes and deliberately not mirrored, so the light seems
        // to come from one side.
        const Vec shine{eye.x + 2.6f, eye.y - 3.6f};
        canvas.fill(
            around(shine, 3, 3), [shine](Vec p) { return sdf::circle(p, shine, 2.7f); }, rgb(0xFFFFFF));
        const Vec glint{eye.x - 2.4f, eye.y + 3.4f};
        canvas.fill(
            around(glint, 2, 2), [glint](Vec p) { return sdf::circle(p, glint, 1.3f); }, rgb(0xFFFFFF, 0.9f));
    }
    for (Vec cheek : {Vec{37, 70}, Vec{91, 70}}) {
        // The blush has no visible edge: its opacity grows from 0 at the outline to one half at 3
        // pixels inside.
        canvas.fill(
            around(cheek, 8, 5),
            [cheek](Vec p) {
                return sdf::ellipse(p, cheek, {7, 4.2f});
            },
            [](Vec, float d) { return rgb(0xFF8FA3, 0.5f * smoothstep(0.5f, -3.0f, d)); });
    }
    canvas.fill(
        {56, 60, 72, 76},
        [](Vec p) {
            return sdf::triangle(p, {60, 64}, {68, 64}, {64, 68.5f}) - 1.3f;
        },
        rgb(0xE8707F));
    // The arc centres lie 3.4 to either side of x = 64 and the radius is also 3.4, so the two
    // curves meet under the nose.
    canvas.fill(
        {54, 64, 74, 76},
        [](Vec p) {
            return std::min(sdf::lowerArc(p, {60.6f, 68.5f}, 3.4f, 0.9f),
                            sdf::lowerArc(p, {67.4f, 68.5f}, 3.4f, 0.9f));
        },
        look.outline);
    // Only the left whiskers are listed, from cheek to tip; the loop mirrors them for the right
    // side.
    const std::array<std::pair<Vec, Vec>, 3> whiskers{
        {{{34, 66}, {13, 62}}, {{34, 70}, {12, 71}}, {{35, 74}, {15, 79}}}};
    const Color whiskerColour = withAlpha(look.outline, 0.75f);
    for (const auto& [from, to] : whiskers) {
        for (bool right : {false, true}) {
            const Vec a = right ? mirrored(from) : from;
            const Vec b = right ? mirrored(to) : to;
            // A left whisker runs towards smaller x and its mirror towards larger x, so min and
            // max are needed to get a proper rectangle. The margin of 2 leaves room for the
            // stroke's thickness.
            canvas.fill(
                {std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::max(a.x, b.x) + 2,
                 std::max(a.y, b.y) + 2},
                [a, b](Vec p) { return sdf::segment(p, a, b, 0.55f); }, whiskerColour);
        }
    }
}

// Runs after the head is painted, so the item lies over the chin. Each item is filled twice, first
// grown by about a pixel in the darker edge colour and then at its own size.
void drawNeckItem(Canvas& canvas, const CatLook& look) {
    const Color colour = look.accessory;
    const Color edge = scaled(colour, 0.6f);
    // Two strokes meeting at 64, 90 make a shallow V that follows the neck.
    auto strap = [](Vec p) {
        return std::min(sdf::segment(p, {43, 85}, {64, 90}, 3.2f), sdf::segment(p, {64, 90}, {85, 85}, 3.2f));
    };
    switch (look.items.neck) {
    case NeckItem::None:
        return;
    case NeckItem::Collar:
    // Collar and bell share the strap and differ only in what hangs from its middle, a bell with a
    // clapper or a small round tag.
    case NeckItem::Bell: {
        canvas.fill(
            {36, 78, 92, 98}, [&](Vec p) { return strap(p) - 1.0f; }, edge);
        canvas.fill({36, 78, 92, 98}, strap, colour);
        if (look.items.neck == NeckItem::Bell) {
            canvas.fill(
                around({64, 96}, 7, 7),
                [](Vec p) {
                    return sdf::circle(p, {64, 96}, 6.2f);
                },
                rgb(0x8A6410));
            canvas.fill(
                around({64, 96}, 6, 6),
                [](Vec p) {
                    return sdf::circle(p, {64, 96}, 5.0f);
                },
                [](Vec p, float) { return mix(rgb(0xFFE27A), rgb(0xE0A820), smoothstep(91, 101, p.y)); });
            canvas.fill(
                around({64, 98}, 3, 3),
                [](Vec p) {
                    return sdf::segment(p, {64, 97.5f}, {64, 100.5f}, 0.9f);
                },
                rgb(0x6B4A0A));
        } else {
            canvas.fill(
                around({64, 94}, 4, 4),
                [](Vec p) {
                    return sdf::circle(p, {64, 94}, 3.0f);
                },
                rgb(0xFFD54A));
        }
        return;
    }
    case NeckItem::BowTie: {
        auto bow = [](Vec p) {
            return std::min({sdf::triangle(p, {64, 91}, {50, 84}, {50, 98}) - 1.5f,
                             sdf::triangle(p, {64, 91}, {78, 84}, {78, 98}) - 1.5f,
                             sdf::circle(p, {64, 91}, 4.0f)});
        };
        canvas.fill(
            {44, 78, 84, 104}, [&](Vec p) { return bow(p) - 1.3f; }, edge);
        canvas.fill({44, 78, 84, 104}, bow, colour);
        canvas.fill(
            around({64, 91}, 4, 4),
            [](Vec p) {
                return sdf::circle(p, {64, 91}, 3.2f);
            },
            scaled(colour, 0.8f));
        return;
    }
    case NeckItem::Scarf: {
        auto scarf = [](Vec p) {
            // The two strokes wrap the neck, and the box is the loose end that hangs down right of
            // the middle.
            return std::min({sdf::segment(p, {42, 84}, {64, 90}, 4.6f),
                             sdf::segment(p, {64, 90}, {86, 84}, 4.6f), sdf::box(p, {76, 100}, {5, 10}, 3)});
        };
        canvas.fill(
            {34, 76, 94, 114}, [&](Vec p) { return scarf(p) - 1.2f; }, edge);
        canvas.fill({34, 76, 94, 114}, scarf, [&](Vec p, float) {
            // Comparing with 0.5 turns the soft wave into hard-edged stripes, and using both x and
            // y makes them slant.
            return wave(p.x * 0.8f + p.y * 0.4f, 0.6f) > 0.5f ? scaled(colour, 1.25f) : colour;
        });
        return;
    }
    }
}

// Must follow drawFace, since the glasses lie over the eyes. The accessory colour is shared with
// the neck item, so both match.
void drawHeadItem(Canvas& canvas, const CatLook& look) {
    const Color colour = look.accessory;
    const Color edge = scaled(colour, 0.55f);
    switch (look.items.head) {
    case HeadItem::None:
        return;
    case HeadItem::Bow: {
        auto bow = [](Vec p) {
            return std::min({sdf::triangle(p, {90, 28}, {78, 18}, {80, 36}) - 1.8f,
                             sdf::triangle(p, {90, 28}, {102, 18}, {100, 38}) - 1.8f,
                             sdf::circle(p, {90, 28}, 4)});
        };
        canvas.fill(
            {70, 10, 110, 46}, [&](Vec p) { return bow(p) - 1.3f; }, edge);
        canvas.fill({70, 10, 110, 46}, bow, colour);
        return;
    }
    case HeadItem::Flower: {
        const Vec centre{38, 28};
        auto petals = [centre](Vec p) {
            float d = 1e9f;
            for (int i = 0; i < 5; ++i) {
                // The step is a fifth of a turn in radians and the offset a quarter turn back, so
                // with y running down the first petal points straight up.
                const float a = static_cast<float>(i) * 1.2566f - 1.5708f;
                d = std::min(d, sdf::circle(p, centre + Vec{std::cos(a) * 6.5f, std::sin(a) * 6.5f}, 5.0f));
            }
            return d;
        };
        // A petal reaches 6.5 + 5 = 11.5 pixels from the centre, or 12.7 with its edge, which fits
        // the rectangle of 14. Larger petals need a larger rectangle.
        canvas.fill(
            around(centre, 14, 14), [&](Vec p) { return petals(p) - 1.2f; }, edge);
        canvas.fill(around(centre, 13, 13), petals, scaled(colour, 1.2f));
        canvas.fill(
            around(centre, 5, 5), [centre](Vec p) { return sdf::circle(p, centre, 4.0f); }, rgb(0xFFD54A));
        return;
    }
    case HeadItem::PartyHat: {
        auto hat = [](Vec p) { return sdf::triangle(p, {50, 27}, {80, 25}, {67, 0}) - 1.5f; };
        canvas.fill(
            {44, 0, 86, 32}, [&](Vec p) { return hat(p) - 1.3f; }, edge);
        canvas.fill({44, 0, 86, 32}, hat, [&](Vec p, float) {
            return wave((p.x + p.y) * 0.5f, 0.3f) > 0.5f ? rgb(0xFFF3B0) : colour;
        });
        canvas.fill(
            around({67, 2}, 5, 5),
            [](Vec p) {
                return sdf::circle(p, {67, 2.5f}, 4.0f);
            },
            rgb(0xFFF3B0));
        return;
    }
    case HeadItem::Glasses: {
        // Taking abs of a circle's distance minus 1.6 turns the disc into a ring 3.2 pixels wide.
        // The bridge from x 58 to 70 overlaps the rings, whose centre lines face each other at
        // 58.5 and 69.5.
        auto frames = [](Vec p) {
            return std::min({std::abs(sdf::circle(p, eyeLeft, 11.5f)) - 1.6f,
                             std::abs(sdf::circle(p, eyeRight, 11.5f)) - 1.6f,
                             sdf::segment(p, {58, 55}, {70, 55}, 1.5f)});
        };
        // The lenses are a faint tint laid over the finished eyes, and the frames come afterwards
        // to cover the lens edges.
        canvas.fill(
            around(eyeLeft, 14, 14), [](Vec p) { return sdf::circle(p, eyeLeft, 11.5f); },
            rgb(0xBFE6FF, 0.25f));
        canvas.fill(
            around(eyeRight, 14, 14), [](Vec p) { return sdf::circle(p, eyeRight, 11.5f); },
            rgb(0xBFE6FF, 0.25f));
        canvas.fill({30, 40, 98, 74}, frames, edge);
        return;
    }
    case HeadItem::Crown:
    case HeadItem::Halo: {
        if (look.items.head == HeadItem::Halo) {
            // The same ellipse is filled twice as a ring, a broad golden one and then a thin pale
            // one along its middle, which gives a glowing look.
            canvas.fill(
                {30, 0, 98, 18},
                [](Vec p) {
                    return std::abs(sdf::ellipse(p, {64, 8}, {24, 5.5f})) - 2.6f;
                },
                rgb(0xFFE066));
            canvas.fill(
                {30, 0, 98, 18},
                [](Vec p) {
                    return std::abs(sdf::ellipse(p, {64, 8}, {24, 5.5f})) - 0.8f;
                },
                rgb(0xFFFBE0));
            return;
        }
        // A flat band with three points whose bases stand on it at y 22; the middle point rises to
        // y 3 and the outer two to y 6.
        auto crown = [](Vec p) {
            return std::min({sdf::box(p, {64, 22}, {15, 5}, 1.5f),
                             sdf::triangle(p, {49, 22}, {52, 6}, {58, 22}),
                             sdf::triangle(p, {57, 22}, {64, 3}, {71, 22}),
                             sdf::triangle(p, {70, 22}, {76, 6}, {79, 22})});
        };
        canvas.fill(
            {44, 0, 84, 30}, [&](Vec p) { return crown(p) - 1.4f; }, rgb(0x8A5A00));
        canvas.fill({44, 0, 84, 30}, crown,
                    [](Vec p, float) { return mix(rgb(0xFFE98A), rgb(0xF0AE1C), smoothstep(4, 26, p.y)); });
        // The jewel is the one part of the crown that takes the accessory colour.
        canvas.fill(
            around({64, 21}, 3, 3),
            [](Vec p) {
                return sdf::circle(p, {64, 21}, 2.6f);
            },
            colour);
        return;
    }
    }
}

void drawBadge(Canvas& canvas, const CatLook& look) {
    canvas.fill(
        around(badgeCentre, badgeRadius + 1, badgeRadius + 1),
        [](Vec p) { return sdf::circle(p, badgeCentre, badgeRadius); }, rgb(0x2A1E1A));
    // This disc is 2.2 pixels smaller than the dark one beneath it, which leaves a ring as the
    // badge's border.
    canvas.fill(
        around(badgeCentre, badgeRadius, badgeRadius),
        [](Vec p) { return sdf::circle(p, badgeCentre, badgeRadius - 2.2f); },
        [&](Vec p, float) { return mix(scaled(look.badge, 1.25f), look.badge, smoothstep(90, 120, p.y)); });
    canvas.fill(
        around(badgeCentre, badgeRadius, badgeRadius),
        [](Vec p) {
            return sdf::ellipse(p, badgeCentre + Vec{0, -8}, {11, 5});
        },
        rgb(0xFFFFFF, 0.22f));
    const std::string digits = std::to_string(look.level);
    // Longer numbers get lower digits, and three digits a thinner stroke as well, so that they fit
    // the disc: level 7 uses height 19, level 42 uses 16 and level 137 uses 12.5.
    const float height = digits.size() == 1 ? 19.0f : digits.size() == 2 ? 16.0f : 12.5f;
    const float stroke = digits.size() == 3 ? 2.5f : 3.0f;
    // The first pass is wider and dark, so it remains as a rim around the white digits of the
    // second pass and keeps them readable on the badge colours.
    drawDigits(canvas, digits, badgeCentre + Vec{0, 0.5f}, height, stroke + 2.6f, rgb(0x2A1E1A));
    drawDigits(canvas, digits, badgeCentre + Vec{0, 0.5f}, height, stroke, rgb(0xFFFFFF));
}

// Shared by the level sprites and the icon, so a change here shows in both.
void drawUnbadgedCat(Canvas& canvas, const CatLook& look) {
    drawBodyParts(canvas, look);
    drawFace(canvas, look);
    drawNeckItem(canvas, look);
    drawHeadItem(canvas, look);
}

} // namespace

// The level must be within 1 to 200, as lookFor does not check it.
base::Texture drawCat(int level) {
    const CatLook look = lookFor(level);
    Canvas canvas(catSpriteSize, catSpriteSize);
    drawUnbadgedCat(canvas, look);
    drawBadge(canvas, look);
    return canvas.toTexture();
}

// The layout keeps its 128-pixel coordinates and the canvas scales them: size 512 gives a scale of
// 4. The cast comes before the division because an integer division would lose the fraction,
// turning 64 / 128 into 0.
base::Texture drawAppIcon(int size) {
    Canvas canvas(catSpriteSize, catSpriteSize, static_cast<float>(size) / catSpriteSize);
    drawUnbadgedCat(canvas, lookFor(1));
    return canvas.toTexture();
}

} // namespace assets
