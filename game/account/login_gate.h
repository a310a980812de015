#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/ui/presentation.h"

namespace game {

/// The start scene's login gate, music and the load of the game scene. A kept single instance
/// (game/state/single_instance.h): the first one outlives the start scene (with its panels, which
/// are under its object); a later one plays its music, applies the gate to its own panels and
/// removes itself.
class BGSound : public engine::Component {
public:
    BGSound();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<BGSound> operations;
    std::string_view typeName() const override { return "BGSound"; }

    // Set by the scene.
    /// The login panel; its first child carries a canvas.
    engine::ObjectHandle fbPanel;
    engine::ObjectHandle playPanel;
    engine::ObjectHandle LoadingPanel;
    engine::ObjectHandle skippPanel;
    /// Set by the game scene's music selector when it first becomes active.
    bool SceneLoadComplete = false;
    /// The start music, which carries on into the game scene.
    engine::Ref<engine::AudioSource> backgroundmusic;
    engine::Ref<engine::AudioSource> ButtonClicks;

    /// Shows the panels for the stored account state.
    void CheckLogin();
    /// The social account's name has arrived: the login runs.
    void StartLogin();
    /// The account is registered or fetched.
    void EndLogin();
    /// Control: hides the choices, shows the loading panel and loads the game scene.
    void LoadingScene();
    /// Loads scene `scene` and waits for the game scene's completion signal.
    engine::Task LoadSceneWait(int scene);
    /// Control.
    void SkippPanel();
    /// Control: plays without an account, exactly as LoadingScene.
    void Playskipp();
    /// Control.
    void CancelSkipPanel();

    void BGPlay();
    /// Stops the start music when it plays.
    void BGStop();
    void ButtonClick();

    /// Whether the stored preferences hold an account (the three account keys, any values).
    bool accountStored() const;

protected:
    void onCreate() override;
    void onFirstActive() override;

private:
    void show(const engine::ObjectHandle& panel, bool shown);
    /// Waits until a login that is running has completed or stopped, at most the connect timeout.
    engine::Task waitForRunningLogin();
};

} // namespace game
