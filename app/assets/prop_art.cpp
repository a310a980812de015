/*
 * Paints the table, bin, gifts, panels, buttons, icons and backdrop from distance functions
 * instead of image files. A drawing starts as a new Canvas, collects filled shapes and is returned
 * as a texture. A shape is a lambda that gives a distance in pixels, below zero inside: `min`
 * joins shapes, `max` intersects them, subtracting a number grows one, and `abs` turns its edge
 * into a line. Later fills cover earlier ones, so the order matters: shadow and dark outline
 * first, then faces, then highlights. A few helpers supply wood grain, gradients, paw prints and
 * icon rims.
 */
#include "app/assets/prop_art.h"

#include "app/assets/canvas.h"

#include <numbers>

namespace assets {
namespace {

constexpr float twoPi = 2 * std::numbers::pi_v<float>;
// Shared by the table, the panel and the button, so the wooden pieces keep one rim colour.
const Color woodOutline = rgb(0x5A3418);

// Boards run horizontally; `seam` is the plank height (0: no seams).
Color wood(Vec p, Color light, float seam) {
    // The outer sine repeats about every 7 px of height (2π / 0.9), which gives horizontal
    // streaks; the inner one bends them by up to 3.5 px along x. Both waves are mapped to 0..1, so
    // together they darken `light` by 11 % at most.
    const float grain = 0.5f + 0.5f * std::sin((p.y + 3.5f * std::sin(p.x * 0.05f + p.y * 0.02f)) * 0.9f);
    const float knots = 0.5f + 0.5f * std::sin(p.x * 0.13f + std::sin(p.y * 0.3f) * 2.0f);
    Color c = scaled(light, 1.0f - 0.07f * grain - 0.04f * knots);
    if (seam > 0) {
        // Height within the current plank, 0 up to `seam`. The smaller of this and `seam -
        // inPlank` is the distance to the nearest joint, so the dark line is drawn evenly on both
        // sides of it and fades out 1.6 px away.
        const float inPlank = p.y - seam * std::floor(p.y / seam);
        c = scaled(c, 1.0f - 0.28f * smoothstep(1.6f, 0.2f, std::min(inPlank, seam - inPlank)));
    }
    return c;
}

// Eased blend from `top` at y0 to `bottom` at y1; callers pass the top and bottom of the shape
// they paint, so a moved shape needs new values here too.
Color verticalGradient(Vec p, Color top, Color bottom, float y0, float y1) {
    return mix(top, bottom, smoothstep(y0, y1, p.y));
}

// Works in the paw's own units, about 27 wide and 28 high, and multiplies the result by `scale`
// again. Without that last step the distance would not be in pixels, and an outline made by
// subtracting 2 would change its width with the paw's size.
float pawPrint(Vec p, Vec centre, float scale) {
    const Vec q = (p - centre) * (1 / scale);
    const float pad = sdf::ellipse(q, {0, 5}, {9, 7.5f});
    float toes = 1e9f;
    for (Vec toe : {Vec{-10, -5}, Vec{-4, -11}, Vec{4, -11}, Vec{10, -5}}) {
        toes = std::min(toes, sdf::ellipse(q, toe, {3.6f, 4.4f}));
    }
    return std::min(pad, toes) * scale;
}

} // namespace

base::Texture drawTableTile() {
    Canvas canvas(128, 80);
    canvas.fill(
        around({64, 71}, 60, 8),
        [](Vec p) {
            return sdf::ellipse(p, {64, 71}, {58, 6});
        },
        rgb(0, 0.18f));
    // The top covers y 6 to 56 and the front y 38 to 66. The front is filled first, so only its
    // lowest 10 px stay visible as the table's edge.
    auto top = [](Vec p) { return sdf::box(p, {64, 31}, {59, 25}, 11); };
    auto front = [](Vec p) { return sdf::box(p, {64, 52}, {57, 14}, 9); };
    canvas.fill(
        canvas.all(), [&](Vec p) { return std::min(top(p), front(p)) - 2.0f; }, woodOutline);
    canvas.fill(canvas.all(), front, [](Vec p, float d) {
        return scaled(wood(p, rgb(0xB06F3C), 0), 0.9f + 0.1f * smoothstep(0, -5, d));
    });
    canvas.fill(canvas.all(), top, [](Vec p, float d) {
        // Joints fall on multiples of 16.7, so y 16.7, 33.4 and 50.1 lie on the top and divide it
        // into four planks.
        const Color c = wood(p, rgb(0xE9B477), 16.7f);
        // Lightens over the first 6 px inwards from the rim, and a little more towards the far
        // edge, where p.y is small.
        return scaled(c, 0.9f + 0.14f * smoothstep(0, -6, d) + 0.05f * (1 - p.y / 56));
    });
    canvas.fill(
        {8, 6, 120, 14},
        [](Vec p) {
            return sdf::segment(p, {18, 9}, {110, 9}, 1.3f);
        },
        rgb(0xFFFFFF, 0.35f));
    return canvas.toTexture();
}

base::Texture drawDeleteBin() {
    Canvas canvas(128, 128);
    canvas.fill(
        around({64, 121}, 44, 6),
        [](Vec p) {
            return sdf::ellipse(p, {64, 121}, {42, 5});
        },
        rgb(0, 0.18f));
    // The can narrows towards its foot.
    auto body = [](Vec p) {
        // Stretching x before measuring makes the shape narrower: the factor is 1 at y 44 and 1.16
        // at y 118, so the half width of 34 shrinks to about 29 at the foot.
        const float taper = 1.0f + 0.16f * (p.y - 44) / 74;
        return sdf::box({64 + (p.x - 64) * taper, p.y}, {64, 82}, {34, 37}, 9);
    };
    auto lid = [](Vec p) { return sdf::box(p, {64, 40}, {42, 8}, 6); };
    auto handle = [](Vec p) { return p.y > 33 ? 1e9f : std::abs(sdf::box(p, {64, 31}, {13, 9}, 7)) - 3.2f; };
    const Color outline = rgb(0x2E4650);
    canvas.fill(
        canvas.all(),
        [&](Vec p) {
            // The three parts are joined before they grow by 2.2 px, so one rim surrounds the
            // whole bin; the separate fills below then cover the inside.
            return std::min({body(p), lid(p), handle(p)}) - 2.2f;
        },
        outline);
    canvas.fill(canvas.all(), body, [](Vec p, float d) {
        // Distance to the nearest rib line, with ribs 16 px apart and mirrored about the middle:
        // 16 px from the centre gives fmod(24, 16) - 8 = 0, on a rib, while 8 px gives -8, midway
        // between two. The inner `abs` is needed because fmod keeps the sign of its first
        // argument.
        const float rib = smoothstep(1.8f, 0.6f, std::abs(std::fmod(std::abs(p.x - 64) + 8, 16.0f) - 8));
        const Color c = verticalGradient(p, rgb(0x8FC3D1), rgb(0x5E95A6), 44, 118);
        // The comparison counts as 0 or 1, so the ribs exist only between y 56 and 110 and stay
        // clear of the lid and the foot.
        return scaled(c,
                      (0.88f + 0.12f * smoothstep(0, -6, d)) * (1 - 0.18f * rib * (p.y > 56 && p.y < 110)));
    });
    canvas.fill(canvas.all(), handle, rgb(0x4F7F8E));
    canvas.fill(canvas.all(), lid, [](Vec p, float d) {
        return scaled(verticalGradient(p, rgb(0x9ED2DF), rgb(0x5F98A8), 32, 48),
                      0.9f + 0.1f * smoothstep(0, -4, d));
    });
    canvas.fill(
        {20, 30, 108, 40},
        [](Vec p) {
            return sdf::segment(p, {30, 35}, {98, 35}, 1.3f);
        },
        rgb(0xFFFFFF, 0.45f));
    return canvas.toTexture();
}

base::Texture drawGiftBox(int which) {
    // Any number other than 2 gives the red box.
    const bool second = which == 2;
    Canvas canvas(128, 128);
    const Color paper = rgb(second ? 0x4CBFE0 : 0xE84A5F);
    const Color ribbon = rgb(second ? 0xFF7EB6 : 0xFFD166);
    const Color outline = rgb(second ? 0x1F4F6B : 0x6B1E2A);
    const Vec bodyHalf = second ? Vec{32, 36} : Vec{40, 30};
    const Vec bodyCentre{64, second ? 84.0f : 88.0f};
    const Vec lidHalf{bodyHalf.x + 5, 9};
    // The lid hangs from the body's size and position, and the bow and the highlight hang from the
    // lid, so a change to `bodyHalf` or `bodyCentre` moves them all. For the red box the lid's
    // centre is 88 - 30 - 4 = 54.
    const Vec lidCentre{64, bodyCentre.y - bodyHalf.y - 4};
    canvas.fill(
        around({64, 121}, 46, 6),
        [](Vec p) {
            return sdf::ellipse(p, {64, 121}, {44, 5});
        },
        rgb(0, 0.18f));
    auto body = [=](Vec p) { return sdf::box(p, bodyCentre, bodyHalf, 6); };
    auto lid = [=](Vec p) { return sdf::box(p, lidCentre, lidHalf, 5); };
    const Vec loopL = lidCentre + Vec{-13, -14}, loopR = lidCentre + Vec{13, -14};
    auto bow = [=](Vec p) {
        if (second) {
            // The blue box gets two upright solid ears and a knot.
            return std::min({sdf::ellipse(p, lidCentre + Vec{-9, -16}, {7, 13}),
                             sdf::ellipse(p, lidCentre + Vec{9, -16}, {7, 13}),
                             sdf::circle(p, lidCentre + Vec{0, -6}, 6)});
        }
        // The red box gets two open loops instead: `abs(...) - 3.5` keeps a band 7 px wide along
        // each ellipse.
        return std::min({std::abs(sdf::ellipse(p, loopL, {14, 9})) - 3.5f,
                         std::abs(sdf::ellipse(p, loopR, {14, 9})) - 3.5f,
                         sdf::circle(p, lidCentre + Vec{0, -7}, 6)});
    };
    canvas.fill(
        canvas.all(),
        [&](Vec p) {
            return std::min({body(p), lid(p), bow(p)}) - 2.2f;
        },
        outline);
    // Used for body and lid alike. It works in canvas coordinates, not relative to either part, so
    // the vertical ribbon and the dots run on from one to the other without a jump.
    auto paperColour = [=](Vec p, float d) {
        Color c = paper;
        if (second && std::abs(p.x - 64) > 9) {
            // Position relative to the middle of a 14 px cell, from -7 to 7 on both axes, so one
            // circle at the origin repeats as a grid of dots.
            const Vec cell{p.x - 14 * std::floor(p.x / 14) - 7, p.y - 14 * std::floor(p.y / 14) - 7};
            // The clamp turns distance into coverage: 1 from half a pixel inside the dot, 0 from
            // half a pixel outside, which softens the edge.
            c = mix(c, rgb(0xFFFFFF), 0.85f * std::clamp(0.5f - sdf::circle(cell, {0, 0}, 2.6f), 0.0f, 1.0f));
        }
        // Chosen after the dots, so ribbon replaces them where the two meet. The crosswise band of
        // the blue box spans y 77 to 91, well below its lid.
        const bool ribbonHere = std::abs(p.x - 64) < 8 || (second && std::abs(p.y - bodyCentre.y) < 7);
        c = ribbonHere ? ribbon : c;
        return scaled(c, 0.86f + 0.14f * smoothstep(0, -6, d));
    };
    canvas.fill(canvas.all(), body, paperColour);
    canvas.fill(
        canvas.all(), [&](Vec p) { return lid(p) - 0.0f; },
        [&](Vec p, float d) { return scaled(paperColour(p, d), 1.1f); });
    canvas.fill(canvas.all(), bow, [=](Vec p, float d) {
        return scaled(ribbon, 0.85f + 0.2f * smoothstep(0, -3, d) + 0.05f * (p.y < lidCentre.y - 16));
    });
    canvas.fill(
        canvas.all(),
        [=](Vec p) {
            // Ends 14 px left of the middle, short of the ribbon, whose edge is 8 px from it.
            return sdf::segment(p, lidCentre + Vec{-lidHalf.x + 6, -4}, lidCentre + Vec{-14, -4}, 1.2f);
        },
        rgb(0xFFFFFF, 0.4f));
    return canvas.toTexture();
}

// Everything curved has to stay inside the 36 px border, or it would be stretched with the middle.
// The outer corner ends 1 + 24 = 25 px in and the inner one 15 + 13 = 28 px in.
base::Texture drawWoodPanel() {
    Canvas canvas(128, 128);
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::box(p, {64, 64}, {63, 63}, 24);
        },
        woodOutline);
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            // Inset and corner radius both shrink by 3, which keeps the dark rim equally wide
            // around the corners.
            return sdf::box(p, {64, 64}, {60, 60}, 21);
        },
        [](Vec p, float d) {
            return scaled(wood(p, rgb(0xB9743D), 0), 0.85f + 0.2f * smoothstep(0, -6, d));
        });
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::box(p, {64, 64}, {49, 49}, 13) - 1.5f;
        },
        rgb(0x7A4522));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::box(p, {64, 64}, {49, 49}, 13);
        },
        [](Vec p, float d) {
            return scaled(wood(p, rgb(0xF0C890), 0), 0.92f + 0.08f * smoothstep(0, -5, d));
        });
    return canvas.toTexture();
}

