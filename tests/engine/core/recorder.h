/*
 * Gives the engine tests a component that writes its callbacks as text lines, so that a test can
 * compare the order of events across objects with a plain list of strings. Several recorders can
 * share one journal, which belongs to the test and is held here by reference.
 */
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/world.h"

#include <string>
#include <vector>

namespace test {

// Appends "NAME callback" for every callback to a journal the test reads.
class Recorder : public engine::Component {
public:
    explicit Recorder(std::vector<std::string>& journal, bool withFrames = false)
        : m_journal(journal), m_withFrames(withFrames) {}
    std::string_view typeName() const override { return "Recorder"; }

    // Both counters advance even when withFrames is false; that flag only keeps the frequent frame
    // and step lines out of the journal.
    int frames = 0;
    int fixedSteps = 0;

protected:
    // Puts the object's name first, so mover touching A gives "mover contact A".
    void note(const std::string& what) { m_journal.push_back(object().name() + " " + what); }
    void onCreate() override { note("created"); }
    void onEnable() override { note("enabled"); }
    void onFirstActive() override { note("first active"); }
    void onFrame() override {
        ++frames;
        if (m_withFrames) {
            note("frame");
        }
    }
    void onFixedStep() override {
        ++fixedSteps;
        if (m_withFrames) {
            note("fixed");
        }
    }
    void onDisable() override { note("disabled"); }
    void onContactBegin(engine::GameObject& other) override { note("contact " + other.name()); }
    void onPointerPressed() override { note("pressed"); }
    void onPointerReleased() override { note("released"); }
    void onAppQuit() override { note("quit"); }
    void onFocusChanged(bool focused) override { note(focused ? "focus gained" : "focus lost"); }

private:
    std::vector<std::string>& m_journal;
    bool m_withFrames;
};

constexpr double frame60 = 1.0 / 60.0;

} // namespace test
