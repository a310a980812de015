/*
 * Exercises contacts, pointer presses and camera conversion in a small world. The fixture lines up
 * a mover and three static boxes, each with a Recorder that writes its callbacks to one shared
 * journal. Tests move the mover or the pointer, run frames so that the world reacts, and compare
 * the journal. The camera test at the end builds its own world.
 */
#include "engine/core/camera.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/presentation.h"
#include "tests/engine/core/recorder.h"

#include <gtest/gtest.h>

using engine::GameObject;
using engine::World;
using test::Recorder;

namespace {

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.setPhysics(std::make_unique<engine::Physics2D>());
        world.setViewport(800, 800);
        world.registerScene(0, "s", [this](World& w) {
            GameObject& camera = w.createObject("camera");
            camera.setPosition({0, 0, -10});
            // The size is half the visible height, so 800 pixels show 20 world units, or 40 pixels
            // per unit.
            camera.addComponent<engine::Camera>().orthographicSize = 10;
            GameObject& mover = w.createObject("mover");
            mover.setPosition({-6, 0, 0});
            mover.addComponent<Recorder>(journal);
            mover.addComponent<engine::Collider>();
            for (const auto& [name, x] : {std::pair{"A", -2.0f}, {"B", 1.0f}, {"C", 4.0f}}) {
                GameObject& box = w.createObject(name);
                box.setPosition({x, 0, 0});
                box.addComponent<Recorder>(journal);
                box.addComponent<engine::Collider>().isStatic = true;
            }
        });
        world.startScene(0);
        // The first frame lets the start-up callbacks happen, and clearing the journal then leaves
        // only what a test causes itself.
        world.frame(test::frame60);
        journal.clear();
    }
    // Each call gives physics one new position and one frame to notice it.
    void moveTo(float x) {
        world.findByName("mover")->setPosition({x, 0, 0});
        world.frame(0.02);
    }
    // The world takes the pointer in screen pixels, so the point goes through the camera: (1.2,
    // 0.1) becomes pixel (448, 396). Presses and releases come from the change of held between
    // calls.
    void pointer(engine::Vec2 worldPoint, bool held) {
        world.setPointer(world.mainCamera()->worldToScreen(worldPoint), held);
        world.frame(test::frame60);
    }

    World world;
    std::vector<std::string> journal;
};

} // namespace

TEST_F(PhysicsTest, ADraggedBodyAcrossThreeCollidersBeginsThreeContactsInOrderAndStayingGivesNoRepeats) {
    // Steps of 0.5 are exact in floating point, so the loop does reach 7 and gives 27 positions.
    for (float x = -6; x <= 7; x += 0.5f) {
        moveTo(x);
    }
    for (int i = 0; i < 20; ++i) {
        moveTo(7); // resting outside
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"mover contact A", "A contact mover", "mover contact B",
                                                 "B contact mover", "mover contact C", "C contact mover"}));
    journal.clear();
    moveTo(4);
    // The mover shifts slightly but stays in contact with C, so only the entry at 4 may be
    // reported.
    for (int i = 0; i < 20; ++i) {
        moveTo(4.1f); // staying inside C
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"mover contact C", "C contact mover"}));
}

TEST_F(PhysicsTest, PressGoesToTheColliderUnderThePointerAndReleaseToThePressedObjectAnywhere) {
    pointer({1.2f, 0.1f}, true);
    pointer({9, 9}, true);
    pointer({9, 9}, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"B pressed", "B released"}));
}

TEST_F(PhysicsTest, ThePressGoesToTheTopmostSprite) {
    world.findByName("mover")->setPosition({1, 0, 0});
    auto& high = world.findByName("mover")->addComponent<engine::SpriteRenderer>();
    high.sortingOrder = 5;
    world.findByName("B")->addComponent<engine::SpriteRenderer>().sortingOrder = 1;
    // This frame lets the mover meet B at their shared position, and the contact entries it causes
    // are cleared before the press.
    world.frame(0.02);
    journal.clear();
    pointer({1, 0}, true);
    pointer({1, 0}, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"mover pressed", "mover released"}));
}

TEST_F(PhysicsTest, AtEqualSortingThePressGoesToTheLaterMadeSpriteEvenInAReusedSlot) {
    world.remove(*world.findByName("A"));
    // The removal must be complete before D is made, or the slot would not be free for reuse.
    // Choosing by slot order would then favour C, so the tie has to be settled by creation order.
    world.frame(test::frame60);
    world.findByName("C")->addComponent<engine::SpriteRenderer>();
    GameObject& later = world.createObject("D"); // takes A's freed slot, below C's
    later.setPosition({4, 0, 0});
    later.addComponent<Recorder>(journal);
    later.addComponent<engine::Collider>().isStatic = true;
    later.addComponent<engine::SpriteRenderer>();
    world.frame(0.02);
    journal.clear();
    pointer({4, 0}, true);
    pointer({4, 0}, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"D pressed", "D released"}));
}

TEST(Camera, ScreenAndWorldConvertBothWays) {
    World world;
    world.setViewport(540, 960);
    GameObject& o = world.createObject("cam");
    o.setPosition({2, 3, -10});
    auto& camera = o.addComponent<engine::Camera>();
    camera.orthographicSize = 6.9f;
    const engine::Vec2 centre = camera.screenToWorld({270, 480});
    EXPECT_NEAR(centre.x, 2, 1e-5);
    EXPECT_NEAR(centre.y, 3, 1e-5);
    // Pixel row 0 is the top edge, so screen y grows downwards while world y grows upwards: 3 +
    // 6.9 = 9.9.
    const engine::Vec2 top = camera.screenToWorld({270, 0});
    EXPECT_NEAR(top.y, 3 + 6.9f, 1e-4);
    const engine::Vec2 back = camera.worldToScreen(camera.screenToWorld({100, 700}));
    EXPECT_NEAR(back.x, 100, 1e-3);
    EXPECT_NEAR(back.y, 700, 1e-3);
}
