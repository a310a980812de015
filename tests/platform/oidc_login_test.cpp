// The OpenID login against a small provider on loopback; the test plays the browser, following
// the authorization request to the game's loopback redirect over HTTP.
#include "base/base64.h"
#include "base/files.h"
#include "base/log.h"
#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "platform/browser.h"
#include "platform/oidc_login.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_issuer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <thread>

namespace platform {
namespace {

using engine::test::ReceivedRequest;
using engine::test::ServerReply;
using nlohmann::json;

// The login is configured with this id, the provider refuses a token request that names another,
// and the ID token carries it as `aud`, so all three have to use the one constant.
constexpr const char* clientId = "purrvale-desktop";

// Seconds since the epoch by the wall clock, the unit of the `iat` and `exp` claims;
// secondsFromNow(3600) is one hour ahead.
std::int64_t secondsFromNow(std::int64_t seconds) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           seconds;
}

// The PKCE S256 transform: SHA-256 over the verifier's bytes, then base64url. The buffer starts at
// OpenSSL's largest digest size and is cut to the 32 bytes really written; without the cut the
// trailing zeros would be encoded too and no challenge could match.
std::string s256(const std::string& verifier) {
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    digest.resize(size);
    return base::encodeBase64Url(digest);
}

/// The provider's token endpoint: it checks the PKCE verifier against the challenge of the
/// authorization request and hands out an ID token with that request's nonce (unless told to
/// give another), and refresh tokens.
class Provider {
public:
    // The handler captures `this`, so the object must stay where it was built. The issuer gets the
    // JWK of the same key that tokenEndpoint signs with.
    Provider() : m_issuer([this](const ReceivedRequest& request) { return tokenEndpoint(request); }) {
        m_issuer.setKeys({m_key.jwk()});
    }

    std::string issuer() const { return m_issuer.issuer(); }

    /// What the browser asked for: the authorization request's query.
    void authorize(const CallbackQuery& query) {
        std::lock_guard lock(m_mutex);
        // Kept for the token request that follows, so this has to run before the browser's
        // redirect hands the game its code.
        m_challenge = query.at("code_challenge");
        m_nonce = query.at("nonce");
    }

    // When empty, the ID token repeats the nonce of the authorization request. Set it before the
    // login starts, as the assignment takes no lock.
    std::optional<std::string> nonceToGive;
    // Atomic because the test changes it while the issuer may be serving. It fails POST /token
    // only; other requests take their usual way.
    std::atomic<bool> down{false};
    // Counts refresh grants that were answered, so logins by code and requests with a wrong client
    // id leave it unchanged.
    std::atomic<int> refreshes{0};

private:
    // Returns nullopt for whatever is not POST /token, which means this handler has no reply of
    // its own. A token request passes the outage switch, then the client id, then the branch for
    // its grant type.
    std::optional<ServerReply> tokenEndpoint(const ReceivedRequest& request) {
        if (request.target != "/token" || request.method != "POST") {
            return std::nullopt;
        }
        if (down) {
            return ServerReply{500, "{}"};
        }
        const auto form = parseQuery(request.body);
        std::lock_guard lock(m_mutex);
        // There is no nonce here on purpose: a refresh reply goes out without one, and only the
        // code branch adds it. The picture's path is not served by this handler, and the first
        // test counts on that fetch failing.
        json claims{{"iss", issuer()},
                    {"aud", clientId},
                    {"sub", "oidc-sub-42"},
                    {"name", "Blue Fox"},
                    {"iat", secondsFromNow(0)},
                    {"exp", secondsFromNow(3600)},
                    {"picture", issuer() + "/missing.png"}};
        if (form.at("client_id") != clientId) {
            return ServerReply{400, R"({"error":"invalid_client"})"};
        }
        // The reply holds a new ID token but no new refresh token, so the game has to go on using
        // the one it saved.
        if (form.at("grant_type") == "refresh_token") {
            ++refreshes;
            return ServerReply{200, json{{"id_token", m_key.sign(claims)}, {"token_type", "Bearer"}}.dump()};
        }
        // The code alone is not enough: the verifier must hash to the challenge stored by
        // authorize(). Before any authorize() call the challenge is empty, which no hash equals.
        if (form.at("grant_type") != "authorization_code" || form.at("code") != "the-code" ||
            s256(form.at("code_verifier")) != m_challenge) {
            return ServerReply{400, R"({"error":"invalid_grant"})"};
        }
        claims["nonce"] = nonceToGive.value_or(m_nonce);
        return ServerReply{
            200,
            json{{"id_token", m_key.sign(claims)}, {"refresh_token", "refresh-1"}, {"token_type", "Bearer"}}
                .dump()};
    }

