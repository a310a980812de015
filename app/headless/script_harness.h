#pragma once

#include "app/runtime/runtime.h"

#include <filesystem>
#include <iosfwd>
#include <string>

namespace app {

/// Runs a harness script against a runtime, a frame at a time. Commands, one a line ('#' starts a
/// comment): frames N | wait S | press X Y | drag X Y | release | control Type.Operation [ARG] |
/// pref set KEY int N | pref set KEY text T | pref delete KEY | load N | focus true|false | quit | dump.
/// press, drag and release set the pointer at a world point and run one frame, so the frame sees
/// the edge; load requests the scene and runs the frame that loads it. `dump` prints one JSON line.
class ScriptHarness {
public:
    ScriptHarness(Runtime& runtime, double frameSeconds, std::ostream& out);

    /// Runs every line; returns the process exit code: 0, or 2 with "FILE:LINE: reason" on stderr
    /// for a line the harness cannot run.
    int run(const std::filesystem::path& script);
    /// Runs one line; an error text when it cannot.
    std::string runLine(const std::string& line);

    /// The JSON text of one dump.
    std::string dump();

private:
    void runFrames(long count);
    void setPointerAtWorld(float x, float y, bool held);

    Runtime& m_runtime;
    double m_frameSeconds;
    std::ostream& m_out;
    bool m_quit = false;
    float m_pointerX = 0;
    float m_pointerY = 0;
};

} // namespace app
