/*
 * Runs a browser login from start to finish on the frame loop. A login fetches the provider's
 * endpoints, opens the browser with a one-time state, nonce and PKCE challenge, takes the code
 * from the loopback redirect and swaps it for tokens that become the session and are saved to
 * disk. At startup the saved tokens go through the same token checks to bring the session back.
 * Replies and redirects are picked up in frame(), which also enforces the login's deadline, so the
 * state needs no locks here. The running attempt and the session are separate: an attempt can end
 * without touching the session.
 */
#include "platform/oidc_login.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/log.h"
#include "base/picture.h"
#include "platform/browser.h"
#include "platform/social_stand_in.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <random>

namespace platform {
namespace {

using Json = nlohmann::json;

// graphQuery compares the whole path with these two strings, so a caller's spelling must match
// exactly: "/me?fields=name" is an unknown path.
constexpr std::string_view profileQuery = "/me?fields=id,name";
constexpr std::string_view pictureQuery = "/me/picture?type=square";
constexpr std::size_t maxTokenFileBytes = 64 * 1024;
/// An ID token kept from an earlier run restores the login only while it has this long left.
constexpr std::int64_t restoreMarginSeconds = 60;

/// Base64url of 32 bytes from the system's random source: state, nonce and PKCE verifier.
std::string randomCode() {
    // The 32 bytes fill 43 Base64url characters (256 bits at 6 each), the shortest code verifier
    // PKCE accepts; fewer bytes would make the verifier too short.
    std::random_device source;
    std::vector<std::uint8_t> bytes(32);
    for (auto& byte : bytes) {
        // Each draw yields an unsigned int, of which only the low 8 bits are kept.
        byte = static_cast<std::uint8_t>(source());
    }
    return base::encodeBase64Url(bytes);
}

/// The PKCE S256 challenge: Base64url of the SHA-256 of the verifier.
std::string challengeOf(const std::string& verifier) {
    // The buffer has room for the largest digest OpenSSL knows; SHA-256 writes 32 bytes, and the
    // resize below cuts the rest off so that no trailing zeros get encoded into the challenge.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    digest.resize(size);
    return base::encodeBase64Url(digest);
}

// A member that is missing or not a string reads as empty, so callers test one case, and a reply
// with an unexpected type does not throw.
std::string text(const Json& object, const char* name) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::optional<Json> jsonObject(std::string_view document) {
    // The last argument turns exceptions off: malformed input comes back as a discarded value.
    // Arrays, numbers and other non-objects are refused too, because text() looks members up by
    // name.
    auto json = Json::parse(document.begin(), document.end(), nullptr, false);
    return !json.is_discarded() && json.is_object() ? std::optional<Json>(std::move(json)) : std::nullopt;
}

/// The claims of a compact JWS, unverified.
std::optional<Json> claimsOf(const std::string& token) {
    // For "aaa.bbb.ccc" the dots are at 3 and 7, so the middle part is substr(4, 3). Without a
    // dot, firstDot + 1 wraps round to 0 and the second search finds nothing either, so the check
    // below covers both cases.
    const auto firstDot = token.find('.');
    const auto secondDot = token.find('.', firstDot + 1);
    if (firstDot == std::string::npos || secondDot == std::string::npos) {
        return std::nullopt;
    }
    const auto bytes =
        base::decodeBase64Url(std::string_view(token).substr(firstDot + 1, secondDot - firstDot - 1));
    if (!bytes) {
        return std::nullopt;
    }
    return jsonObject(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Wall-clock time since the Unix epoch, the scale of a token's "exp" claim. The attempt's deadline
// uses the steady clock instead, which changes to the system time do not move.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// Why a reply of the token endpoint is no success, or nullopt when it is one.
std::optional<std::string> tokenEndpointProblem(const engine::HttpRequest& reply) {
    if (reply.isNetworkError()) {
        return "the token endpoint cannot be reached: " + reply.error();
    }
    if (reply.isHttpError()) {
        // The error body is optional. A 400 with {"error":"invalid_grant"} gives "the token
        // endpoint answered 400 (invalid_grant)"; a body that is no JSON object gives the status
        // alone.
        const auto json = jsonObject(reply.text());
        return "the token endpoint answered " + std::to_string(reply.status()) +
               (json && !text(*json, "error").empty() ? " (" + text(*json, "error") + ")" : "");
    }
    return std::nullopt;
}

} // namespace

// m_hook is the last member, so the hook is added once everything frame() uses exists, and it is
// the first to go on destruction.
OidcLogin::OidcLogin(engine::World& world, engine::HttpClient& http, OidcLoginOptions options,
                     std::unique_ptr<LoginWaitPanel> panel)
    : m_world(world), m_http(http), m_options(std::move(options)), m_panel(std::move(panel)),
      m_hook(world.addPreFrameHook([this] { frame(); })) {}

// A login still running is dropped without its handler being called. Destroying the attempt joins
// its listener thread.
OidcLogin::~OidcLogin() = default;

// The order matters: posted work first, then finished requests, then the deadline. A redirect or
// token reply that is ready in the frame where the time runs out is therefore still handled before
// the attempt can be ended.
void OidcLogin::frame() {
    m_later.pump();
    // Over a snapshot: a continuation may start the next request.
    std::vector<Waiting> finished;
    // Requests still running move to the front and finished ones to the back, both in their
    // original order, so continuations run in the order the requests were started.
    const auto done = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                            [](const Waiting& w) { return !w.request->done(); });
    std::move(done, m_waiting.end(), std::back_inserter(finished));
    m_waiting.erase(done, m_waiting.end());
    for (auto& waiting : finished) {
        // The request lives in `finished` only until this function returns, so a continuation must
        // copy what it wants to keep from the reply.
        waiting.then(*waiting.request);
    }
    // Covers the whole attempt, including the discovery and token requests. A reply that comes in
    // later finds the attempt gone.
    if (m_attempt && std::chrono::steady_clock::now() >= m_attempt->deadline) {
        endAttempt("the login was not finished in the browser within " +
                   std::to_string(m_options.timeout.count()) + " seconds");
    }
}

// Takes ownership of a started request. The continuation runs from frame(), not inside this call,
// even if the request is already done.
void OidcLogin::request(std::unique_ptr<engine::HttpRequest> started,
                        std::function<void(const engine::HttpRequest&)> then) {
    m_waiting.push_back({std::move(started), std::move(then)});
}

void OidcLogin::setGameShown(bool shown) {
    // Empty until init() has stored it, so a login before that hides nothing.
    if (m_onHideGame) {
        m_onHideGame(shown);
    }
}

void OidcLogin::withEndpoints(std::function<void()> then, std::function<void(std::string)> failed) {
    // Only a successful discovery is kept, so after a failure the next caller asks the provider
    // again. With the endpoints known, `then` runs inside this call, and callers must have their
    // state ready before calling.
    if (m_endpoints) {
        then();
        return;
    }
    const auto& issuer = m_options.issuer;
    // Drops one trailing slash, so an issuer ending in "/" does not lead to a path with
    // "//.well-known".
    const auto url = (issuer.ends_with('/') ? issuer.substr(0, issuer.size() - 1) : issuer) +
                     "/.well-known/openid-configuration";
    request(m_http.get(url), [this, url, then = std::move(then),
                              failed = std::move(failed)](const engine::HttpRequest& reply) {
        const auto json =
            reply.isNetworkError() || reply.isHttpError() ? std::nullopt : jsonObject(reply.text());
        if (!json) {
            return failed("the provider's discovery document at " + url + " cannot be read" +
                          (reply.error().empty() ? "" : ": " + reply.error()));
        }
        Endpoints endpoints{text(*json, "authorization_endpoint"), text(*json, "token_endpoint")};
        // The issuer must equal the configured one character for character, trailing slash
        // included, although the slash was dropped for the URL.
        if (text(*json, "issuer") != m_options.issuer || !isOpenableLink(endpoints.authorization) ||
            !isOpenableLink(endpoints.token)) {
            return failed("the provider's discovery document at " + url +
                          " names another issuer or lacks its endpoints");
        }
        m_endpoints = std::move(endpoints);
        then();
    });
}

void OidcLogin::init(InitComplete onInitComplete, HideGame onHideGame) {
    // A second call changes nothing, and the handlers passed to it are not called.
    if (m_initialized) {
        return;
    }
    // Set before the restore has finished: isInitialized() can be true while a token refresh is
    // still running and isLoggedIn() is still false. onInitComplete marks the end of the restore.
    m_initialized = true;
    m_onHideGame = std::move(onHideGame);
    restore(std::move(onInitComplete));
}

// Tries the refresh token first and falls back to the saved ID token. Each path ends in one
// finish(), so initialisation completes with or without a session and a failed restore is only
// logged.
void OidcLogin::restore(InitComplete onInitComplete) {
    const auto finish = [this, onInitComplete = std::move(onInitComplete)] {
        if (m_session) {
            base::Log::write("OpenID login: restored the saved login of " + m_session->name);
        }
        m_later.post(onInitComplete);
    };
    if (!base::fileExists(m_options.tokenFile)) {
        return finish();
    }
    const auto bytes = base::readWholeFile(m_options.tokenFile, maxTokenFileBytes);
    const auto saved =
        bytes ? jsonObject(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
              : std::nullopt;
    if (!saved) {
        base::Log::write("OpenID login: the saved login in " + m_options.tokenFile.string() +
                             " does not read; logging in again",
                         base::Severity::warning);
        return finish();
    }
    const auto idToken = text(*saved, "id_token");
    const auto refreshToken = text(*saved, "refresh_token");
    // The ID token alone restores the login while it is valid: also when the provider cannot be
    // reached now.
    const auto fromIdToken = [this, idToken, refreshToken] {
        // sessionOf() does not look at "exp", so it is checked here first. A missing or
        // non-numeric claim counts as 0, which is long expired.
        const auto claims = claimsOf(idToken);
        const auto exp = claims && claims->contains("exp") && (*claims)["exp"].is_number()
                             ? (*claims)["exp"].get<double>()
                             : 0.0;
        // With the time at 1000 and a margin of 60, a token expiring at 1059 is refused and one
        // expiring at 1060 is taken.
        if (exp < static_cast<double>(nowSeconds() + restoreMarginSeconds)) {
            return;
        }
        auto session = sessionOf(idToken, nullptr);
        if (auto* valid = std::get_if<Session>(&session)) {
            // Nothing is saved on this path, since the file already holds both tokens.
            valid->refreshToken = refreshToken;
            m_session = std::move(*valid);
        }
    };
    if (refreshToken.empty()) {
        fromIdToken();
        return finish();
    }
    withEndpoints(
        [this, refreshToken, fromIdToken, finish] {
            request(m_http.postUrlEncoded(m_endpoints->token, {{"grant_type", "refresh_token"},
                                                               {"refresh_token", refreshToken},
                                                               {"client_id", m_options.clientId}}),
                    [this, refreshToken, fromIdToken, finish](const engine::HttpRequest& reply) {
                        // No nonce is passed, as no browser login of this run belongs to the
                        // reply. The old refresh token is handed over in case the reply brings no
                        // new one.
                        takeTokens(reply, nullptr, refreshToken,
                                   [fromIdToken, finish](std::optional<std::string> error) {
                                       if (error) {
                                           base::Log::write("OpenID login: the saved login is not renewed: " +
                                                                *error,
                                                            base::Severity::warning);
                                           fromIdToken();
                                       }
                                       finish();
                                   });
                    });
        },
        [fromIdToken, finish](const std::string& why) {
            base::Log::write("OpenID login: " + why, base::Severity::warning);
            fromIdToken();
            finish();
        });
}

void OidcLogin::activateApp() {
    base::Log::write("OpenID login: app activated");
}

std::optional<AccessToken> OidcLogin::currentAccessToken() const {
    if (!m_session) {
        return std::nullopt;
    }
    // The ID token serves as the token string. The permissions are those of the latest login call
    // and are not saved, so they are empty after a restored login.
    return AccessToken{m_session->id, m_permissions, m_session->idToken};
}

void OidcLogin::logInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) {
    // Kept only to be reported by currentAccessToken(); the provider is asked for the scopes in
    // the options.
    m_permissions = std::move(permissions);
    if (m_attempt) {
        // One login runs at a time: the earlier one ends as cancelled, and its handler is still
        // told.
        endAttempt(std::nullopt);
    }
    startAttempt(std::move(handler));
}

void OidcLogin::startAttempt(LoginHandler handler) {
    // The three codes are state, nonce and code verifier, in the order of the struct's fields. The
    // listener stays null until the endpoints are known. The attempt, the hidden game and the
    // panel come before withEndpoints(), because its continuation may run at once and end the
    // attempt again.
    m_attempt = Attempt{randomCode(),
                        randomCode(),
                        randomCode(),
                        nullptr,
                        std::chrono::steady_clock::now() + m_options.timeout,
                        std::move(handler),
                        m_world.holdOffFrameWork()};
    setGameShown(false);
    if (m_panel) {
        m_panel->show([this] { cancelLogin(); });
    }
    withEndpoints(
        [this] {
            if (!m_attempt) {
                return; // cancelled while the provider was asked
            }
            m_attempt->callback = std::make_unique<LoopbackCallback>(
                [this](CallbackQuery query) { m_later.post([this, query] { onCallback(query); }); });
            if (!m_attempt->callback->listening()) {
                return endAttempt("no loopback port can be opened for the provider's redirect");
            }
            const auto& a = *m_attempt;
            const auto& authorization = m_endpoints->authorization;
            // An endpoint may already carry a query: "/auth" is continued with "?", "/auth?p=1"
            // with "&".
            const auto url = authorization + (authorization.find('?') == std::string::npos ? "?" : "&") +
                             engine::urlEncodedForm({{"response_type", "code"},
                                                     {"client_id", m_options.clientId},
                                                     {"redirect_uri", a.callback->redirectUri()},
                                                     {"scope", m_options.scopes},
                                                     {"state", a.state},
                                                     {"nonce", a.nonce},
                                                     {"code_challenge", challengeOf(a.codeVerifier)},
                                                     {"code_challenge_method", "S256"}});
            auto* browser = m_world.findService<Browser>();
            if (browser == nullptr) {
                return endAttempt("there is no browser to log in with");
            }
            base::Log::write("OpenID login: the browser opens the login of " + m_options.issuer);
            browser->openUrl(url);
        },
        [this](const std::string& why) { endAttempt(why); });
}

void OidcLogin::cancelLogin() {
    if (m_attempt) {
        base::Log::write("OpenID login: cancelled by the player");
        endAttempt(std::nullopt);
    }
}

void OidcLogin::onCallback(const CallbackQuery& query) {
    if (!m_attempt) {
        return;
    }
    const auto state = query.find("state");
    // Checked before anything else in the query is used, so an error or a code counts only when it
    // comes with the random state sent for this attempt.
    if (state == query.end() || state->second != m_attempt->state) {
        return endAttempt("the provider's redirect does not carry this login's state");
    }
    // A refusal by the provider, such as "access_denied", ends like a cancel: the reason goes to
    // the log and the handler gets no error text.
    if (const auto error = query.find("error"); error != query.end()) {
        const auto description = query.find("error_description");
        base::Log::write("OpenID login: the provider ended the login: " + error->second +
                         (description != query.end() ? " (" + description->second + ")" : ""));
        return endAttempt(std::nullopt);
    }
    const auto code = query.find("code");
    if (code == query.end() || code->second.empty()) {
        return endAttempt("the provider's redirect carries no code");
    }
    exchange(code->second);
}

// Needs a running attempt with its listener and known endpoints, which holds once a redirect has
// matched the state.
void OidcLogin::exchange(const std::string& code) {
    const auto& a = *m_attempt;
    // The redirect URI must be the very one sent in the authorization request, port included, so
    // it is read from the same listener. The provider hashes the verifier and compares it with the
    // challenge it was given earlier.
    request(m_http.postUrlEncoded(m_endpoints->token, {{"grant_type", "authorization_code"},
                                                       {"code", code},
                                                       {"redirect_uri", a.callback->redirectUri()},
                                                       {"client_id", m_options.clientId},
                                                       {"code_verifier", a.codeVerifier}}),
            [this, nonce = a.nonce](const engine::HttpRequest& reply) {
                // The attempt may have ended, or another may have begun, while the request ran.
                // Nonces are random per attempt, so a different one means that this reply belongs
                // to an earlier login and its tokens are dropped.
                if (!m_attempt || m_attempt->nonce != nonce) {
                    return; // that login ended meanwhile
                }
                takeTokens(reply, &nonce, {},
                           [this](std::optional<std::string> error) { endAttempt(error); });
            });
}

// Calls `done` once, before returning. On failure the current session and the saved file stay as
// they were.
void OidcLogin::takeTokens(const engine::HttpRequest& reply, const std::string* nonce,
                           const std::string& heldRefreshToken,
                           std::function<void(std::optional<std::string>)> done) {
    if (auto problem = tokenEndpointProblem(reply)) {
        return done(problem);
    }
    const auto json = jsonObject(reply.text());
    const auto idToken = json ? text(*json, "id_token") : std::string();
    if (idToken.empty()) {
        return done("the token endpoint's reply holds no ID token");
    }
    auto session = sessionOf(idToken, nonce);
    if (auto* why = std::get_if<std::string>(&session)) {
        return done(*why);
    }
    auto& taken = std::get<Session>(session);
    // A refresh reply may leave the refresh token out: the one held stays good.
    taken.refreshToken =
        !text(*json, "refresh_token").empty() ? text(*json, "refresh_token") : heldRefreshToken;
    // The session is in place before `done` runs, so whoever is told of success already finds the
    // player logged in.
    m_session = std::move(taken);
    saveTokens();
    done(std::nullopt);
}

// Shared by fresh, refreshed and saved tokens. The refresh token is left empty for the caller to
// fill in.
std::variant<OidcLogin::Session, std::string> OidcLogin::sessionOf(const std::string& idToken,
                                                                   const std::string* nonce) const {
    const auto claims = claimsOf(idToken);
    if (!claims) {
        return std::string("the ID token does not read");
    }
    const auto aud = claims->find("aud");
    // The "aud" claim may be one string or an array: with client ID "game", both "game" and
    // ["other","game"] pass.
    const auto forUs = [this](const Json& one) { return one.is_string() && one == m_options.clientId; };
    if (text(*claims, "iss") != m_options.issuer || aud == claims->end() ||
        !(aud->is_array() ? std::any_of(aud->begin(), aud->end(), forUs) : forUs(*aud))) {
        return std::string("the ID token is not this provider's for this game");
    }
    // Null means that there is no nonce to compare, as when a login is restored.
    if (nonce && text(*claims, "nonce") != *nonce) {
        return std::string("the ID token does not carry this login's nonce");
    }
    const auto sub = text(*claims, "sub");
    if (sub.empty()) {
        return std::string("the ID token names no account");
    }
    const auto name = text(*claims, "name");
    // The name claim is optional; without it the account ID is shown as the name.
    return Session{sub, name.empty() ? sub : name, text(*claims, "picture"), idToken, {}};
}

void OidcLogin::endAttempt(std::optional<std::string> error) {
    if (!m_attempt) {
        return;
    }
    // Moved out first, because the reset destroys the attempt along with its handler. The reset
    // also closes the loopback listener and joins its thread, so this must not run on that thread.
    auto handler = std::move(m_attempt->handler);
    m_attempt.reset();
    if (m_panel) {
        m_panel->hide();
    }
    setGameShown(true);
    if (error) {
        base::Log::write("OpenID login failed: " + *error, base::Severity::warning);
    }
    // Success and cancel both arrive with no error. Being posted, the handler runs after this
    // attempt is fully gone and can start a new login itself.
    m_later.post([handler = std::move(handler), error = std::move(error)] { handler(LoginResult{error}); });
}

// Answers the two profile queries from the session instead of a social network; the method is
// ignored. Results go through m_later, so the handler does not run inside this call.
void OidcLogin::graphQuery(std::string path, GraphMethod, GraphHandler handler) {
    const auto answer = [this, handler](GraphResult result) {
        m_later.post([handler, result = std::move(result)] { handler(result); });
    };
    if (!m_session) {
        return answer(GraphResult{"graph query " + path + ": nobody is logged in", {}, nullptr});
    }
    if (path == profileQuery) {
        return answer(GraphResult{std::nullopt, {{"id", m_session->id}, {"name", m_session->name}}, nullptr});
    }
    if (path != pictureQuery) {
        return answer(GraphResult{"graph query " + path + ": unknown path", {}, nullptr});
    }
    // Copies the ID, because the player may have logged out by the time the picture request fails.
    const auto generated = [id = m_session->id] {
        return GraphResult{std::nullopt, {}, std::make_shared<base::Texture>(generatedProfilePicture(id))};
    };
    if (!isOpenableLink(m_session->pictureUrl)) {
        return answer(generated());
    }
    request(m_http.get(m_session->pictureUrl), [answer, generated](const engine::HttpRequest& reply) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.text().data());
        // A failed request is turned into the same error type as an undecodable picture, so one
        // branch below handles both. The caller gets a generated picture rather than an error.
        auto picture = reply.isNetworkError() || reply.isHttpError()
                           ? base::Result<base::Texture>(base::Error{reply.error()})
                           : base::decodePicture({bytes, reply.text().size()});
        if (!picture) {
            base::Log::write("OpenID login: the profile picture is not used (" + picture.error().message +
                             "); a generated one stands in");
            return answer(generated());
        }
        answer(GraphResult{std::nullopt, {}, std::make_shared<base::Texture>(std::move(*picture))});
    });
}

