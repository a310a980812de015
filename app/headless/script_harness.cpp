/*
 * Plays a text script against the runtime, line by line. Each line is stripped of its comment,
 * split into words and matched with a table row, whose member function returns an empty string on
 * success or the reason to stop. Commands that need game time go through `runFrames`, the one
 * place that advances the runtime, spends the frame budget and notices that the game asked to
 * quit. Pointer and key commands hand their events to the shared pointer router and then run
 * frames so the game can react. `dump` turns the state of the world into one line of JSON.
 */
#include "app/headless/script_harness.h"

#include "base/log.h"
#include "engine/core/camera.h"
#include "engine/frontend/key_cursor.h"
#include "engine/ui/presentation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace app {
namespace {

// Any run of whitespace separates words, including the carriage return of a file with Windows line
// ends. A blank line gives an empty list.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Accepts `text` only when all of it is the number: "12x" fails, and so does "1.5" for a whole
// number. Values out of range fail too. On failure `out` may already have changed ("12x" leaves 12
// in an integer), so callers must not use it then.
template <typename T> bool parseNumber(const std::string& text, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Checks in turn that something was read, that nothing follows it, and that the value is
        // finite; `strtod` itself would accept "inf" and "nan".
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
    // Each round skips blanks and then one word. For "type  a  b" and a count of 1, the word ends
    // at 4, the text starts at 6 and "a  b" comes back with its inner spaces. A line that ends
    // within the counted words gives an empty string.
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

// Describes one object for the dump. Keys beyond path, tag, active and position appear only when
// the matching component exists, so a missing key means a missing component.
nlohmann::json objectJson(engine::GameObject& o) {
    // Member by member: a braced list builds and copies a pair array for each member, and the dump
    // makes this for every object of the scene.
    const engine::Vec3 p = o.position();
    nlohmann::json j = nlohmann::json::object();
    j["path"] = o.path();
    j["tag"] = o.tag();
    j["active"] = o.activeInHierarchy();
    nlohmann::json& position = j["position"] = nlohmann::json::array();
    position.push_back(p.x);
    position.push_back(p.y);
    position.push_back(p.z);
    if (auto* text = o.getComponent<engine::Text>()) {
        j["text"] = text->text;
    }
    // Shares the "text" key with the `Text` above and replaces its value when an object has both.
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

/// Prints why a script stopped; the exit code of a script that cannot run.
int stopped(const std::string& reason) {
    std::cerr << reason << "\n";
    return 2;
}

} // namespace

/// One line of a script: its words (comment stripped) and the text they came from.
struct ScriptHarness::Line {
    // Both references point to locals of `runLine`, so a `Line` must not be kept after the command
    // returns.
    const std::string& text;
    const std::vector<std::string>& words;
    std::string_view usage;

    std::string wrongUsage() const { return "usage: " + std::string(usage); }
    /// The world point of "COMMAND X Y", or nothing when the words do not fit.
    std::optional<engine::Vec2> point() const {
        engine::Vec2 at;
        if (words.size() != 3 || !parseNumber(words[1], at.x) || !parseNumber(words[2], at.y)) {
            return std::nullopt;
        }
        return at;
    }
};

// One row of the command table. Rows are filled by position, so a new field belongs at the end
// with a default.
struct ScriptHarness::Command {
    std::string_view name;
    std::string_view usage;
    std::string (ScriptHarness::*run)(const Line&);
    bool allowedAfterQuit = false;
};

std::span<const ScriptHarness::Command> ScriptHarness::commands() {
    // Static, so the span returned stays valid for the whole run. A new command needs a row here
    // and a member function of the same shape; the usage text is also what a wrongly written line
    // prints.
    static const Command table[] = {
        {"frames", "frames N (a whole number, 0 or more)", &ScriptHarness::frames},
        {"wait", "wait S (seconds of game time, 0 or more)", &ScriptHarness::wait},
        // After a quit nothing is left in flight: settle returns at once.
        {"settle", "settle", &ScriptHarness::settle, true},
        {"press", "press X Y (world units)", &ScriptHarness::press},
        {"drag", "drag X Y (world units)", &ScriptHarness::drag},
        {"release", "release", &ScriptHarness::release},
        {"click", "click PATH (an interface element's object path)", &ScriptHarness::click},
        {"type", "type TEXT", &ScriptHarness::type},
        {"key", "key left|right|up|down|enter|space|tab|shift+tab|escape|LETTER (a to z)",
         &ScriptHarness::key},
        {"control", "control Type.Operation [ARG]", &ScriptHarness::control},
        {"pref", "pref set KEY int N | pref set KEY text T | pref delete KEY", &ScriptHarness::pref},
        {"load", "load N (a scene's build index)", &ScriptHarness::load},
        {"focus", "focus true|false", &ScriptHarness::focus},
        {"quit", "quit", &ScriptHarness::quit},
        {"dump", "dump", &ScriptHarness::printDump, true},
    };
    return table;
}

// The router's callback holds `this`, so the harness must stay at one address while its pointer is
// in use. The layout is asked for afresh through it instead of being stored.
ScriptHarness::ScriptHarness(Runtime& runtime, double frameSeconds, std::ostream& out)
    : m_runtime(runtime), m_frameSeconds(frameSeconds), m_out(out),
      m_pointer(runtime.world(), [this] { return currentUi(); }) {}

// Plays the script and quits the runtime after a success. A script that stopped on an error
// returns its code without that quit.
int ScriptHarness::run(const std::filesystem::path& script) {
    const int code = play(script);
    if (code == 0) {
        m_runtime.quit();
    }
    return code;
}

// Plays the script but leaves the runtime running at the end, so a caller can go on with more
// frames. Returns 0, or 2 with the reason on stderr.
int ScriptHarness::play(const std::filesystem::path& script) {
    const std::string name = script.string();
    std::error_code ignored;
    // Checked before opening, because on some systems a folder opens like a file and would then
    // fail only on reading. The `error_code` overloads keep a failing check from throwing.
    if (std::filesystem::is_directory(script, ignored)) {
        return stopped(name + ": is a folder, not a script file");
    }
    std::ifstream in(script);
    if (!in) {
        return stopped(name + (std::filesystem::exists(script, ignored)
                                   ? ": cannot open the script (not readable)"
                                   : ": no such script file"));
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (const std::string error = runLine(line); !error.empty()) {
            return stopped(name + ":" + std::to_string(number) + ": " + error);
        }
    }
    // The loop ends the same way at the end of the file and on a read error; only `bad` tells them
    // apart. Without this a script cut short would count as a success.
    if (in.bad()) {
        return stopped(name + ": reading the script failed after line " + std::to_string(number));
    }
    return 0;
}

std::string ScriptHarness::runLine(const std::string& rawLine) {
    // A '#' starts a comment anywhere in the line, even inside a text: "type a#b" types "a".
    const std::string text = rawLine.substr(0, rawLine.find('#'));
    const std::vector<std::string> words = splitWords(text);
    if (words.empty()) {
        return "";
    }
    const auto table = commands();
    const auto command =
        std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == words[0]; });
    if (command == table.end()) {
        return "unknown command '" + words[0] + "'";
    }
    // `m_quit` is set by the quit command and also by `runFrames` when the game itself asks to
    // quit, so the rule covers both.
    if (m_quit && !command->allowedAfterQuit) {
        return "'" + words[0] + "' after quit: only settle and dump may follow quit";
    }
    const std::string error = (this->*command->run)(Line{text, words, command->usage});
    // What a command says after the frames ran out (a load not done) is not its fault.
    return m_outOfFrames ? "the frame limit was reached" : error;
}