// The slice borders are 32 px here: the lip's corners end 4 + 26 = 30 px from the side and the
// face's 7 + 24 = 31 px, so neither may get rounder without a wider border.
base::Texture drawWoodButton() {
    Canvas canvas(192, 72);
    // A darker lip under the face makes it read as something to press.
    auto lip = [](Vec p) { return sdf::box(p, {96, 39}, {92, 31}, 26); };
    // The face ends at y 61 and the lip at y 70; the 9 px between them are the visible edge.
    auto face = [](Vec p) { return sdf::box(p, {96, 33}, {89, 28}, 24); };
    canvas.fill(canvas.all(), lip, woodOutline);
    canvas.fill(
        canvas.all(), [&](Vec p) { return lip(p) + 2.5f; }, rgb(0x9A5A2C));
    canvas.fill(
        canvas.all(), [&](Vec p) { return face(p) + 0.5f; }, woodOutline);
    // Adding to a distance shrinks the shape. The outline above uses 0.5 and the face 2.5, which
    // leaves a rim of 2 px.
    canvas.fill(
        canvas.all(), [&](Vec p) { return face(p) + 2.5f; },
        [](Vec p, float) { return wood(p, verticalGradient(p, rgb(0xF7C988), rgb(0xD08C4A), 6, 60), 0); });
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::box(p, {96, 17}, {72, 7}, 7);
        },
        rgb(0xFFFFFF, 0.25f));
    return canvas.toTexture();
}

