// The shop's drawing pass over a catalogue of 200 items with 128 × 128 PNG pictures, inside one
// frame (the worst frame of opening the shop): with the pictures decoded in the pass, and with them
// decoded before it on worker threads as the shop's fetch does; and the time those workers take.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-release bench_game_shop
//   build-release/bench/game/bench_game_shop
#include "base/base64.h"
#include "base/log.h"
#include "base/picture.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/shop/inventory_data.h"
#include "game/shop/picture_batch.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int items = 200;
constexpr int side = 128;

/// A 128 × 128 picture as a catalogue item's would be: a soft gradient with some grain, so it
/// compresses as a drawn picture does, not as a flat colour.
std::string pictureBase64(int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> grain(0, 24);
    base::Texture picture;
    picture.width = side;
    picture.height = side;
    picture.rgba.resize(static_cast<std::size_t>(side * side * 4));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * side + x) * 4);
            picture.rgba[at] = static_cast<std::uint8_t>(x * 2 + grain(random));
            picture.rgba[at + 1] = static_cast<std::uint8_t>(y * 2 + grain(random));
            picture.rgba[at + 2] = static_cast<std::uint8_t>((seed * 37) % 200 + grain(random));
            picture.rgba[at + 3] = 255;
        }
    }
    return base::encodeBase64(base::encodePng(picture));
}

std::vector<game::Game> catalogue() {
    std::vector<game::Game> games;
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i + 1);
        games.push_back({n, pictureBase64(i), "Item " + n, n, "$" + n});
    }
    return games;
}

/// The shop's entry: picture, title, coins, price, buy button.
engine::Template entry() {
    return engine::Template("entry", [](engine::GameObject& e) {
        e.addComponent<engine::RectTransform>().size = {460, 120};
        engine::World& world = e.world();
        world.createObject("Picture", &e).addComponent<engine::Image>();
        for (const char* name : {"Title", "Coins", "Price"}) {
            world.createObject(name, &e).addComponent<engine::Text>();
        }
        world.createObject("Buy", &e).addComponent<engine::Button>();
    });
}

std::vector<std::optional<std::string>> picturesOf(const std::vector<game::Game>& games) {
    std::vector<std::optional<std::string>> pictures;
    for (const game::Game& g : games) {
        pictures.push_back(g.images);
    }
    return pictures;
}

/// One drawing pass per iteration; `decodedBefore` decodes the pictures on workers first, untimed.
void drawPasses(benchmark::State& state, bool decodedBefore) {
    base::Log::setStderrEcho(std::nullopt);
    const std::vector<game::Game> games = catalogue();
    engine::World world;
    const engine::Template recipe = entry();
    for (auto _ : state) {
        state.PauseTiming();
        engine::GameObject& holder = world.createObject("Shop");
        auto& shop = holder.addComponent<game::InventoryData>();
        shop.entryTemplate = recipe;
        world.instantiate(recipe, {}, &holder).setActive(false);
        shop.allGames = games;
        if (decodedBefore) {
            shop.decodedPictures = std::make_unique<game::PictureBatch>(picturesOf(games));
            while (!shop.decodedPictures->done()) {
                std::this_thread::yield();
            }
        }
        state.ResumeTiming();
        shop.DrawList();
        state.PauseTiming();
        world.remove(holder);
        world.frame(1.0 / 60);
        state.ResumeTiming();
    }
    state.counters["items"] = items;
}

void ShopDrawListDecodingInPass(benchmark::State& state) {
    drawPasses(state, false);
}
BENCHMARK(ShopDrawListDecodingInPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShopDrawListDecodedBefore(benchmark::State& state) {
    drawPasses(state, true);
}
BENCHMARK(ShopDrawListDecodedBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The workers' time, off the main thread: frames go on meanwhile.
void ShopPicturesOnWorkers(benchmark::State& state) {
    const std::vector<game::Game> games = catalogue();
    for (auto _ : state) {
        game::PictureBatch batch(picturesOf(games));
        while (!batch.done()) {
            std::this_thread::yield();
        }
    }
}
BENCHMARK(ShopPicturesOnWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