std::string ScriptHarness::frames(const Line& line) {
    long count = 0;
    if (line.words.size() != 2 || !parseNumber(line.words[1], count) || count < 0) {
        return line.wrongUsage();
    }
    runFrames(count);
    return "";
}

std::string ScriptHarness::wait(const Line& line) {
    double seconds = 0;
    if (line.words.size() != 2 || !parseNumber(line.words[1], seconds) || seconds < 0) {
        return line.wrongUsage();
    }
    engine::World& world = m_runtime.world();
    // With frozen time the loop below would never reach its end. "wait 0" is still allowed, as it
    // runs no frame.
    if (world.timeScale() <= 0 && seconds > 0) {
        return "wait: game time is frozen (time scale 0); use frames N";
    }
    const double until = world.time() + seconds;
    // The small tolerance absorbs rounding in the summed frame times. At 1/60 s a frame and normal
    // time scale, "wait 0.1" is 6 frames; a sum a hair below 0.1 would otherwise cost a seventh.
    while (world.time() + 1e-9 < until && !m_runtime.finished() && !m_outOfFrames) {
        runFrames(1);
        // Checked after every frame, since the game may freeze its own time during the wait.
        if (world.timeScale() <= 0) {
            return "wait: game time froze (time scale 0) before the wait was over; use frames N";
        }
    }
    return "";
}