base::Texture drawOfferTable(bool gift) {
    Canvas canvas(160, 128);
    const Color outline = rgb(0x8A5A35);
    canvas.fill(
        around({80, 123}, 70, 5),
        [](Vec p) {
            return sdf::ellipse(p, {80, 123}, {68, 4});
        },
        rgb(0, 0.15f));
    // Legs come before the table top, which reaches down to y 109 and so covers their upper ends
    // at y 100. Each leg is drawn twice, 4 px and then 2.5 px in radius, for a rim of 1.5 px.
    for (float x : {28.0f, 132.0f}) {
        canvas.fill(
            {x - 8, 100, x + 8, 126},
            [x](Vec p) {
                return sdf::segment(p, {x, 104}, {x, 121}, 4);
            },
            outline);
        canvas.fill(
            {x - 8, 100, x + 8, 126},
            [x](Vec p) {
                return sdf::segment(p, {x, 104}, {x, 121}, 2.5f);
            },
            rgb(0xE8C89E));
    }
    auto top = [](Vec p) { return sdf::box(p, {80, 100}, {74, 9}, 6); };
    canvas.fill(
        canvas.all(), [&](Vec p) { return top(p) - 2; }, outline);
    canvas.fill(canvas.all(), top, [](Vec p, float) { return wood(p, rgb(0xF6E2C4), 0); });
    auto plate = [](Vec p) { return sdf::box(p, {80, 48}, {54, 40}, 18); };
    canvas.fill(
        canvas.all(), [&](Vec p) { return plate(p) - 2.5f; }, outline);
    canvas.fill(canvas.all(), plate,
                [](Vec p, float) { return verticalGradient(p, rgb(0xFFFFFF), rgb(0xF4EADB), 8, 88); });
    // Both pictures are centred on x 74, not on the plate's middle at 80, which leaves room for
    // the round mark at the lower right; the mark is filled later and lies over whatever it
    // touches.
    if (gift) {
        canvas.fill(
            canvas.all(),
            [](Vec p) {
                return sdf::box(p, {74, 56}, {20, 17}, 4) - 1.8f;
            },
            rgb(0x6B1E2A));
        canvas.fill(
            canvas.all(),
            [](Vec p) {
                return sdf::box(p, {74, 56}, {20, 17}, 4);
            },
            [](Vec p, float) { return std::abs(p.x - 74) < 4.5f ? rgb(0xFFD166) : rgb(0xE84A5F); });
        canvas.fill(
            canvas.all(),
            [](Vec p) {
                return std::min(std::abs(sdf::ellipse(p, {66, 34}, {8, 5})),
                                std::abs(sdf::ellipse(p, {82, 34}, {8, 5}))) -
                       2.2f;
            },
            rgb(0xFFC23D));
    } else {
        const Color fur = rgb(0xF6A553);
        auto face = [](Vec p) {
            // Subtracting 2 from the ear triangles rounds their points; joining them to the head
            // first lets the outline run around all three.
            return std::min({sdf::ellipse(p, {74, 54}, {22, 18}),
                             sdf::triangle(p, {54, 48}, {56, 26}, {70, 38}) - 2,
                             sdf::triangle(p, {94, 48}, {92, 26}, {78, 38}) - 2});
        };
        canvas.fill(
            canvas.all(), [&](Vec p) { return face(p) - 1.8f; }, rgb(0x6B3A1A));
        canvas.fill(canvas.all(), face, fur);
        for (Vec eye : {Vec{66, 54}, Vec{82, 54}}) {
            canvas.fill(
                around(eye, 4, 5),
                [eye](Vec p) {
                    return sdf::ellipse(p, eye, {3, 4});
                },
                rgb(0x2A1E1A));
        }
        canvas.fill(
            canvas.all(),
            [](Vec p) {
                return sdf::triangle(p, {71, 61}, {77, 61}, {74, 64}) - 0.8f;
            },
            rgb(0xE8707F));
    }
    // The "watch a video" mark.
    canvas.fill(
        around({106, 72}, 14, 14),
        [](Vec p) {
            return sdf::circle(p, {106, 72}, 12);
        },
        rgb(0x2FA36B));
    canvas.fill(
        around({106, 72}, 10, 10),
        [](Vec p) {
            // The corners average to x 105.7, so the triangle's weight sits on the disc's centre
            // at 106 although its tip reaches further right.
            return sdf::triangle(p, {102, 65}, {102, 79}, {113, 72}) - 0.8f;
        },
        rgb(0xFFFFFF));
    return canvas.toTexture();
}

