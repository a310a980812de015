/*
 * Draws cat-themed pictures from signed distance functions and stores them as catalogue items when
 * the catalogue is empty. A distance function is negative inside its shape, so std::min joins
 * shapes, std::max intersects them, and subtracting a number from the distance grows the shape by
 * that much. seedDemoCatalogue walks the item table; drawItem paints a background, calls the
 * item's draw function and hands back a texture, which is then encoded as PNG and Base64. Later
 * fills cover earlier ones, so the order of the calls inside a draw function decides what stays
 * visible.
 */
#include "server/admin/demo_catalogue.h"

#include "base/base64.h"
#include "base/canvas.h"
#include "base/picture.h"
#include "server/console/catalogue_picture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace server {

namespace {

namespace paint = base::paint;
namespace sdf = base::paint::sdf;
using paint::Vec;

// Used for both width and height of the canvas. The shapes below use fixed coordinates that are
// not derived from it, so changing the size means revisiting the drawings.
constexpr int side = cataloguePictureSide;

/// A cat's head (a round face with two pointed ears), the mark every demo item carries.
float catHead(Vec p, Vec centre, float radius) {
    // y grows downwards, so the ears have smaller y values than the centre. With radius 16 an
    // ear's tip lies 12 to the side of the centre and 23.2 above it, which is how much room a
    // caller must leave above the face.
    const float face = sdf::circle(p, centre, radius);
    const float left = sdf::triangle(p, {centre.x - radius * 0.95f, centre.y - radius * 0.2f},
                                     {centre.x - radius * 0.75f, centre.y - radius * 1.45f},
                                     {centre.x - radius * 0.1f, centre.y - radius * 0.85f});
    const float right = sdf::triangle(p, {centre.x + radius * 0.95f, centre.y - radius * 0.2f},
                                      {centre.x + radius * 0.1f, centre.y - radius * 0.85f},
                                      {centre.x + radius * 0.75f, centre.y - radius * 1.45f});
    return std::min({face, left, right});
}

// Paints from back to front: a dark silhouette 2 units larger than the head, the fur over it, then
// eyes and nose. Only the rim of the silhouette stays visible, as the outline. The features scale
// with the radius, so one function serves heads from 16 to 28.
void paintFace(paint::Canvas& canvas, Vec centre, float radius, paint::Color fur) {
    const paint::Color outline = paint::rgb(0x3A2A20);
    canvas.fill(
        canvas.all(), [&](Vec p) { return catHead(p, centre, radius) - 2.0f; }, outline);
    canvas.fill(
        canvas.all(), [&](Vec p) { return catHead(p, centre, radius); }, fur);
    // Here side is a sign, -1 for the left eye and 1 for the right, and hides the picture size of
    // the same name. With radius 16 the eyes sit 6.08 to either side of the centre.
    for (const float side : {-1.0f, 1.0f}) {
        canvas.fill(
            canvas.all(),
            [&](Vec p) {
                return sdf::ellipse(p, {centre.x + side * radius * 0.38f, centre.y - radius * 0.05f},
                                    {radius * 0.13f, radius * 0.18f});
            },
            outline);
    }
    canvas.fill(
        canvas.all(),
        [&](Vec p) {
            return sdf::triangle(p, {centre.x - radius * 0.12f, centre.y + radius * 0.22f},
                                 {centre.x + radius * 0.12f, centre.y + radius * 0.22f},
                                 {centre.x, centre.y + radius * 0.36f});
        },
        paint::rgb(0xE07A8A));
}

// Evaluates the same shape twice, first grown by 2.5 for the outline and then as it is for the
// colour. A shape passed in must therefore give a usable distance a little outside its edge too,
// not just a sign.
void paintShape(paint::Canvas& canvas, const std::function<float(Vec)>& shape, paint::Color colour) {
    canvas.fill(
        canvas.all(), [&](Vec p) { return shape(p) - 2.5f; }, paint::rgb(0x3A2A20));
    canvas.fill(canvas.all(), shape, colour);
}

void drawMug(paint::Canvas& canvas) {
    paintShape(
        canvas,
        [](Vec p) {
            const float cup = sdf::box(p, {58, 72}, {30, 34}, 8);
            // Taking the absolute distance to a box's edge and subtracting 5 turns the filled box
            // into a ring 10 wide, which leaves the handle open in the middle.
            const float handle = std::abs(sdf::box(p, {92, 70}, {12, 15}, 10)) - 5;
            // Left of x = 80 the ring is replaced by a huge distance, which std::min ignores, so
            // the handle does not reach further into the cup.
            return std::min(cup, p.x > 80 ? handle : 1e9f);
        },
        paint::rgb(0xF4F1EA));
    paintFace(canvas, {58, 78}, 16, paint::rgb(0x8A8A96));
}

void drawShirt(paint::Canvas& canvas) {
    paintShape(
        canvas,
        [](Vec p) {
            const float body = sdf::box(p, {64, 74}, {28, 36}, 4);
            const float sleeves = std::min(sdf::triangle(p, {36, 38}, {12, 62}, {36, 72}),
                                           sdf::triangle(p, {92, 38}, {92, 72}, {116, 62}));
            const float shoulders = sdf::box(p, {64, 42}, {30, 6}, 4);
            const float collar = sdf::circle(p, {64, 34}, 11);
            // Cuts the neckline out of the joined parts, since the negated circle is positive
            // inside the collar. At the collar's centre its distance is -11, so the result is at
            // least 11 there and the point counts as outside the shirt.
            return std::max(std::min({body, sleeves, shoulders}), -collar);
        },
        paint::rgb(0x6FA8DC));
    paintFace(canvas, {64, 80}, 16, paint::rgb(0xE88C3C));
}

void drawPlush(paint::Canvas& canvas) {
    paintShape(
        canvas,
        [](Vec p) {
            return sdf::ellipse(p, {64, 94}, {30, 24});
        },
        paint::rgb(0x4A4A58));
    paintFace(canvas, {64, 58}, 28, paint::rgb(0x5A5A6A));
    // The belly patch comes after body and head so that it lies on top of them.
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::ellipse(p, {64, 98}, {14, 12});
        },
        paint::rgb(0xB8B8C8));
}

