// purrvale-draw-icon SIZE OUT.png: the game's icon at SIZE × SIZE pixels, for the package's
// icon theme folders.
#include "app/assets/cat_art.h"
#include "base/files.h"
#include "base/picture.h"

#include <charconv>
#include <cstdio>
#include <string_view>

// Checks both arguments before it draws, then writes the PNG in one atomic step; the exit code is
// 2 for bad usage, 1 for a failed write and 0 for success.
int main(int argc, char** argv) {
    int size = 0;
    const std::string_view sizeText = argc == 3 ? argv[1] : "";
    const auto [end, failure] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    // from_chars stops at the first character that is no digit, so the end check turns away
    // "64px", which would otherwise pass as 64.
    if (argc != 3 || failure != std::errc() || end != sizeText.data() + sizeText.size() || size < 16 ||
        size > 1024) {
        std::fprintf(stderr, "usage: purrvale-draw-icon SIZE OUT.png (SIZE from 16 to 1024)\n");
        return 2;
    }
    if (auto written = base::writeFileAtomically(argv[2], base::encodePng(assets::drawAppIcon(size)));
        !written) {
        std::fprintf(stderr, "purrvale-draw-icon: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
