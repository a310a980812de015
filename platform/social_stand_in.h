#pragma once

#include "base/signed_token.h"
#include "engine/core/world.h"
#include "platform/social_sdk.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// Asks the person at the screen which profile to log in with: the desktop's login dialog.
class ProfilePrompt {
public:
    virtual ~ProfilePrompt() = default;
    /// Opens the dialog; `answer` gets the display name typed, or nullopt when the person cancels.
    /// Main thread; `answer` runs later, once.
    virtual void ask(std::function<void(std::optional<std::string> name)> answer) = 0;
};

enum class LoginOutcome { success, cancel, error };

struct SocialStandInOptions {
    /// The account id of every login; empty: one made from the profile's name, the same for that
    /// name on every device.
    std::string id;
    /// The profile name of a login without a prompt (headless runs).
    std::string name;
    /// A PNG or JPEG file for the profile picture; empty generates one from the account id.
    std::filesystem::path pictureFile;
    LoginOutcome outcome = LoginOutcome::success;
    std::string errorText;
    bool pictureFirst = false;
    /// Seconds (unscaled) before each reply.
    double delaySeconds = 1;
    /// The stand-in's own file: the saved login.
    std::filesystem::path stateFile;
    /// Signs the logged-in player's token for the game service, which holds the same key; without
    /// one the token is empty.
    std::optional<base::SigningKey> tokenKey;
};

/// A local social provider that behaves as the real SDK does from the game's point of view: a
/// login (through the prompt when one is given, else the options' profile) is saved in its own
/// file and restored at the next initialisation; cancel and error outcomes; both graph queries
/// answered after the delay, in the configured order; the game is hidden while a login runs.
/// Replies wait in a queue that the world's pre-frame hook drains, on unscaled time, so a time
/// scale of 0 (the game hidden) holds nothing up.
class SocialStandIn final : public SocialSdk {
public:
    static constexpr const char* stateFileName = "social-stand-in.json";
    /// How long a token handed out stays valid.
    static constexpr std::chrono::hours tokenLifetime{1};

    /// `prompt` may be null. The world must outlive the stand-in's use; its hook ends with it.
    SocialStandIn(engine::World& world, SocialStandInOptions options, std::unique_ptr<ProfilePrompt> prompt);

    bool isInitialized() const override { return m_initialized; }
    void init(InitComplete onInitComplete, HideGame onHideGame) override;
    void activateApp() override;
    bool isLoggedIn() const override { return m_session.has_value(); }
    std::optional<AccessToken> currentAccessToken() const override;
    void logInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) override;
    void graphQuery(std::string path, GraphMethod method, GraphHandler handler) override;
    void shareLink(const LinkShareContent& content) override;
    void appRequest(const AppRequestContent& content) override;
    void logOut() override;

private:
    struct Profile {
        std::string id;
        std::string name;
    };
    struct Pending {
        double due;
        std::function<void()> deliver;
    };

    void later(double seconds, std::function<void()> deliver);
    void deliverDue();
    void setGameShown(bool shown);
    /// Ends a login that the prompt or the options decided.
    void finishLogin(std::optional<Profile> profile, LoginHandler handler);
    /// The profile of a login as `name`: the configured id, else one made from the name.
    Profile profileNamed(const std::string& name) const;
    GraphResult pictureReply() const;
    void readState();
    void writeState() const;

    engine::World& m_world;
    SocialStandInOptions m_options;
    std::unique_ptr<ProfilePrompt> m_prompt;
    bool m_initialized = false;
    HideGame m_onHideGame;
    std::optional<Profile> m_session;
    std::vector<std::string> m_permissions;
    double m_clock = 0;
    std::vector<Pending> m_pending;
    engine::Subscription m_hook;
};

/// A square picture of `side` pixels, made from the account id: the same id gives the same picture,
/// different ids different colours.
base::Texture generatedProfilePicture(const std::string& accountId, int side = 96);

} // namespace platform
