#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/ui/presentation.h"
#include "platform/social_sdk.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {
class Preferences;
}

namespace game {

class BGSound;
class ServiceCall;

/// The account being logged in; never written to a file. Texts absent until set.
struct SaveDataFb {
    std::optional<std::string> ID;
    std::optional<std::string> FBID;
    std::optional<std::string> Name;
    std::int32_t fbcoins = 0;
    std::int32_t fblevel = 0;
    std::optional<std::string> imgaestring;
    std::optional<std::string> referencecode;
    std::optional<std::string> puttedreference;
    bool UserisLoggedin = false;
};

/// Logs the player in with the social SDK and ties the account to the game service: the login's
/// token is traded for a session (a service without sessions is played without), then an account
/// the service knows is fetched, a new one registered with a fresh referral code. The outcome goes
/// to the stored preferences, from which the start scene, the board loader and the referral panel
/// read it. A plain component of the start scene; it drives the kept BGSound's panels.
class FBLoginScript : public engine::Component {
public:
    /// Read permissions asked at login, in this order.
    static constexpr const char* readPermissions[] = {"public_profile", "gaming_user_picture",
                                                      "gaming_profile"};
    /// Tries of a registration that the service refuses although it called the account new.
    static constexpr int registrationTries = 3;

    FBLoginScript();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<FBLoginScript> operations;
    std::string_view typeName() const override { return "FBLoginScript"; }

    SaveDataFb FbData;
    engine::Ref<BGSound> LoadScene;
    // Set by the scene.
    engine::Ref<engine::Text> FBError;
    engine::ObjectHandle FBLoginPanel;
    engine::ObjectHandle board;

    void SetInit();
    /// Stops game time while the SDK's screens cover the game.
    void onHidenGame(bool isGameShown);
    /// Control: logs in with the read permissions.
    void FBLogin();
    void AuthCallBack(const platform::LoginResult& result);
    void DealWithFbMenus(bool isLoggedIn);
    void DisplayUsername(const platform::GraphResult& result);
    void DisplayProfilePic(const platform::GraphResult& result);
    engine::Task Register(std::string fbids);
    engine::Task InsertData();
    engine::Task GetRequest(std::string ID);
    /// Control.
    void SkipLoginButton();
    engine::Task SkipLogin();
    /// Control: the social network's link share.
    void FacebookShare();
    /// Control: the social network's invitation dialog.
    void FacebookGameRequest();

    /// A login has started (restored or pressed) and has neither completed nor stopped: until
    /// then the service's record and this device's board have not been weighed against each other.
    bool loginRunning() const { return m_loginRunning; }

protected:
    void onCreate() override;
    void onFirstActive() override;

private:
    platform::SocialSdk* sdk() const;
    /// Starts the registration once id, name and picture of this login are all there, whichever
    /// of the two graph replies came last.
    void registerWhenComplete();
    void showError(const std::string& text);
    /// Runs the service's half of the login, then ends it (`loginStopped`) if it did not complete.
    engine::Task askService(std::string fbids);
    /// The reply of a finished call, or nullopt after logging and showing why it failed.
    std::optional<std::string> serviceReply(const ServiceCall& request, std::string_view what);
    void showServiceFailure(const ServiceCall& request);
    /// Whether the fetched account is the one this device holds and its board here is at least as
    /// far as the service's record.
    bool keepsThisDevicesBoard(const engine::Preferences& prefs) const;
    void loginCompleted();
    /// Ends a login that did not complete; a stored account is offered Play.
    void loginStopped();

    /// This login's progress: the two graph replies handled, the registration started.
    bool m_loginRunning = false;
    bool m_nameHandled = false;
    bool m_pictureHandled = false;
    bool m_registrationStarted = false;
    /// This device held this login's social account (its "FBID" and a stored account) before it.
    bool m_accountHeld = false;
};

} // namespace game