// Runs frames until no HTTP request is active and no task waits for work off the frame. The limit
// is in real time, not game time, because that work happens outside the frames.
std::string ScriptHarness::settle(const Line& line) {
    if (line.words.size() != 1) {
        return line.wrongUsage();
    }
    constexpr auto limit = std::chrono::seconds(10);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const engine::HttpClient& http = m_runtime.http();
    const engine::World& world = m_runtime.world();
    while ((http.activeCount() > 0 || world.tasksWaitingOffFrame() > 0) && !m_runtime.finished() &&
           !m_outOfFrames) {
        if (std::chrono::steady_clock::now() > deadline) {
            return "settle: still waiting after " + std::to_string(limit.count()) + " s for " +
                   std::to_string(http.activeCount()) + " HTTP requests and " +
                   std::to_string(world.tasksWaitingOffFrame()) + " tasks awaiting work on other threads";
        }
        runFrames(1);
        // Leaves real time for the other threads. Without the pause the loop would race through
        // far more frames, and through the frame budget, for the same wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "";
}

std::string ScriptHarness::press(const Line& line) {
    const std::optional<engine::Vec2> at = line.point();
    if (!at) {
        return line.wrongUsage();
    }
    // Remembered because `release` takes no coordinates and lets go at the last pressed or dragged
    // point.
    m_pointerWorld = *at;
    sendPointer(&engine::frontend::PointerRouter::press);
    return "";
}

std::string ScriptHarness::drag(const Line& line) {
    const std::optional<engine::Vec2> at = line.point();
    if (!at) {
        return line.wrongUsage();
    }
    m_pointerWorld = *at;
    sendPointer(&engine::frontend::PointerRouter::move);
    return "";
}

std::string ScriptHarness::release(const Line& line) {
    if (line.words.size() != 1) {
        return line.wrongUsage();
    }
    sendPointer(&engine::frontend::PointerRouter::release);
    return "";
}

// Presses and releases an interface element by its path, with one frame for each half. The point
// is already in screen units, so it goes to the router without the camera conversion of
// `sendPointer`.
std::string ScriptHarness::click(const Line& line) {
    std::string path = restAfterWords(line.text, 1);
    // Removes blanks left before a comment and a carriage return. If nothing else is there, `npos
    // + 1` wraps to 0 and the whole string is erased, which the next check reports.
    path.erase(path.find_last_not_of(" \t\r") + 1);
    if (path.empty()) {
        return line.wrongUsage();
    }
    const base::Result<engine::Vec2> centre = clickPoint(path);
    if (!centre) {
        return "click: " + centre.error().message;
    }
    m_pointer.beginEvents();
    m_pointer.press(*centre);
    runFrames(1);
    m_pointer.beginEvents();
    m_pointer.release(*centre);
    runFrames(1);
    return "";
}

// Finds where to click the element at `path`, or says why it cannot be clicked. The first match
// decides: if it is covered, later elements with the same path are not tried.
base::Result<engine::Vec2> ScriptHarness::clickPoint(const std::string& path) const {
    // Entries copied from one template share a path: the first drawn is the one on top of a list.
    const std::vector<engine::frontend::UiNode> nodes = currentUi();
    for (const engine::frontend::UiNode& node : nodes) {
        if (node.object->path() != path) {
            continue;
        }
        const engine::Vec2 centre = engine::frontend::visibleRect(node).centre();
        // A click that a player's would not reach fails instead of doing nothing.
        const engine::frontend::UiNode* target = engine::frontend::pointerTarget(nodes, centre);
        // The handler is compared, not the topmost element itself, so a label lying over its
        // button is fine as long as the press goes to the named object.
        const engine::GameObject* handler =
            target != nullptr ? engine::frontend::pressHandler(*target) : nullptr;
        if (handler != node.object) {
            return base::Error{"'" + path + "' does not take the press there: " +
                               (target == nullptr ? std::string("nothing is drawn on top")
                                                  : "'" + target->object->path() + "' is on top" +
                                                        (handler == nullptr ? " and not usable" : ""))};
        }
        return centre;
    }
    return base::Error{"no interface element '" + path + "' is drawn"};
}

std::string ScriptHarness::type(const Line& line) {
    if (line.words.size() < 2) {
        return line.wrongUsage();
    }
    engine::TextInput* input = m_pointer.focusedInput();
    if (input == nullptr) {
        return "type: no text input has the focus (click one first)";
    }
    // Added at the end of the present text, so two type lines in a row build up one text.
    input->setTextFromUser(input->text + restAfterWords(line.text, 1));
    runFrames(1);
    return "";
}

std::string ScriptHarness::key(const Line& line) {
    const std::optional<engine::frontend::KeyPress> pressed =
        line.words.size() == 2 ? engine::frontend::keyNamed(line.words[1]) : std::nullopt;
    if (!pressed) {
        return line.wrongUsage();
    }
    m_pointer.beginEvents();
    keys().press(m_runtime.world(), m_pointer, currentUi(), *pressed);
    runFrames(1);
    // The pointer events the key set off go one a frame (a move waits for a fixed step): a few.
    constexpr int limit = 10;
    // The cap keeps a key whose events never run out from hanging the script; together with the
    // frame above, a key takes at most 11 frames.
    for (int i = 0; i < limit && !keys().idle() && !m_runtime.finished() && !m_outOfFrames; ++i) {
        runFrames(1);
    }
    return "";
}

// Calls an operation on a component directly, without pointer or keys. It runs no frame itself, so
// effects that need one show after the next command that does.
std::string ScriptHarness::control(const Line& line) {
    const std::string target = line.words.size() >= 2 ? line.words[1] : "";
    // Split at the first dot: "Shop.Buy.All" means type "Shop" and operation "Buy.All". A missing
    // dot, or nothing on one side of it, is a usage error.
    const auto dot = target.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
        return line.wrongUsage();
    }
    const std::string type = target.substr(0, dot);
    const std::string operation = target.substr(dot + 1);
    engine::World& world = m_runtime.world();
    engine::Component* component = world.findComponentByTypeName(type);
    if (component == nullptr) {
        // The wider search is a fallback, so a component found by the plain one is preferred.
        component = world.findComponentByTypeName(type, true);
    }
    if (component == nullptr) {
        return "control: no component of type '" + type + "' in the scene";
    }
    if (!component->invokeOperation(operation, restAfterWords(line.text, 2))) {
        return "control: '" + type + "' has no operation '" + operation + "'";
    }
    return "";
}