// Sharing and app requests have no counterpart in an OpenID provider, so both only leave a line in
// the log.
void OidcLogin::shareLink(const LinkShareContent& content) {
    base::Log::write("OpenID login: no social network to share " + content.contentUrl + " with");
}

void OidcLogin::appRequest(const AppRequestContent& content) {
    base::Log::write("OpenID login: no social network for the app request \"" + content.title + "\"");
}

void OidcLogin::logOut() {
    m_session.reset();
    std::error_code ignored;
    // The error code overload does not throw, and a file that does not exist is no error, so
    // logging out without a saved login works too.
    std::filesystem::remove(m_options.tokenFile, ignored);
    base::Log::write("OpenID login: logged out");
}

// Needs a session; takeTokens() calls it right after setting one. If writing fails, the login
// still holds for this run but is not there to restore at the next start.
void OidcLogin::saveTokens() const {
    // This local hides the helper text() for the rest of the function.
    const std::string text =
        Json{{"id_token", m_session->idToken}, {"refresh_token", m_session->refreshToken}}.dump() + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto written = base::writeFileAtomically(m_options.tokenFile, {bytes, text.size()}); !written) {
        base::Log::write("OpenID login: the login is not saved: " + written.error().message,
                         base::Severity::error);
    }
}

} // namespace platform