void drawPoster(paint::Canvas& canvas) {
    paintShape(
        canvas,
        [](Vec p) {
            return sdf::box(p, {64, 64}, {40, 50}, 2);
        },
        paint::rgb(0xB07A4A));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::box(p, {64, 64}, {33, 43}, 0);
        },
        paint::rgb(0xFFF0F5));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::circle(p, {82, 38}, 9);
        },
        paint::rgb(0xFFC94A));
    paintFace(canvas, {62, 78}, 20, paint::rgb(0xF6F4EE));
}

void drawSocks(paint::Canvas& canvas) {
    // The second sock is painted after the first and covers it where the two overlap.
    for (const float shift : {-18.0f, 14.0f}) {
        paintShape(
            canvas,
            [shift](Vec p) {
                // Moving the point left by shift moves the sock right by shift, so both socks
                // share one set of coordinates.
                const Vec q{p.x - shift, p.y};
                const float leg = sdf::box(q, {58, 50}, {13, 30}, 4);
                const float foot = sdf::box(q, {70, 84}, {25, 12}, 11);
                return std::min(leg, foot);
            },
            paint::rgb(0xB07040));
        canvas.fill(
            canvas.all(),
            [shift](Vec p) {
                // Gives bands 6 high that repeat every 14. At y = 33 the remainder is 7 and the
                // result -3, inside a stripe; at y = 26 the remainder is 0 and the result 4,
                // between stripes. Adding 100 shifts the pattern and keeps the remainder from
                // going negative for small negative y, as fmod takes the sign of its first
                // argument.
                const float stripes = std::abs(std::fmod(p.y + 100, 14.0f) - 7) - 3;
                // The maximum keeps the stripes within a box on the leg, so they stay off the foot
                // and the background.
                return std::max(sdf::box({p.x - shift, p.y}, {58, 46}, {13, 24}, 3), stripes);
            },
            paint::rgb(0xF2D9B8));
    }
}

void drawKeyring(paint::Canvas& canvas) {
    paintShape(
        canvas,
        [](Vec p) {
            // A ring between radius 13 and 19 around the centre, by the same absolute distance as
            // the mug's handle.
            return std::abs(sdf::circle(p, {64, 30}, 16)) - 3;
        },
        paint::rgb(0xC8C8D0));
    paintShape(
        canvas,
        [](Vec p) {
            return sdf::box(p, {64, 52}, {3, 8}, 1);
        },
        paint::rgb(0xC8C8D0));
    paintFace(canvas, {64, 86}, 24, paint::rgb(0xD8B07A));
}

// One row of the table: what the store receives as text and numbers, plus the background and the
// function that paint its picture.
struct DemoItem {
    const char* title;
    std::int32_t coins;
    const char* price;
    std::uint32_t background;
    void (*draw)(paint::Canvas&);
};

// Items are added in this order. The table stands below the draw functions because it takes their
// addresses.
constexpr std::array demoItems{
    DemoItem{"Cat Mug", 5, "$9.99", 0xFAE2B4, drawMug},
    DemoItem{"Cat T-Shirt", 10, "$19.99", 0xDCEBFA, drawShirt},
    DemoItem{"Plush Cat", 20, "$24.99", 0xDCFAC8, drawPlush},
    DemoItem{"Cat Poster", 30, "$14.99", 0xFAC8DC, drawPoster},
    DemoItem{"Cat Socks", 40, "$7.99", 0xE6D2FA, drawSocks},
    DemoItem{"Cat Keyring", 50, "$4.99", 0xC8F0F0, drawKeyring},
};

// The constant distance of -1 puts each point inside, so the first fill covers the whole canvas
// before the item is drawn on it.
base::Texture drawItem(const DemoItem& item) {
    paint::Canvas canvas(side, side);
    canvas.fill(
        canvas.all(), [](Vec) { return -1.0f; }, paint::rgb(item.background));
    item.draw(canvas);
    return canvas.toTexture();
}

} // namespace

base::Result<int> seedDemoCatalogue(Store& store) {
    // One existing item is enough to skip seeding. A failed read returns its error here, before
    // anything is drawn or added.
    if (!TRY(store.catalogue()).empty()) {
        return 0;
    }
    for (const auto& item : demoItems) {
        // The picture is drawn anew for each item, and an item the store fails to add ends the run
        // with that error instead of a count.
        const auto png = base::encodePng(drawItem(item));
        TRY(store.addCatalogueItem(
            NewCatalogueItem{item.title, item.coins, item.price, base::encodeBase64(png)}, Actor::admin()));
    }
    return static_cast<int>(demoItems.size());
}

} // namespace server