// The first two discs share a colour and lie 5 px apart, which leaves a dark crescent below the
// button as its thickness.
base::Texture drawMakeCatButton() {
    Canvas canvas(128, 128);
    canvas.fill(
        around({64, 68}, 62, 62),
        [](Vec p) {
            return sdf::circle(p, {64, 68}, 58);
        },
        rgb(0x2F7A2B));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::circle(p, {64, 63}, 58);
        },
        rgb(0x2F7A2B));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::circle(p, {64, 63}, 55);
        },
        [](Vec p, float d) {
            return scaled(verticalGradient(p, rgb(0x9BE86E), rgb(0x4DB33A), 10, 118),
                          0.9f + 0.1f * smoothstep(0, -6, d));
        });
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::ellipse(p, {64, 30}, {34, 13});
        },
        rgb(0xFFFFFF, 0.25f));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            // The same paw, 2 px lower and 2 px larger, gives the white one a soft shadow.
            return pawPrint(p, {62, 70}, 2.2f) - 2.0f;
        },
        rgb(0x2F7A2B, 0.5f));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return pawPrint(p, {62, 68}, 2.2f);
        },
        rgb(0xFFFFFF));
    auto plus = [](Vec p) {
        return std::min(sdf::segment(p, {98, 24}, {98, 44}, 4), sdf::segment(p, {88, 34}, {108, 34}, 4));
    };
    canvas.fill(
        {80, 14, 118, 54}, [&](Vec p) { return plus(p) - 2; }, rgb(0x2F7A2B));
    canvas.fill({80, 14, 118, 54}, plus, rgb(0xFFE066));
    return canvas.toTexture();
}

