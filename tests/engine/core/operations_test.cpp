/*
 * Checks that member functions can be run by name through a static Operations table, directly with
 * invokeOperation or through control callables. Lamp binds its table in its constructor and notes
 * in a journal what ran, which the tests compare. Argument text is converted to the parameter's
 * type, and a failed conversion is logged instead of running the member. A control tolerates a
 * target that has gone, while a name its type lacks ends the process when the control is made.
 */
#include "base/log.h"
#include "engine/core/control.h"
#include "engine/core/operations.h"
#include "engine/ui/presentation.h"
#include "tests/engine/core/recorder.h"

#include <algorithm>
#include <gtest/gtest.h>

using engine::GameObject;
using engine::World;

namespace {

struct Lamp : engine::Component {
    Lamp() { bindOperations(operations); }
    static const engine::Operations<Lamp> operations;
    std::string_view typeName() const override { return "Lamp"; }

    void SwitchOn() { journal.push_back("on"); }
    void SwitchOff() { journal.push_back("off"); }
    void Dim(int level) { journal.push_back("dim " + std::to_string(level)); }
    void Tint(float share) { journal.push_back("tint " + std::to_string(share)); }

    std::vector<std::string> journal;
};

const engine::Operations<Lamp> Lamp::operations{
    {"SwitchOn", &Lamp::SwitchOn},
    {"SwitchOff", &Lamp::SwitchOff},
    {"Dim", &Lamp::Dim},
    {"Tint", &Lamp::Tint},
};

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lamp = &world.createObject("lamp").addComponent<Lamp>();
        // Lines from the setup are dropped so that the test can count its own.
        base::Log::clear();
    }

    World world;
    Lamp* lamp = nullptr;
};

} // namespace

TEST_F(OperationsTest, ANameRunsItsMemberAndANumberComesFromTheArgumentText) {
    struct Case {
        const char* name;
        const char* argument;
        bool known;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"SwitchOn", "", true, {"on"}}, {"SwitchOn", "ignored", true, {"on"}},
        {"Dim", "3", true, {"dim 3"}},  {"Dim", "3.5", true, {}},
        {"Dim", "", true, {}},          {"Tint", "0.25", true, {"tint 0.250000"}},
        {"Tint", "a lot", true, {}},    {"switchOn", "", false, {}},
    };
    // The result tells whether the name is known, not whether the member ran: "Dim" with "3.5"
    // returns true and leaves the journal empty.
    for (const Case& c : cases) {
        lamp->journal.clear();
        EXPECT_EQ(lamp->invokeOperation(c.name, c.argument), c.known) << c.name << " " << c.argument;
        EXPECT_EQ(lamp->journal, c.journal) << c.name << " " << c.argument;
    }
    const std::vector<std::string> log = base::Log::takeNew();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.find("needs a") != std::string::npos; }),
        3)
        << "each unreadable number is logged";
}

TEST_F(OperationsTest, AControlRunsItsOperationsInOrderWhileTheTargetIsThere) {
    const engine::Ref<Lamp> target = lamp->object().ref<Lamp>();
    const auto dim = engine::control(target, "Dim", "2");
    const auto both = engine::control(target, {"SwitchOff", "SwitchOn"});
    const auto found = engine::controlFound<Lamp>(world, "SwitchOn");
    dim();
    both();
    found();
    EXPECT_EQ(lamp->journal, (std::vector<std::string>{"dim 2", "off", "on", "on"}));

    world.remove(lamp->object());
    // Removal takes effect at the end of the frame, so the frame must run first; afterwards lamp
    // points at a removed component and its journal can't be compared.
    world.frame(test::frame60);
    dim();
    found();
    SUCCEED() << "a control whose target is gone does nothing";
}

TEST(OperationsDeathTest, AControlNamingAnOperationItsTypeLacksStopsTheSceneBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World world;
    world.registerScene(0, "misspelt", [](World& w) {
        GameObject& o = w.createObject("lamp");
        const engine::Ref<Lamp> lamp(o.handle(), &o.addComponent<Lamp>());
        o.addComponent<engine::Button>().addListener(engine::control(lamp, "SwitchOnn"));
    });
    EXPECT_DEATH(world.startScene(0), "Lamp has no operation 'SwitchOnn' to bind");
    // The scene was started in the first check's child process, so this world has no Lamp: names
    // are checked without a target, and one valid name in the list doesn't excuse the other.
    EXPECT_DEATH(engine::controlFound<Lamp>(world, {"SwitchOn", "Dimm"}), "no operation 'Dimm'");
}
