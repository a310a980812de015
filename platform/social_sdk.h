#pragma once

#include "base/texture.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// How a login ended: an error text, or none. Without an error the SDK's `isLoggedIn` tells a
/// completed login from one the player cancelled.
struct LoginResult {
    std::optional<std::string> error;
};

/// The access token of the logged-in player.
struct AccessToken {
    std::string userId;
    std::vector<std::string> permissions; ///< granted, in the order they were asked for
    /// What the game's service checks with the provider to know the player; empty when the
    /// provider gives none.
    std::string tokenString;
};

/// A graph query's reply: an error text, or the values by name ("/me?fields=id,name") or the
/// picture ("/me/picture?type=square").
struct GraphResult {
    std::optional<std::string> error;
    std::map<std::string, std::string, std::less<>> values;
    std::shared_ptr<const base::Texture> texture;
};

enum class GraphMethod { get, post };

struct LinkShareContent {
    std::string contentUrl;
    std::string title;
    std::string description;
    std::string photoUrl;
};

/// The social network's invitation dialog. Empty lists and no limit mean "the SDK's defaults".
struct AppRequestContent {
    std::string message;
    std::vector<std::string> recipients;
    std::vector<std::string> filters;
    std::vector<std::string> excludedIds;
    std::optional<int> maxRecipients;
    std::string data;
    std::string title;
};

/// The social login SDK the game logs in with. Initialised once per process; every handler is
/// called later on the main thread (at the start of a frame), never from inside the call that
/// passed it. A handler must check that what it reaches still exists.
class SocialSdk {
public:
    using InitComplete = std::function<void()>;
    /// Told false when the SDK's own screens cover the game, true when they are gone again.
    using HideGame = std::function<void(bool isGameShown)>;
    using LoginHandler = std::function<void(const LoginResult&)>;
    using GraphHandler = std::function<void(const GraphResult&)>;

    virtual ~SocialSdk() = default;

    virtual bool isInitialized() const = 0;
    /// Starts the initialisation; a login the SDK saved earlier is restored by the time
    /// `onInitComplete` runs.
    virtual void init(InitComplete onInitComplete, HideGame onHideGame) = 0;
    /// The app-activation event (the app came to the front).
    virtual void activateApp() = 0;
    virtual bool isLoggedIn() const = 0;
    /// The token of the logged-in player; nullopt when nobody is logged in.
    virtual std::optional<AccessToken> currentAccessToken() const = 0;
    virtual void logInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) = 0;
    virtual void graphQuery(std::string path, GraphMethod method, GraphHandler handler) = 0;
    virtual void shareLink(const LinkShareContent& content) = 0;
    virtual void appRequest(const AppRequestContent& content) = 0;
    /// Forgets the login, also the saved one, so the next start restores nothing.
    virtual void logOut() = 0;
};

} // namespace platform
