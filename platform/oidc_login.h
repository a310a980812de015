#pragma once

#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "platform/loopback_callback.h"
#include "platform/sdk_thread.h"
#include "platform/social_sdk.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

/// What the game shows while the player logs in in the browser: a panel with a Cancel button.
class LoginWaitPanel {
public:
    virtual ~LoginWaitPanel() = default;
    /// Shows the panel; `cancel` runs when the player presses Cancel. Main thread.
    virtual void show(std::function<void()> cancel) = 0;
    /// Hides it (also when it is not shown).
    virtual void hide() = 0;
};

struct OidcLoginOptions {
    std::string issuer;
    std::string clientId;
    std::string scopes = "openid profile";
    /// Where the tokens are kept between runs, readable by the player's account only.
    std::filesystem::path tokenFile;
    /// A login not finished by then ends as an error.
    std::chrono::seconds timeout{5 * 60};
};

/// Logs in with an OpenID Connect provider as a native app does (RFC 8252): the authorization
/// code flow with PKCE (S256) in the system browser, redirected to a loopback listener, the code
/// exchanged at the token endpoint as a public client. The profile comes from the ID token's
/// claims (sub, name, picture); the ID token is what the game service verifies. The tokens are
/// kept in their own file and the login restored from it at the next initialisation (the
/// refresh token, else the ID token while it is valid). The ID token's signature is left to the
/// service: it came straight from the token endpoint, and the game trusts nothing in it but the
/// player's own profile. Main thread only; every handler runs at the start of a later frame.
class OidcLogin final : public SocialSdk {
public:
    static constexpr const char* tokenFileName = "oidc-login.json";

    /// The world, the HTTP client and the browser must outlive the login; the panel is owned.
    OidcLogin(engine::World& world, engine::HttpClient& http, OidcLoginOptions options,
              std::unique_ptr<LoginWaitPanel> panel);
    ~OidcLogin() override;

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

    /// The player's Cancel: the running login ends as a cancel.
    void cancelLogin();

    struct Endpoints {
        std::string authorization;
        std::string token;
    };

private:
    struct Session {
        std::string id;
        std::string name;
        std::string pictureUrl;
        std::string idToken;
        std::string refreshToken;
    };
    /// The login between the authorization request and its end.
    struct Attempt {
        std::string state;
        std::string nonce;
        std::string codeVerifier;
        std::unique_ptr<LoopbackCallback> callback;
        std::chrono::steady_clock::time_point deadline;
        LoginHandler handler;
        /// The harness's settle waits for the browser as for other work off the frame.
        engine::Subscription waiting;
    };
    struct Waiting {
        std::unique_ptr<engine::HttpRequest> request;
        std::function<void(const engine::HttpRequest&)> then;
    };

    void frame();
    void request(std::unique_ptr<engine::HttpRequest> request,
                 std::function<void(const engine::HttpRequest&)> then);
    /// Runs `then` once the endpoints are known (at once when they are), or `failed` with why not.
    void withEndpoints(std::function<void()> then, std::function<void(std::string)> failed);
    void startAttempt(LoginHandler handler);
    void onCallback(const CallbackQuery& query);
    void exchange(const std::string& code);
    /// Ends the running login: a session (success), an error text, or neither (cancel).
    void endAttempt(std::optional<std::string> error);
    /// The session an ID token names when it is meant for this client (and, given one, carries
    /// `nonce`); why not otherwise.
    std::variant<Session, std::string> sessionOf(const std::string& idToken, const std::string* nonce) const;
    /// Takes the tokens of a token endpoint's reply as the session (keeping `heldRefreshToken`
    /// when the reply brings no new one); `done` gets why not, or nullopt.
    void takeTokens(const engine::HttpRequest& reply, const std::string* nonce,
                    const std::string& heldRefreshToken,
                    std::function<void(std::optional<std::string>)> done);
    void restore(InitComplete onInitComplete);
    void saveTokens() const;
    void setGameShown(bool shown);

    engine::World& m_world;
    engine::HttpClient& m_http;
    OidcLoginOptions m_options;
    std::unique_ptr<LoginWaitPanel> m_panel;
    bool m_initialized = false;
    HideGame m_onHideGame;
    std::optional<Endpoints> m_endpoints;
    std::optional<Session> m_session;
    std::vector<std::string> m_permissions;
    /// What runs at the start of the next frame: the listener's callback, handlers. Declared
    /// before the attempt, whose listener thread posts here until it is joined.
    NotificationQueue m_later;
    std::optional<Attempt> m_attempt;
    std::vector<Waiting> m_waiting;
    engine::Subscription m_hook;
};

} // namespace platform