base::Texture drawRipple() {
    Canvas canvas(128, 128);
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            // Only limits where colour is worked out, to radii 38 to 62; the visible shape comes
            // from the alpha below. A wider ring or glow needs a wider band here, or it would end
            // in a hard edge.
            return std::abs(sdf::circle(p, {64, 64}, 50)) - 12;
        },
        [](Vec p, float) {
            const float r = length(p - Vec{64, 64});
            // A narrow bell curve that peaks at radius 50, with a wider, weaker one just inside
            // it. Their sum passes 1 at the crest (1 + 0.30 at radius 50), hence the `min`.
            const float ring = std::exp(-(r - 50) * (r - 50) / 18.0f);
            const float glow = 0.35f * std::exp(-(r - 47) * (r - 47) / 60.0f);
            return Color{1, 1, 1, std::min(1.0f, ring + glow)};
        });
    return canvas.toTexture();
}

// Frames 0 to frameCount - 1 make one full turn, and frame `frameCount` would look like frame 0
// again, so the sequence loops. `frameCount` must not be 0, since it divides.
base::Texture drawSpinnerFrame(int frame, int frameCount) {
    Canvas canvas(64, 64);
    constexpr int dots = 12;
    const float head = twoPi * static_cast<float>(frame) / static_cast<float>(frameCount);
    for (int i = 0; i < dots; ++i) {
        const float angle = twoPi * static_cast<float>(i) / dots;
        // How far the dot trails the head, as a fraction of a turn; subtracting the floor wraps it
        // into 0..1. At frame 3 of 12, dot 3 has lag 0, dot 2 has 1/12, and dot 4 gets -1/12,
        // which becomes 11/12, the faintest.
        float lag = (head - angle) / twoPi;
        lag -= std::floor(lag);
        // Sine for x and minus cosine for y put dot 0 at the top and go clockwise, because y grows
        // downwards.
        const Vec centre{32 + 22 * std::sin(angle), 32 - 22 * std::cos(angle)};
        const float radius = 2.6f + 2.2f * (1 - lag);
        // Warm dots with a dark rim read on the light wood panels and on a dimmed screen alike.
        const float alpha = 1.0f - 0.8f * lag;
        // The largest dot has radius 4.8 and its rim 6.1, so the boxes of 7 and 6 px hold them;
        // larger dots need larger boxes.
        canvas.fill(
            around(centre, 7, 7), [=](Vec p) { return sdf::circle(p, centre, radius + 1.3f); },
            rgb(0x5A3418, 0.6f * alpha));
        canvas.fill(
            around(centre, 6, 6), [=](Vec p) { return sdf::circle(p, centre, radius); },
            [=](Vec p, float) {
                return withAlpha(
                    mix(rgb(0xFFD08A), rgb(0xF57C2A), smoothstep(centre.y - radius, centre.y + radius, p.y)),
                    alpha);
            });
    }
    return canvas.toTexture();
}

