// The page's test build: its browser test reads the game through purrvale_probe, so it touches
// what the game draws where the game draws it, whatever the layout: the page point (CSS pixels)
// of an interface element a player can press or of a world point, and the script harness's dump.
#include "app/desktop/desktop.h"
#include "app/headless/script_harness.h"
#include "engine/core/camera.h"
#include "engine/frontend/frontend.h"

#include <emscripten.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

struct Probe {
    Probe(app::Runtime& playing, engine::frontend::Frontend& drawing)
        : runtime(playing), frontend(drawing), harness(playing, 1.0 / 60.0, unused) {}
    app::Runtime& runtime;
    engine::frontend::Frontend& frontend;
    std::ostringstream unused;
    app::ScriptHarness harness;
    std::string reply; ///< what the last call returned, kept until the next
};

std::unique_ptr<Probe> s_probe;

nlohmann::json pagePoint(engine::Vec2 viewportPoint) {
    const engine::frontend::Frontend::Viewport view = s_probe->frontend.viewport();
    const float density = s_probe->frontend.pixelDensity();
    return {{"x", (viewportPoint.x + static_cast<float>(view.x)) / density},
            {"y", (viewportPoint.y + static_cast<float>(view.y)) / density}};
}

nlohmann::json answer(const std::string& request) {
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    if (verb == "dump") {
        return nlohmann::json::parse(s_probe->harness.dump());
    }
    if (verb == "element") {
        std::string path;
        std::getline(words >> std::ws, path);
        const base::Result<engine::Vec2> point = s_probe->harness.clickPoint(path);
        return point ? pagePoint(*point) : nlohmann::json{{"error", point.error().message}};
    }
    float x = 0;
    float y = 0;
    const engine::Camera* camera = s_probe->runtime.world().mainCamera();
    if (verb == "world" && (words >> x >> y) && camera != nullptr) {
        return pagePoint(camera->worldToScreen({x, y}));
    }
    return {{"error",
             "the probe answers dump, element PATH and world X Y (with a camera): not '" + request + "'"}};
}

} // namespace

void app::pageGameStarted(Runtime& runtime, engine::frontend::Frontend& frontend) {
    s_probe = std::make_unique<Probe>(runtime, frontend);
}

/// One JSON text for one request; the text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* purrvale_probe(const char* request) {
    if (!s_probe) {
        return R"({"error":"the game has not started"})";
    }
    s_probe->reply = answer(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return s_probe->reply.c_str();
}
