/*
 * Builds the start scene: a title canvas, a gate with the login, play, skip and loading panels, a
 * quit dialog and a loading veil, each on its own canvas. buildStartScene creates them in order
 * and connects them by handing handles and refs from one to the next. Buttons inside the gate aim
 * at the BGSound they were built with, since they live and go together; partners with another
 * lifetime are looked up by type when clicked. When the scene loads again, StartPanels makes the
 * surviving gate show the right panels.
 */
#include "game/scenes/start_scene.h"

#include "engine/core/control.h"
#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/account/fb_login.h"
#include "game/account/login_gate.h"
#include "game/account/title_screen.h"
#include "game/presentation/asset_ids.h"
#include "game/scenes/ui_parts.h"
#include "game/state/level_progress.h"

namespace game {
namespace {

// Canvas orders: the title below the kept gate, the title screen's own loading veil on top.
constexpr int titleCanvasOrder = 0;
constexpr int gateCanvasOrder = 20;
constexpr int veilCanvasOrder = 40;
// Above the veil too, so the quit dialog can be seen while the title's loading veil is up.
constexpr int quitCanvasOrder = 50;
// Shared by the login and the play panel, so one takes the other's place on the screen.
constexpr engine::Vec2 choicePanelAnchor{0.5f, 0.3f};

// A start scene loaded again brings a second BGSound that removes itself with its panels; the
// kept one then shows its own panels for the account state, so the player can play on.
class StartPanels : public engine::Component {
public:
    std::string_view typeName() const override { return "StartPanels"; }
    engine::Ref<BGSound> own;

protected:
    // On the first load the search returns the scene's own gate and nothing happens. On a later
    // load it returns the kept one, which differs from own, and that gate checks the login again.
    // The comparison needs own to be set before this runs.
    void onFirstActive() override {
        if (const engine::Ref<BGSound> kept = world().find<BGSound>(); kept && kept != own) {
            kept->CheckLogin();
        }
    }
};

// The start scene's quit dialog: the back key opens it when no panel is open, as the game
// scene's own does there.
class StartQuit : public engine::Component {
public:
    // Ties the table of names to this object, so engine::control can call "Stay" or "Quit" by
    // string.
    StartQuit() { bindOperations(operations); }
    static const engine::Operations<StartQuit> operations;
    std::string_view typeName() const override { return "StartQuit"; }
    // Set by buildQuitDialog after the panel exists. Until then, or once the panel is gone, show
    // does nothing.
    engine::ObjectHandle QuitPanel;