base::Texture drawAccountPlaceholder() {
    Canvas canvas(128, 128);
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::circle(p, {64, 64}, 62);
        },
        rgb(0xFFFFFF));
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            return sdf::circle(p, {64, 64}, 58);
        },
        [](Vec p, float) { return verticalGradient(p, rgb(0xDDEBF7), rgb(0xB9D3EC), 6, 122); });
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            // The shoulders' ellipse reaches below the canvas; the `max` with the disc trims it to
            // the round picture, inside the 4 px white edge.
            const float person = std::min(sdf::circle(p, {64, 50}, 21), sdf::ellipse(p, {64, 114}, {40, 34}));
            return std::max(person, sdf::circle(p, {64, 64}, 58));
        },
        rgb(0x7C9DC4));
    return canvas.toTexture();
}

base::Texture drawBackground() {
    Canvas canvas(256, 456);
    // A constant distance far below zero counts every pixel as inside, so the gradient covers the
    // whole canvas. `backgroundEdgeRgb` in the header is a colour about 0.59 of the way between
    // these two and has to be changed along with them.
    canvas.fill(
        canvas.all(), [](Vec) { return -100.0f; },
        [](Vec p, float) { return verticalGradient(p, rgb(0xFFF3E0), rgb(0xFFD6C0), 0, 456); });
    canvas.fill(
        canvas.all(),
        [](Vec p) {
            const float cellY = std::floor(p.y / 64);
            // Odd rows move half a cell sideways, like bricks. The point (100, 70) is in row 1, so
            // the shift is 32 and its local position is (-28, -26).
            const float shift = std::fmod(cellY, 2.0f) * 32;
            const Vec local{p.x - shift - 64 * std::floor((p.x - shift) / 64) - 32, p.y - 64 * cellY - 32};
            // Only the paw of the point's own cell is measured. That works because at this scale a
            // paw reaches at most 17 px from its centre and the cell 32 px; a paw larger than its
            // cell would be cut at the border.
            return pawPrint(local, {0, 0}, 1.1f);
        },
        rgb(0xC9835A, 0.08f));
    return canvas.toTexture();
}