std::string ScriptHarness::pref(const Line& line) {
    const std::vector<std::string>& w = line.words;
    engine::Preferences& prefs = m_runtime.preferences();
    if (w.size() == 3 && w[1] == "delete") {
        prefs.remove(w[2]);
    } else if (w.size() >= 4 && w[1] == "set" && w[3] == "int") {
        std::int32_t value = 0;
        // The value must fit 32 bits: 3000000000 is refused, not wrapped.
        if (w.size() != 5 || !parseNumber(w[4], value)) {
            return "usage: pref set KEY int N";
        }
        prefs.setInt(w[2], value);
    } else if (w.size() >= 4 && w[1] == "set" && w[3] == "text") {
        // The text may hold spaces, and "pref set KEY text" with nothing after it stores an empty
        // one.
        prefs.setString(w[2], restAfterWords(line.text, 4));
    } else {
        return line.wrongUsage();
    }
    // A background flush still on its way must not land over this one.
    m_runtime.saveWriter().settle(app::Runtime::settleLimit);
    // Flushed right away, so the change is stored, or its failure reported, before the next line
    // runs.
    if (auto flushed = prefs.flush(); !flushed) {
        return "pref: " + flushed.error().message;
    }
    return "";
}

std::string ScriptHarness::load(const Line& line) {
    int index = 0;
    if (line.words.size() != 2 || !parseNumber(line.words[1], index)) {
        return line.wrongUsage();
    }
    // Asks for the load and gives it one frame to happen. An index that is not registered shows up
    // as a load still not done after that frame. If the frame budget ran out instead, `runLine`
    // replaces this message.
    const std::shared_ptr<engine::SceneLoad> loading = m_runtime.world().loadSceneAsync(index);
    runFrames(1);
    if (!loading->done()) {
        return "load: no scene with build index " + line.words[1] + " is registered";
    }
    return "";
}

std::string ScriptHarness::focus(const Line& line) {
    const std::vector<std::string>& w = line.words;
    if (w.size() != 2 || (w[1] != "true" && w[1] != "false")) {
        return line.wrongUsage();
    }
    m_runtime.world().notifyFocus(w[1] == "true");
    return "";
}