    void Open() { show(true); }
    void Stay() { show(false); }
    void Quit() { world().requestQuit(); }

private:
    void show(bool shown) {
        if (engine::GameObject* panel = QuitPanel.get()) {
            panel->setActive(shown);
        }
    }
};

// The strings are what buttons pass to engine::control, so a renamed entry must be renamed in
// buildQuitDialog as well.
const engine::Operations<StartQuit> StartQuit::operations{
    {"Open", &StartQuit::Open}, {"Stay", &StartQuit::Stay}, {"Quit", &StartQuit::Quit}};

// The canvas must already carry FirstScreen, because the "How to play" button takes a ref to it
// from the canvas.
void buildTitle(engine::World& world, engine::GameObject& canvas) {
    ui::image(ui::filling(world, "Background", canvas), asset::backgroundSprite);
    ui::text(ui::element(world, "Title", canvas, {0.5f, 1}, {0, -130}, {500, 110}), "Purrvale", 84,
             {0.55f, 0.27f, 0.1f, 1}, true);
    ui::text(ui::element(world, "Tagline", canvas, {0.5f, 1}, {0, -205}, {480, 40}),
             "Merge the cats, grow the board", 28);
    const int levels[] = {1, 2, 3};
    // Centres at -150, 0 and 150 with a width of 140 leave 10 units between the cats; the middle
    // one is raised by 24. The array holds the cat levels, which choose both the sprite and the
    // object name, as in "Cat2".
    for (int i = 0; i < 3; ++i) {
        engine::GameObject& cat =
            ui::element(world, "Cat" + std::to_string(levels[i]), canvas, {0.5f, 0.66f},
                        {static_cast<float>(i - 1) * 150, i == 1 ? 24.0f : 0.0f}, {140, 140});
        ui::image(cat, asset::catSprite(levels[i]), false);
    }
    ui::woodButton(world, "HowToPlayButton", canvas, {0.5f, 0}, {0, 56}, {260, 70}, "How to play",
                   engine::control(canvas.ref<FirstScreen>(), "GameScreenClick"), 28);
}

// The panel wraps a second object, the box, that has a canvas and an animator of its own. Hiding
// the box's canvas leaves the panel object active, so the two can be switched separately.
engine::ObjectHandle buildLoginPanel(engine::World& world, engine::GameObject& gate,
                                     engine::Ref<BGSound> target) {
    engine::GameObject& panel = ui::element(world, "fbPanel", gate, choicePanelAnchor, {0, 0}, {470, 330});
    // The login panel's first child carries the canvas that a running login switches off.
    engine::GameObject& box = ui::filling(world, "LoginBox", panel);
    box.addComponent<engine::Canvas>();
    ui::image(box, asset::woodPanelSprite);
    box.addComponent<engine::Animator>();
    ui::text(ui::element(world, "Message", box, {0.5f, 1}, {0, -70}, {400, 90}),
             "Log in to keep your cats and coins with your account.", 27);
    // Two handlers sit on this button: the first goes to the fixed gate, the second to whichever
    // FBLoginScript exists at the time of the click.
    ui::woodButton(world, "LoginButton", box, {0.5f, 0.5f}, {0, -12}, {360, 80}, "Log in with Facebook",
                   engine::control(target, "ButtonClick"))
        .getComponent<engine::Button>()
        // The gate is kept, its scene's login is not: the click finds the one on screen now.
        ->addListener(engine::controlFound<FBLoginScript>(world, "FBLogin"));
    ui::woodButton(world, "SkipButton", box, {0.5f, 0}, {0, 62}, {360, 72}, "Play without an account",
                   engine::control(target, {"ButtonClick", "SkippPanel"}), 26);
    return panel.handle();
}

// Left active, like the login panel that shares its anchor. Which of the two is shown is up to
// BGSound, not to this builder.
engine::ObjectHandle buildPlayPanel(engine::World& world, engine::GameObject& gate,
                                    engine::Ref<BGSound> target) {
    engine::GameObject& panel = ui::woodPanel(world, "playPanel", gate, choicePanelAnchor, {440, 260});
    ui::text(ui::element(world, "Message", panel, {0.5f, 1}, {0, -62}, {380, 60}), "Your cats are waiting!",
             30, ui::ink, true);
    ui::woodButton(world, "PlayButton", panel, {0.5f, 0}, {0, 86}, {300, 96}, "Play",
                   engine::control(target, {"ButtonClick", "LoadingScene"}), 42);
    return panel.handle();
}

// The question that follows "Play without an account". It starts hidden, and both of its buttons
// end with CancelSkipPanel, with Playskipp before it on the confirming one. Anchors at 0.27 and
// 0.73 of 480 put the centres near 130 and 350, so buttons 190 wide keep about 30 units apart.
engine::ObjectHandle buildSkipPanel(engine::World& world, engine::GameObject& gate,
                                    engine::Ref<BGSound> target) {
    engine::GameObject& panel = ui::woodPanel(world, "skippPanel", gate, {0.5f, 0.5f}, {480, 340});
    ui::text(ui::element(world, "Message", panel, {0.5f, 1}, {0, -105}, {410, 150}),
             "Play without an account?\nYour board is kept on this device only.", 28);
    ui::woodButton(world, "ConfirmButton", panel, {0.27f, 0}, {0, 70}, {190, 76}, "Play",
                   engine::control(target, {"ButtonClick", "Playskipp", "CancelSkipPanel"}));
    ui::wayOut(ui::woodButton(world, "CancelButton", panel, {0.73f, 0}, {0, 70}, {190, 76}, "Cancel",
                              engine::control(target, {"ButtonClick", "CancelSkipPanel"})));
    panel.setActive(false);
    return panel.handle();
}

engine::ObjectHandle buildLoadingPanel(engine::World& world, engine::GameObject& parent,
                                       engine::Vec2 anchor) {
    // Small and see-through to the pointer: with an account stored it stays up beside Play.
    engine::GameObject& panel = ui::element(world, "LoadingPanel", parent, anchor, {0, 0}, {240, 170});
    panel.addComponent<engine::Animator>();
    ui::spinner(world, panel, {0.5f, 0.62f}, {0, 0}, 100);
    ui::text(ui::element(world, "Message", panel, {0.5f, 0}, {0, 24}, {240, 44}), "Loading…", 30, ui::ink,
             true);
    return panel.handle();
}

// Creates the gate object and hangs its sounds and panels below it, so they share its lifetime.
// BGSound is added first because the buttons of the panels need a ref to it.
BGSound& buildGate(engine::World& world) {
    engine::GameObject& gate = ui::canvasRoot(world, "BGSound", gateCanvasOrder);
    BGSound& sound = gate.addComponent<BGSound>();
    const engine::Ref<BGSound> target = gate.ref<BGSound>();
    sound.backgroundmusic = ui::music(world, gate, "backgroundmusic", asset::startMusicClip);
    sound.ButtonClicks = ui::audio(world, gate, "ButtonClicks", asset::clickClip);
    sound.fbPanel = buildLoginPanel(world, gate, target);
    sound.playPanel = buildPlayPanel(world, gate, target);
    sound.skippPanel = buildSkipPanel(world, gate, target);
    sound.LoadingPanel = buildLoadingPanel(world, gate, {0.5f, 0.535f});
    return sound;
}

// On the title, not in the login panel: a running login switches the panel's canvas off.
engine::Ref<engine::Text> buildLoginError(engine::World& world, engine::GameObject& canvas) {
    engine::GameObject& error = ui::element(world, "FBError", canvas, {0.5f, 0}, {0, 130}, {500, 60});
    // The ref pairs the object's handle with the address of the text component that ui::text has
    // just added. The text is empty, so nothing shows until a message is set.
    return engine::Ref<engine::Text>(error.handle(), &ui::text(error, "", 22, {0.7f, 0.1f, 0.05f, 1}));
}

// StartQuit sits on the canvas root and the hidden panel is its child. Were it on the panel,
// hiding the dialog would also switch off the object that has to open it again.
void buildQuitDialog(engine::World& world) {
    engine::GameObject& root = ui::canvasRoot(world, "StartQuit", quitCanvasOrder);
    auto& quit = root.addComponent<StartQuit>();
    const engine::Ref<StartQuit> target = root.ref<StartQuit>();
    engine::GameObject& panel = ui::woodPanel(world, "QuitPanel", root, {0.5f, 0.5f}, {460, 300});
    ui::text(ui::element(world, "Message", panel, {0.5f, 1}, {0, -80}, {400, 110}), "Leave the game?", 28);
    ui::woodButton(world, "QuitButton", panel, {0.5f, 0}, {-100, 60}, {170, 64}, "Quit",
                   engine::control(target, "Quit"));
    // Uses two handlers: ButtonClick on the BGSound found at click time, which may be a gate kept
    // from an earlier load, and then Stay on this scene's own StartQuit.
    ui::wayOut(ui::woodButton(world, "StayButton", panel, {0.5f, 0}, {100, 60}, {170, 64}, "Stay",
                              engine::controlFound<BGSound>(world, "ButtonClick")))
        .getComponent<engine::Button>()
        ->addListener(engine::control(target, "Stay"));
    panel.setActive(false);
    quit.QuitPanel = panel.handle();
}

// What the title screen shows while "How to play" loads: a veil over everything.
engine::ObjectHandle buildTitleLoading(engine::World& world) {
    // Here the canvas root itself is switched off, and its handle is what FirstScreen gets. The
    // shade has an opacity of 0.6, so the title stays visible beneath it.
    engine::GameObject& veil = ui::canvasRoot(world, "TitleLoading", veilCanvasOrder);
    engine::GameObject& shade = ui::filling(world, "Shade", veil);
    shade.addComponent<engine::Image>().color = {0.12f, 0.07f, 0.03f, 0.6f};
    ui::spinner(world, shade, {0.5f, 0.5f}, {0, 0}, 110);
    veil.setActive(false);
    return veil.handle();
}

} // namespace

// Uses one constant as both the name and the tag of the object. Each call creates another object
// without looking for an existing one, so the caller decides how often it runs.
void addLevelProgressObject(engine::World& world) {
    engine::GameObject& progress = world.createObject(GameData::objectTag);
    progress.setTag(GameData::objectTag);
    progress.addComponent<GameData>();
}

// The order matters: FirstScreen is added before buildTitle takes a ref to it, and the gate is
// built before the login component receives its panels.
void buildStartScene(engine::World& world) {
    engine::GameObject& title = ui::canvasRoot(world, "TitleCanvas", titleCanvasOrder);
    FirstScreen& first = title.addComponent<FirstScreen>();
    first.LoadingPanel = buildTitleLoading(world);
    buildTitle(world, title);
    FBLoginScript& login = world.createObject("FBLoginScript").addComponent<FBLoginScript>();
    login.FBError = buildLoginError(world, title);
    BGSound& gate = buildGate(world);
    // Skipping the login from this component leads to the play panel.
    login.FBLoginPanel = gate.fbPanel;
    login.board = gate.playPanel;
    // Records the gate built in this call, which is how StartPanels tells it from one kept by an
    // earlier load.
    title.addComponent<StartPanels>().own = gate.object().ref<BGSound>();
    buildQuitDialog(world);
}

} // namespace game