namespace {

// The top bar's icons: light shapes with a dark rim, so they read on the wooden buttons.
const Color iconFill = rgb(0xFFF4DC);
const Color iconRim = rgb(0x4A2A12);

// Fills the shape twice, first grown by 2.5 px as the rim, so `shape` must stay at least that far
// from the canvas edge. Gaps narrower than 5 px close up in the first fill and show as dark lines.
template <class Distance> base::Texture drawIcon(Distance shape) {
    Canvas canvas(64, 64);
    canvas.fill(
        canvas.all(), [&](Vec p) { return shape(p) - 2.5f; }, iconRim);
    canvas.fill(canvas.all(), shape, iconFill);
    return canvas.toTexture();
}

} // namespace

base::Texture drawShopIcon() {
    return drawIcon([](Vec p) {
        const float bag = sdf::box(p, {32, 40}, {19, 16}, 4);
        // A ring centred on the bag's top edge at y 24; the test below keeps only its upper half.
        const float handle = std::abs(sdf::circle(p, {32, 24}, 10)) - 2.6f;
        return std::min(bag, p.y < 24 ? handle : 1e9f);
    });
}

base::Texture drawOrdersIcon() {
    return drawIcon([](Vec p) {
        const float page = sdf::box(p, {32, 34}, {18, 23}, 3);
        // The list's lines, cut out of the page.
        float lines = 1e9f;
        for (const float y : {23.0f, 34.0f, 45.0f}) {
            lines = std::min(lines, sdf::box(p, {34, y}, {9, 2.2f}, 1));
        }
        const float ticks = std::min(
            {sdf::circle(p, {21, 23}, 2.6f), sdf::circle(p, {21, 34}, 2.6f), sdf::circle(p, {21, 45}, 2.6f)});
        // `max` with a negated distance cuts a shape out. The lines are 4.4 px high, so the rim
        // fill closes them and they appear dark on the page rather than as holes.
        return std::max(page, -std::min(lines, ticks));
    });
}

base::Texture drawFriendsIcon() {
    return drawIcon([](Vec p) {
        const auto person = [p](Vec at, float size) {
            const float head = sdf::circle(p, at, 7 * size);
            // An ellipse cut flat at its own middle, which leaves a pair of shoulders.
            const float body = std::max(sdf::ellipse(p, {at.x, at.y + 22 * size}, {13 * size, 13 * size}),
                                        p.y - (at.y + 22 * size));
            return std::min(head, body);
        };
        // The smaller figure stands 2 px lower, so both end near y 44. Their shoulders overlap and
        // merge into one outline.
        return std::min(person({22, 22}, 1.0f), person({43, 24}, 0.92f));
    });
}

} // namespace assets
