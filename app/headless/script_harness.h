#pragma once

#include "app/runtime/runtime.h"
#include "engine/frontend/key_cursor.h"
#include "engine/frontend/pointer_router.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

/// Runs a harness script against a runtime, a frame at a time: the one way a script drives the
/// game, headless, in the window and for a screenshot. Commands, one a line ('#' starts a
/// comment): frames N | wait S | settle | press X Y | drag X Y | release | click PATH | type TEXT |
/// key NAME | control Type.Operation [ARG] | pref set KEY int N | pref set KEY text T | pref delete KEY |
/// load N | focus true|false | quit | dump. settle runs frames until no HTTP request is running and no task
/// waits for work on another thread (the one command that waits for real time: replies and decoded pictures
/// come from outside the frame loop). press, drag and release take a world point and go the way a player's
/// mouse goes (a press on an interface button clicks it on release and never reaches the world); each runs
/// one frame, so the frame sees the edge. click presses and releases at the middle of the interface element
/// drawn for the object PATH (where a player would click it); type adds TEXT to the focused text
/// input as the keyboard would; key NAME (left, right, up, down, enter, space, tab, shift+tab,
/// escape, a letter) presses a key of play without a mouse (engine/frontend/key_cursor.h) and runs
/// the frames its pointer events need, one each. load runs the frame that loads the scene. `dump` prints
/// one JSON line.
class ScriptHarness {
public:
    ScriptHarness(Runtime& runtime, double frameSeconds, std::ostream& out);

    /// Plays the script (see `play`); when it ran to its end, the app quits as closing the window
    /// would. Returns the process exit code.
    int run(const std::filesystem::path& script);
    /// Runs every line and leaves the game running. Returns 0, or 2 after printing to stderr
    /// "FILE:LINE: reason" for a line the harness cannot run, "FILE: reason" for a file it
    /// cannot read.
    int play(const std::filesystem::path& script);
    /// Runs one line; an error text when it cannot.
    std::string runLine(const std::string& line);

    /// Lets the script run at most `frames` more frames: the line that asks for more stops the
    /// script. For scripts from an untrusted source (a fuzzer), so no input runs for minutes.
    void limitFrames(long frames) { m_framesLeft = frames; }

    /// The JSON text of one dump.
    std::string dump();

    /// Where `click PATH` presses: the middle of what shows of the interface element drawn for
    /// that object, in viewport pixels; an error when none is drawn or another takes the press there.
    base::Result<engine::Vec2> clickPoint(const std::string& path) const;

private:
    struct Line;
    struct Command;
    static std::span<const Command> commands();

    std::string frames(const Line& line);
    std::string wait(const Line& line);
    std::string settle(const Line& line);
    std::string press(const Line& line);
    std::string drag(const Line& line);
    std::string release(const Line& line);
    std::string click(const Line& line);
    std::string type(const Line& line);
    std::string key(const Line& line);
    std::string control(const Line& line);
    std::string pref(const Line& line);
    std::string load(const Line& line);
    std::string focus(const Line& line);
    std::string quit(const Line& line);
    std::string printDump(const Line& line);

    /// Runs `count` frames, fewer when the app finishes or the frame limit is reached.
    void runFrames(long count);
    /// Sends one pointer event at the pointer's world point, then runs the frame that sees it.
    void sendPointer(void (engine::frontend::PointerRouter::*event)(engine::Vec2));
    std::vector<engine::frontend::UiNode> currentUi() const;
    /// The keyboard's cursor: the front end's when one draws this run, else the harness's own.
    engine::frontend::KeyCursor& keys();

    Runtime& m_runtime;
    double m_frameSeconds;
    std::ostream& m_out;
    engine::frontend::PointerRouter m_pointer;
    engine::frontend::KeyCursor m_keys;
    engine::Vec2 m_pointerWorld;
    bool m_quit = false;
    std::optional<long> m_framesLeft;
    bool m_outOfFrames = false;
};

} // namespace app
