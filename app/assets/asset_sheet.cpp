// purrvale-asset-sheet OUT.png [--only ID,ID,...] [--zoom N] [--wav-dir DIR]
// Lays every sprite (or the listed ones) out on one contact sheet so the art can be looked at,
// and prints how long the pictures took to make. --zoom enlarges each sprite N times (nearest
// pixel) to judge edges; --wav-dir also writes every sound clip as a WAV file.
#include "app/assets/art.h"
#include "app/assets/sound.h"
#include "app/assets/wav.h"
#include "base/files.h"
#include "base/picture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string output;
    // Left empty, this means all sprites.
    std::vector<std::string> only;
    int zoom = 1;
    std::string wavDir;
};

// Returns nullopt for a missing output path, an unknown flag or a flag without its value, and main
// then prints the usage line.
std::optional<Options> parseOptions(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options{argv[1], {}, 1, {}};
    // Flags are read in pairs with their values. A last flag without a value ends the loop unread
    // and is caught by the parity check below.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--only") {
            std::stringstream list(value);
            // An empty value yields no ids at all, so it has the same effect as leaving the flag
            // out.
            for (std::string id; std::getline(list, id, ',');) {
                options.only.push_back(id);
            }
        } else if (flag == "--zoom") {
            // Text that is not a number reads as 0 and is raised to 1, so a bad zoom still gives a
            // normal sheet.
            options.zoom = std::clamp(std::atoi(value.c_str()), 1, 8);
        } else if (flag == "--wav-dir") {
            options.wavDir = value;
        } else {
            return std::nullopt;
        }
    }
    // The program name, the output path and whole pairs make an even count: "OUT.png --zoom 4" has
    // argc 4 and passes, "OUT.png --zoom" has 3 and fails.
    return argc % 2 == 0 ? std::optional(options) : std::nullopt;
}

// Shared by main, which sizes the sheet, and place, which turns a cell index into a row and
// column; both must use the same number.
constexpr int columns = 20;

struct Sheet {
    base::Texture picture;
    int cellSize;
};

// A light checker shows which parts of a sprite are transparent.
Sheet blankSheet(int rows, int usedColumns, int cellSize) {
    Sheet sheet{{usedColumns * cellSize, rows * cellSize, {}}, cellSize};
    base::Texture& picture = sheet.picture;
    picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t v = ((x / 8 + y / 8) % 2) ? 236 : 248;
            std::uint8_t* px = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            px[0] = v;
            px[1] = v;
            px[2] = v;
            px[3] = 255;
        }
    }
    return sheet;
}

// Scales big sprites down to the cell (nearest sample) and blends them over the sheet.
void place(Sheet& sheet, const base::Texture& texture, int cell, int zoom) {
    const int cellSize = sheet.cellSize;
    // The zoom is an upper limit; the longer side must also fit the cell less 8 pixels. At zoom 1
    // a cell is 136 pixels, so a 128 pixel sprite keeps its size and a 256 pixel one is halved.
    const float scale = std::min(static_cast<float>(zoom),
                                 static_cast<float>(cellSize - 8) / std::max(texture.width, texture.height));
    const int w = static_cast<int>(texture.width * scale), h = static_cast<int>(texture.height * scale);
    const int left = (cell % columns) * cellSize + (cellSize - w) / 2;
    const int top = (cell / columns) * cellSize + (cellSize - h) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(texture.width - 1, static_cast<int>(x / scale));
            const int sy = std::min(texture.height - 1, static_cast<int>(y / scale));
            const std::uint8_t* src = &texture.rgba[(static_cast<std::size_t>(sy) * texture.width + sx) * 4];
            std::uint8_t* dst =
                &sheet.picture.rgba[(static_cast<std::size_t>(top + y) * sheet.picture.width + left + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // The source has straight alpha, so it is weighted here. With alpha 128, a channel
                // of 200 over 248 gives 223. The sheet is opaque already, so its alpha byte is
                // left alone.
                dst[c] = static_cast<std::uint8_t>((src[c] * src[3] + dst[c] * (255 - src[3])) / 255);
            }
        }
    }
}

bool writeClips(const std::string& dir) {
    for (const std::string& id : assets::allClipIds()) {
        std::string name = id;
        // A slash in the id would otherwise be taken as a subdirectory of the output folder.
        std::replace(name.begin(), name.end(), '/', '_');
        const auto clip = assets::makeClip(id);
        if (auto written = base::writeFileAtomically(dir + "/" + name + ".wav", assets::encodeWav(*clip));
            !written) {
            std::fprintf(stderr, "%s\n", written.error().message.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s OUT.png [--only ID,ID,...] [--zoom N] [--wav-dir DIR]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> ids = options->only.empty() ? assets::allSpriteIds() : options->only;
    // Rounds up to whole rows: 41 ids give (41 + 19) / 20 = 3.
    const int rows = (static_cast<int>(ids.size()) + columns - 1) / columns;
    // With fewer than 20 ids the sheet shrinks to the columns in use. The 8 extra pixels leave a 4
    // pixel margin round a full-size sprite.
    Sheet sheet = blankSheet(rows, std::min(columns, static_cast<int>(ids.size())), 128 * options->zoom + 8);
    double catSeconds = 0, otherSeconds = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The clock covers the drawing of the sprite alone; placing it on the sheet is not
        // counted.
        const auto start = std::chrono::steady_clock::now();
        const auto texture = assets::makeSprite(ids[i]);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (ids[i].starts_with("cat/") ? catSeconds : otherSeconds) += seconds;
        // One unknown id ends the run before the sheet is written, so no partial PNG is produced.
        if (!texture) {
            std::fprintf(stderr, "unknown sprite id %s\n", ids[i].c_str());
            return 1;
        }
        place(sheet, *texture, static_cast<int>(i), options->zoom);
    }
    std::printf("%zu sprites; cats in %.1f ms, the rest in %.1f ms\n", ids.size(), catSeconds * 1000,
                otherSeconds * 1000);
    if (auto written = base::writeFileAtomically(options->output, base::encodePng(sheet.picture)); !written) {
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
        return 1;
    }
    // Clips come after the PNG, so a failure here returns 1 with the sheet already written.
    if (!options->wavDir.empty()) {
        const auto start = std::chrono::steady_clock::now();
        if (!writeClips(options->wavDir)) {
            return 1;
        }
        std::printf("clips written in %.1f ms\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000);
    }
    return 0;
}