    testsupport::TokenKey m_key{testsupport::TokenKey::Type::rsa, "k1"};
    std::mutex m_mutex;
    std::string m_challenge;
    std::string m_nonce;
    testsupport::TestIssuer m_issuer; // last: it serves from the members above
};

// Launches nothing. GameRun::startLogin waits for `opened` to fill and takes the authorization URL
// from it.
class RecordingBrowser final : public Browser {
public:
    std::vector<std::string> opened;

private:
    void open(const std::string& link) override { opened.push_back(link); }
};

// Keeps the cancel callback given to show(), so that pressCancel() acts as the player's click. It
// needs an earlier show(): calling an empty std::function throws.
class RecordingPanel final : public LoginWaitPanel {
public:
    void show(std::function<void()> cancel) override {
        shown = true;
        m_cancel = std::move(cancel);
    }
    void hide() override { shown = false; }
    void pressCancel() { m_cancel(); }
    bool shown = false;

private:
    std::function<void()> m_cancel;
};

/// One run of the game: a world with the HTTP client polled each frame, a browser that records
/// what it is asked to open, and the OpenID login keeping its tokens in `folder`.
struct GameRun {
    GameRun(const std::filesystem::path& folder, const std::string& issuer,
            std::chrono::seconds timeout = std::chrono::seconds(300)) {
        // Provided before the login is built, so the login can find a browser in the world from
        // its first use on.
        world.provide<Browser>(&browser);
        auto owned = std::make_unique<RecordingPanel>();
        // Taken before the move, which leaves `owned` null. The login owns the panel, so this
        // pointer is good only while `login` lives.
        panel = owned.get();
        login = std::make_unique<OidcLogin>(
            world, http,
            OidcLoginOptions{issuer, clientId, "openid profile", folder / OidcLogin::tokenFileName, timeout},
            std::move(owned));
    }

    // Steps game time by 16 ms a frame and sleeps 2 ms of real time, giving the loopback exchanges
    // a chance to proceed. It gives up after 10 real seconds without failing the test, so callers
    // must check their condition afterwards.
    void runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            world.frame(0.016);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /// The login started and followed to the point where the browser has the authorization URL.
    CallbackQuery startLogin(Provider& provider) {
        login->logInWithReadPermissions({"public_profile"}, [this](const LoginResult& r) { result = r; });
        runUntil([&] { return !browser.opened.empty(); });
        EXPECT_EQ(browser.opened.size(), 1u);
        const auto& url = browser.opened.front();
        auto query = parseQuery(url.substr(url.find('?') + 1));
        provider.authorize(query);
        return query;
    }

