#include "app/headless/script_harness.h"

#include "base/log.h"
#include "engine/core/camera.h"
#include "engine/ui/presentation.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace app {
namespace {

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

template <typename T> bool parseNumber(const std::string& text, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
            return false;
        }
        out = static_cast<T>(v);
        return true;
    } else {
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && ptr == text.data() + text.size();
    }
}

// The rest of the line after the first `count` words, as typed (for texts with spaces).
std::string restAfterWords(const std::string& line, int count) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) {
            return "";
        }
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? "" : line.substr(pos);
}

nlohmann::json objectJson(engine::GameObject& o) {
    const engine::Vec3 p = o.position();
    nlohmann::json j{{"path", o.path()},
                     {"tag", o.tag()},
                     {"active", o.activeInHierarchy()},
                     {"position", {p.x, p.y, p.z}}};
    if (auto* text = o.getComponent<engine::Text>()) {
        j["text"] = text->text;
    }
    if (auto* input = o.getComponent<engine::TextInput>()) {
        j["text"] = input->text;
    }
    if (auto* sprite = o.getComponent<engine::SpriteRenderer>()) {
        j["sprite"] = sprite->sprite.describe();
    } else if (auto* image = o.getComponent<engine::Image>()) {
        j["sprite"] = image->sprite.describe();
    }
    if (auto* button = o.getComponent<engine::Button>()) {
        j["interactable"] = button->interactable;
    }
    if (auto* animator = o.getComponent<engine::Animator>()) {
        j["animator"] = {
            {"state", animator->state()}, {"playing", animator->playing()}, {"bools", animator->bools()}};
    }
    if (auto* audio = o.getComponent<engine::AudioSource>()) {
        j["audio"] = {{"clip", audio->clip}, {"playing", audio->playing()}, {"plays", audio->playCount()}};
    }
    if (auto* camera = o.getComponent<engine::Camera>()) {
        j["camera"] = {{"size", camera->orthographicSize}};
    }
    if (auto* effect = o.getComponent<engine::ParticleEffect>()) {
        j["effect"] = {{"playing", effect->playing()}};
    }
    return j;
}

} // namespace

ScriptHarness::ScriptHarness(Runtime& runtime, double frameSeconds, std::ostream& out)
    : m_runtime(runtime), m_frameSeconds(frameSeconds), m_out(out) {}

int ScriptHarness::run(const std::filesystem::path& script) {
    std::ifstream in(script);
    if (!in) {
        std::cerr << script.string() << ": cannot open the script\n";
        return 2;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (const std::string error = runLine(line); !error.empty()) {
            std::cerr << script.string() << ":" << number << ": " << error << "\n";
            return 2;
        }
    }
    if (!m_quit) {
        m_runtime.quit();
    }
    return 0;
}