std::string ScriptHarness::quit(const Line& line) {
    if (line.words.size() != 1) {
        return line.wrongUsage();
    }
    m_runtime.quit();
    m_quit = true;
    return "";
}

std::string ScriptHarness::printDump(const Line& line) {
    if (line.words.size() != 1) {
        return line.wrongUsage();
    }
    // Output that goes nowhere (the fuzzer's) is not made: a dump reads every object of the scene,
    // and such a run spent half its time on dumps.
    if (m_out.rdbuf() != nullptr) {
        // `endl` flushes, so each dump reaches its reader even if a later line stops the run.
        m_out << dump() << std::endl;
    }
    return "";
}

// Runs up to `count` frames, fewer when the runtime finishes or the budget ends. Callers that loop
// must check `finished` and `m_outOfFrames` themselves, or they would spin without advancing.
void ScriptHarness::runFrames(long count) {
    engine::World& world = m_runtime.world();
    for (long i = 0; i < count && !m_runtime.finished(); ++i) {
        if (m_framesLeft) {
            // The flag is raised when one frame too many is asked for, not when the last is spent.
            // With a budget of 3, "frames 3" passes, while "frames 5" runs three and then stops
            // the script.
            if (*m_framesLeft == 0) {
                m_outOfFrames = true;
                return;
            }
            --*m_framesLeft;
        }
        m_pointer.beginEvents();
        // Events due from an earlier key go in before the frame that is to see them, and the
        // router hears of the frame after it ran.
        keys().sendDue(world, m_pointer);
        m_runtime.frame(m_frameSeconds);
        m_pointer.frameRan();
        if (world.quitRequested()) {
            m_runtime.quit();
            m_quit = true;
        }
    }
}

// Sends one pointer event at the remembered world point and runs a frame. The conversion is made
// anew for each event, so after a camera move the same world point gives a different screen point.
// Without a main camera the numbers are passed as they are.
void ScriptHarness::sendPointer(void (engine::frontend::PointerRouter::*event)(engine::Vec2)) {
    engine::World& world = m_runtime.world();
    engine::Vec2 screen = m_pointerWorld;
    if (engine::Camera* camera = world.mainCamera()) {
        screen = camera->worldToScreen(m_pointerWorld);
    }
    m_pointer.beginEvents();
    (m_pointer.*event)(screen);
    runFrames(1);
}

engine::frontend::KeyCursor& ScriptHarness::keys() {
    // The front end's when one draws this run, so the picture shows the cursor the script moved.
    auto* drawn = m_runtime.world().findService<engine::frontend::KeyCursor>();
    return drawn != nullptr ? *drawn : m_keys;
}

std::vector<engine::frontend::UiNode> ScriptHarness::currentUi() const {
    // Laid out at rest: the harness draws nothing, so no animation moves an element.
    const engine::World& world = m_runtime.world();
    // Made new on each call. The nodes point to live objects, so a list should not be kept over a
    // frame that might remove some of them.
    return engine::frontend::layoutUi(
        world, {static_cast<float>(world.viewportWidth()), static_cast<float>(world.viewportHeight())},
        [](const engine::GameObject&) { return engine::frontend::Pose{}; });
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
        // Parsed without exceptions: a section whose text is not valid JSON becomes a discarded
        // value and the rest of the dump still comes out. Keys written further down replace a
        // section of the same name.
        j[name] = nlohmann::json::parse(produce(), nullptr, false);
    }
    nlohmann::json prefs = nlohmann::json::object();
    for (const auto& entry : m_runtime.preferences().entries()) {
        std::visit([&](const auto& v) { prefs[entry.first] = v; }, entry.second);
    }
    j["prefs"] = std::move(prefs);
    const engine::frontend::KeyCursor& cursor = keys();
    const std::vector<engine::frontend::UiNode> drawn = currentUi();
    const engine::frontend::UiNode* focused = cursor.focusedNode(drawn);
    // Cursor and focus are null when there is none, so both keys are present in every dump.
    j["keys"] = {{"cursor", cursor.cursorShown(world)
                                ? nlohmann::json::array({cursor.cursor().x, cursor.cursor().y})
                                : nlohmann::json()},
                 {"carrying", cursor.carrying()},
                 {"focus", focused != nullptr ? nlohmann::json(focused->object->path()) : nlohmann::json()}};
    j["log"] = base::Log::takeNew();
    // Written without indentation, so one dump is one line and readers can split the output by
    // lines. Bytes that are not valid UTF-8 are replaced; the default handling would throw on
    // them.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace app
