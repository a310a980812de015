#include "server/admin/demo_catalogue.h"

#include "base/base64.h"
#include "base/picture.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace server {

namespace {

struct Colour {
    std::uint8_t r, g, b;
};

struct DemoItem {
    const char* title;
    std::int32_t coins;
    const char* price;
    Colour background;
    Colour fur;
};

constexpr std::array demoItems{
    DemoItem{"Cat Mug", 5, "$9.99", {250, 226, 180}, {120, 120, 130}},
    DemoItem{"Cat T-Shirt", 10, "$19.99", {190, 220, 250}, {230, 140, 60}},
    DemoItem{"Plush Cat", 20, "$24.99", {220, 250, 200}, {60, 60, 70}},
    DemoItem{"Cat Poster", 30, "$14.99", {250, 200, 220}, {240, 240, 235}},
    DemoItem{"Cat Socks", 40, "$7.99", {230, 210, 250}, {170, 110, 60}},
    DemoItem{"Cat Keyring", 50, "$4.99", {200, 240, 240}, {200, 170, 120}},
};

constexpr int side = 64;

/// True inside the cat's head: a circle with two triangular ears on top.
bool insideHead(double x, double y) {
    const double dx = x - 32, dy = y - 38;
    if (dx * dx + dy * dy <= 20.0 * 20.0) {
        return true;
    }
    for (double earX : {18.0, 46.0}) {
        const double relY = y - 8;
        const double halfWidth = relY * 0.45;
        if (relY >= 0 && relY <= 22 && std::abs(x - earX) <= halfWidth) {
            return true;
        }
    }
    return false;
}

bool insideEye(double x, double y) {
    for (double eyeX : {24.0, 40.0}) {
        const double dx = x - eyeX, dy = y - 34;
        if (dx * dx + dy * dy <= 3.5 * 3.5) {
            return true;
        }
    }
    return false;
}

base::Texture drawCat(const DemoItem& item) {
    base::Texture picture{side, side, std::vector<std::uint8_t>(side * side * 4)};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            Colour c = item.background;
            if (insideHead(cx, cy)) {
                c = insideEye(cx, cy) ? Colour{20, 20, 20} : item.fur;
            }
            auto* pixel = &picture.rgba[(y * side + x) * 4];
            pixel[0] = c.r;
            pixel[1] = c.g;
            pixel[2] = c.b;
            pixel[3] = 255;
        }
    }
    return picture;
}

} // namespace

base::Result<int> seedDemoCatalogue(Store& store) {
    if (!TRY(store.catalogue()).empty()) {
        return 0;
    }
    for (const auto& item : demoItems) {
        const auto png = base::encodePng(drawCat(item));
        TRY(store.addCatalogueItem(
            NewCatalogueItem{item.title, item.coins, item.price, base::encodeBase64(png)}, Actor::admin()));
    }
    return static_cast<int>(demoItems.size());
}

} // namespace server