std::string ScriptHarness::runLine(const std::string& rawLine) {
    const std::string line = rawLine.substr(0, rawLine.find('#'));
    const std::vector<std::string> w = splitWords(line);
    if (w.empty()) {
        return "";
    }
    const std::string& command = w[0];
    if (m_quit && command != "dump") {
        return "'" + command + "' after quit: only dump may follow quit";
    }
    engine::World& world = m_runtime.world();
    if (command == "frames") {
        long count = 0;
        if (w.size() != 2 || !parseNumber(w[1], count) || count < 0) {
            return "usage: frames N (a whole number, 0 or more)";
        }
        runFrames(count);
    } else if (command == "wait") {
        double seconds = 0;
        if (w.size() != 2 || !parseNumber(w[1], seconds) || seconds < 0) {
            return "usage: wait S (seconds of game time, 0 or more)";
        }
        if (world.timeScale() <= 0 && seconds > 0) {
            return "wait: game time is frozen (time scale 0); use frames N";
        }
        const double until = world.time() + seconds;
        while (world.time() + 1e-9 < until && !m_runtime.finished()) {
            runFrames(1);
            if (world.timeScale() <= 0) {
                return "wait: game time froze (time scale 0) before the wait was over; use frames N";
            }
        }
    } else if (command == "press" || command == "drag") {
        float x = 0;
        float y = 0;
        if (w.size() != 3 || !parseNumber(w[1], x) || !parseNumber(w[2], y)) {
            return "usage: " + command + " X Y (world units)";
        }
        setPointerAtWorld(x, y, true);
        runFrames(1);
    } else if (command == "release") {
        if (w.size() != 1) {
            return "usage: release";
        }
        setPointerAtWorld(m_pointerX, m_pointerY, false);
        runFrames(1);
    } else if (command == "control") {
        if (w.size() < 2) {
            return "usage: control Type.Operation [ARG]";
        }
        const auto dot = w[1].find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == w[1].size()) {
            return "usage: control Type.Operation [ARG]";
        }
        const std::string type = w[1].substr(0, dot);
        const std::string operation = w[1].substr(dot + 1);
        engine::Component* target = world.findComponentByTypeName(type);
        if (target == nullptr) {
            target = world.findComponentByTypeName(type, true);
        }
        if (target == nullptr) {
            return "control: no component of type '" + type + "' in the scene";
        }
        if (!target->invokeOperation(operation, restAfterWords(line, 2))) {
            return "control: '" + type + "' has no operation '" + operation + "'";
        }
    } else if (command == "pref") {
        engine::Preferences& prefs = m_runtime.preferences();
        if (w.size() == 3 && w[1] == "delete") {
            prefs.remove(w[2]);
        } else if (w.size() >= 4 && w[1] == "set" && w[3] == "int") {
            std::int32_t value = 0;
            if (w.size() != 5 || !parseNumber(w[4], value)) {
                return "usage: pref set KEY int N";
            }
            prefs.setInt(w[2], value);
        } else if (w.size() >= 4 && w[1] == "set" && w[3] == "text") {
            prefs.setString(w[2], restAfterWords(line, 4));
        } else {
            return "usage: pref set KEY int N | pref set KEY text T | pref delete KEY";
        }
        if (auto flushed = prefs.flush(); !flushed) {
            return "pref: " + flushed.error().message;
        }
    } else if (command == "load") {
        int index = 0;
        if (w.size() != 2 || !parseNumber(w[1], index)) {
            return "usage: load N";
        }
        world.loadScene(index);
        runFrames(1);
    } else if (command == "focus") {
        if (w.size() != 2 || (w[1] != "true" && w[1] != "false")) {
            return "usage: focus true|false";
        }
        world.notifyFocus(w[1] == "true");
    } else if (command == "quit") {
        if (w.size() != 1) {
            return "usage: quit";
        }
        m_runtime.quit();
        m_quit = true;
    } else if (command == "dump") {
        if (w.size() != 1) {
            return "usage: dump";
        }
        m_out << dump() << std::endl;
    } else {
        return "unknown command '" + command + "'";
    }
    return "";
}

void ScriptHarness::runFrames(long count) {
    engine::World& world = m_runtime.world();
    for (long i = 0; i < count && !m_runtime.finished(); ++i) {
        m_runtime.frame(m_frameSeconds);
        if (world.quitRequested()) {
            m_runtime.quit();
            m_quit = true;
        }
    }
}

void ScriptHarness::setPointerAtWorld(float x, float y, bool held) {
    m_pointerX = x;
    m_pointerY = y;
    engine::World& world = m_runtime.world();
    engine::Vec2 screen{x, y};
    if (engine::Camera* camera = world.mainCamera()) {
        screen = camera->worldToScreen({x, y});
    }
    world.setPointer(screen, held);
}

std::string ScriptHarness::dump() {
    engine::World& world = m_runtime.world();
    nlohmann::json j;
    j["frame"] = world.frameCount();
    j["time"] = world.time();
    j["scene"] = world.activeSceneIndex();
    nlohmann::json objects = nlohmann::json::array();
    world.forEachObject([&](engine::GameObject& o) { objects.push_back(objectJson(o)); });
    j["objects"] = std::move(objects);
    for (const auto& [name, produce] : world.dumpSections()) {
        j[name] = nlohmann::json::parse(produce(), nullptr, false);
    }
    nlohmann::json prefs = nlohmann::json::object();
    for (const auto& entry : m_runtime.preferences().entries()) {
        std::visit([&](const auto& v) { prefs[entry.first] = v; }, entry.second);
    }
    j["prefs"] = std::move(prefs);
    j["log"] = base::Log::takeNew();
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace app