    /// The browser's redirect to the game; the page it shows.
    std::string redirect(const CallbackQuery& authorization, const std::string& query) {
        // A client of its own, polled here, because the game's client is polled by world frames.
        // No frame runs in this loop, so the game's redirect listener has to answer without one.
        engine::HttpClient browserHttp;
        auto page = browserHttp.get(authorization.at("redirect_uri") + "?" + query);
        while (!page->done()) {
            browserHttp.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return page->text();
    }

    engine::World world;
    engine::HttpClient http;
    // Each world.frame() polls the client through this hook, which is why runUntil has no poll of
    // its own.
    engine::Subscription poll = world.addPreFrameHook([this] { http.poll(); });
    RecordingBrowser browser;
    RecordingPanel* panel = nullptr;
    // Declared after the world, client and browser it uses, so it is destroyed before them.
    std::unique_ptr<OidcLogin> login;
    std::optional<LoginResult> result;
};

// Three runs share one folder. The first logs in with a code and saves its tokens, the second
// restores the login by a refresh, and the third starts while the token endpoint fails and relies
// on the ID token lasting an hour.
TEST(OidcLogin, ACodeInTheBrowserLogsInAndTheNextStartRestoresItWithTheRefreshToken) {
    testsupport::TempFolder folder;
    Provider provider;
    const auto tokenFile = folder.path() / OidcLogin::tokenFileName;
    {
        GameRun run(folder.path(), provider.issuer());
        const auto authorization = run.startLogin(provider);
        EXPECT_TRUE(run.panel->shown);
        EXPECT_EQ(authorization.at("response_type"), "code");
        EXPECT_EQ(authorization.at("client_id"), clientId);
        EXPECT_EQ(authorization.at("scope"), "openid profile");
        EXPECT_EQ(authorization.at("code_challenge_method"), "S256");
        EXPECT_TRUE(authorization.at("redirect_uri").starts_with("http://127.0.0.1:"));
        EXPECT_TRUE(authorization.at("redirect_uri").ends_with("/callback"));

        const auto page = run.redirect(authorization, "code=the-code&state=" + authorization.at("state"));
        EXPECT_NE(page.find("You can close this tab."), std::string::npos) << page;
        run.runUntil([&] { return run.result.has_value(); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->error, std::nullopt);
        EXPECT_TRUE(run.login->isLoggedIn());
        EXPECT_FALSE(run.panel->shown);
        const auto token = run.login->currentAccessToken();
        EXPECT_EQ(token->userId, "oidc-sub-42");

        std::optional<GraphResult> profile, picture;
        run.login->graphQuery("/me?fields=id,name", GraphMethod::get,
                              [&](const GraphResult& r) { profile = r; });
        run.login->graphQuery("/me/picture?type=square", GraphMethod::get,
                              [&](const GraphResult& r) { picture = r; });
        run.runUntil([&] { return profile && picture; });
        EXPECT_EQ(profile->values.at("id"), "oidc-sub-42");
        EXPECT_EQ(profile->values.at("name"), "Blue Fox");
        ASSERT_TRUE(picture->texture) << "a picture that cannot be fetched is generated";
        EXPECT_EQ(picture->texture->width, 96);

        struct stat status {};
        ASSERT_EQ(::stat(tokenFile.c_str(), &status), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone.
        EXPECT_EQ(status.st_mode & 0777, 0600);
        // Neither the access token string nor the refresh token that tokenEndpoint handed out may
        // turn up in a log line.
        for (const auto& line : base::Log::recent()) {
            EXPECT_EQ(line.find(token->tokenString), std::string::npos) << line;
            EXPECT_EQ(line.find("refresh-1"), std::string::npos) << line;
        }
    }
    {
        GameRun next(folder.path(), provider.issuer());
        bool initialised = false;
        next.login->init([&] { initialised = true; }, [](bool) {});
        next.runUntil([&] { return initialised; });
        EXPECT_TRUE(next.login->isLoggedIn());
        // Exactly one, since the code login of the first run does not count as a refresh.
        EXPECT_EQ(provider.refreshes, 1);
        EXPECT_TRUE(next.browser.opened.empty()) << "no browser at a restore";
        EXPECT_EQ(next.login->currentAccessToken()->userId, "oidc-sub-42");
    }
    provider.down = true;
    {
        GameRun offline(folder.path(), provider.issuer());
        bool initialised = false;
        offline.login->init([&] { initialised = true; }, [](bool) {});
        offline.runUntil([&] { return initialised; });
        EXPECT_TRUE(offline.login->isLoggedIn()) << "the ID token is still valid";
        // Logging out must remove the saved tokens even while the provider is failing.
        offline.login->logOut();
        EXPECT_FALSE(base::fileExists(tokenFile));
    }
}

TEST(OidcLogin, AForeignStateOrNonceIsAnErrorAndAnErrorRedirectOrCancelIsACancel) {
    struct Case {
        const char* what;
        std::function<std::string(const CallbackQuery&)> redirect; ///< the query; empty: the player cancels
        std::optional<std::string> nonce;                          ///< the provider's, when not the login's
        bool error;
    };
    // The first two redirects carry a good code but a wrong state or a wrong nonce, and must
    // report an error. The last two are the player's own refusal, which ends the login without an
    // error text.
    const std::vector<Case> cases{
        {"state mismatch",
         [](const CallbackQuery&) { return "code=the-code&state=someone-elses"; },
         {},
         true},
        {"nonce mismatch", [](const CallbackQuery& a) { return "code=the-code&state=" + a.at("state"); },
         "another-nonce", true},
        {"error= callback",
         [](const CallbackQuery& a) {
             return "error=access_denied&error_description=no&state=" + a.at("state");
         },
         {},
         false},
        {"Cancel in the waiting panel", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder;
        Provider provider;
        provider.nonceToGive = c.nonce;
        GameRun run(folder.path(), provider.issuer());
        const auto authorization = run.startLogin(provider);
        // An empty std::function tests false, which selects the panel's button in place of a
        // redirect.
        if (c.redirect) {
            run.redirect(authorization, c.redirect(authorization));
        } else {
            run.panel->pressCancel();
        }
        run.runUntil([&] { return run.result.has_value(); });
        ASSERT_TRUE(run.result);
        // A cancel and a success both come without an error, so the check of isLoggedIn() below is
        // what tells them apart.
        EXPECT_EQ(run.result->error.has_value(), c.error);
        EXPECT_FALSE(run.login->isLoggedIn());
        EXPECT_FALSE(run.panel->shown);
        EXPECT_FALSE(base::fileExists(folder.path() / OidcLogin::tokenFileName));
    }
}

TEST(OidcLogin, ALoginNotFinishedInTimeIsAnError) {
    testsupport::TempFolder folder;
    Provider provider;
    // One second is well below the 10 seconds of runUntil, so the login's own timeout ends the
    // wait. No redirect is ever sent.
    GameRun run(folder.path(), provider.issuer(), std::chrono::seconds(1));
    run.startLogin(provider);
    run.runUntil([&] { return run.result.has_value(); });
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->error);
    EXPECT_NE(run.result->error->find("not finished"), std::string::npos) << *run.result->error;
    EXPECT_FALSE(run.panel->shown);
}

} // namespace
} // namespace platform
