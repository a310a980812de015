/*
 * Exercises a social login that answers from its options and a state file: account ids, signed
 * tokens, generated pictures, delayed graph replies, and saving, restoring and dropping a login.
 * Apart from the picture test, the tests build a SocialStandIn on a world and a temporary folder,
 * start or restore a login, and step frames by hand where a reply has to arrive. optionsIn
 * supplies the shared settings, and a test changes single fields before construction. Two objects
 * given the same folder share a login through the state file.
 */
#include "base/files.h"
#include "engine/core/world.h"
#include "platform/social_stand_in.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform {
namespace {

// The delay of 0.5 s is what the frame counts below build on: four frames of 0.1 s stay short of
// it. The fixed id 1001 lets tests tell a configured or saved account from another.
SocialStandInOptions optionsIn(const std::filesystem::path& folder) {
    SocialStandInOptions options;
    options.id = "1001";
    options.name = "Blue Fox";
    options.delaySeconds = 0.5;
    options.stateFile = folder / SocialStandIn::stateFileName;
    return options;
}

/// Runs frames of 0.1 s until `done` or 100 frames.
void runUntil(engine::World& world, const std::function<bool()>& done) {
    // At most 10 s of frame time, twenty times the configured delay, and no real waiting. It
    // returns quietly when the frames run out, so callers check the outcome themselves.
    for (int i = 0; i < 100 && !done(); ++i) {
        world.frame(0.1);
    }
}

TEST(SocialStandIn, TheLoggedInPlayersTokenIsSignedWithTheConfiguredKeyAndEmptyWithoutOne) {
    const base::SigningKey key(std::string(40, 'k'));
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "with a key" : "without a key");
        testsupport::TempFolder folder;
        engine::World world;
        SocialStandInOptions options = optionsIn(folder.path());
        if (withKey) {
            options.tokenKey = key;
        }
        SocialStandIn social(world, options, nullptr);
        social.logInWithReadPermissions({}, [](const LoginResult&) {});
        runUntil(world, [&] { return social.isLoggedIn(); });
        const std::string token = social.currentAccessToken()->tokenString;
        if (!withKey) {
            // Without a key the login still succeeds; only its token string is empty.
            EXPECT_EQ(token, "");
            continue;
        }
        const auto now = std::chrono::system_clock::now();
        // The clock is read after the token was issued, so `now + tokenLifetime` below is at or
        // past its expiry and must be refused. The key of forty `x` has the same length as the
        // right one and differs only in content.
        const auto verified = base::verifyToken(token, base::standInTokenKind, key, now);
        ASSERT_TRUE(verified) << token;
        EXPECT_EQ(verified->account, "1001");
        EXPECT_FALSE(
            base::verifyToken(token, base::standInTokenKind, base::SigningKey(std::string(40, 'x')), now));
        EXPECT_FALSE(
            base::verifyToken(token, base::standInTokenKind, key, now + SocialStandIn::tokenLifetime))
            << "it expires";
    }
}

/// The person at the screen, who types `name` into the login dialog.
class TypedName final : public ProfilePrompt {
public:
    explicit TypedName(std::string name) : m_name(std::move(name)) {}
    // Answers inside ask() itself, with no frame in between, so the login must cope with a reply
    // that comes at once.
    void ask(std::function<void(std::optional<std::string>)> answer) override { answer(m_name); }

private:
    std::string m_name;
};

/// The account id of one login as `name` on a fresh data directory, through the prompt when
/// `typed`, else from the options. Each login is a run of its own, with its own random numbers.
std::string idOfLoginAs(const std::string& name, const std::string& configuredId, bool typed) {
    static std::uint64_t runs = 0;
    testsupport::TempFolder folder;
    engine::World world;
    // Seeds run 1, 2, 3 and so on across calls. Two logins under one name therefore draw different
    // random numbers, and equal ids cannot come from the random stream.
    world.random().reseed(++runs);
    SocialStandInOptions options = optionsIn(folder.path());
    options.id = configuredId;
    options.name = name;
    SocialStandIn social(world, options, typed ? std::make_unique<TypedName>(name) : nullptr);
    social.logInWithReadPermissions({}, [](const LoginResult&) {});
    runUntil(world, [&] { return social.isLoggedIn(); });
    // An empty string means that no login came about within the frames allowed.
    return social.isLoggedIn() ? social.currentAccessToken()->userId : "";
}

// An id derived from a name has 15 digits and no leading zero, and upper and lower case count as
// different names. A configured id such as 1001 wins over the name, typed or not.
TEST(SocialStandIn, ANameGivesOneAccountIdOnEveryDataDirectoryUnlessAnIdIsConfigured) {
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed into the login dialog" : "from the settings");
        const std::string blueFox = idOfLoginAs("Blue Fox", "", typed);
        EXPECT_EQ(blueFox.size(), 15u) << blueFox;
        EXPECT_EQ(blueFox.find_first_not_of("0123456789"), std::string::npos) << blueFox;
        EXPECT_NE(blueFox.front(), '0');
        EXPECT_EQ(idOfLoginAs("Blue Fox", "", typed), blueFox);
        EXPECT_NE(idOfLoginAs("Red Cat", "", typed), blueFox);
        EXPECT_NE(idOfLoginAs("blue fox", "", typed), blueFox);
        EXPECT_EQ(idOfLoginAs("Blue Fox", "1001", typed), "1001");
    }
}

TEST(SocialStandIn, GeneratedPicturesAreSquareAndTellAccountsApart) {
    const base::Texture a = generatedProfilePicture("1001");
    EXPECT_EQ(a.width, a.height);
    EXPECT_GE(a.width, 64);
    // The picture depends on the id alone: the same id gives the same pixels twice, and 1002 gives
    // others.
    EXPECT_EQ(a.rgba, generatedProfilePicture("1001").rgba);
    EXPECT_NE(a.rgba, generatedProfilePicture("1002").rgba);
}

TEST(SocialStandIn, BothGraphQueriesAnswerAfterTheDelayInTheConfiguredOrderWhileTimeIsFrozen) {
    for (const bool pictureFirst : {false, true}) {
        SCOPED_TRACE(pictureFirst ? "picture first" : "name first");
        testsupport::TempFolder folder;
        engine::World world;
        SocialStandInOptions options = optionsIn(folder.path());
        options.pictureFirst = pictureFirst;
        SocialStandIn social(world, options, nullptr);
        // Acts like a game that pauses while a login dialog covers it. The callback sets the time
        // scale to 0 when the game is hidden and back to 1 when it is shown.
        social.init([] {}, [&world](bool shown) { world.setTimeScale(shown ? 1.0f : 0.0f); });
        bool loggedIn = false;
        social.logInWithReadPermissions({"public_profile"},
                                        [&](const LoginResult& r) { loggedIn = !r.error; });
        EXPECT_EQ(world.timeScale(), 0.0f) << "hidden while the login runs";
        // The scale is 0 here, so the login can finish only if its delay ignores the time scale.
        runUntil(world, [&] { return loggedIn; });
        ASSERT_TRUE(social.isLoggedIn());
        EXPECT_EQ(world.timeScale(), 1.0f);
        EXPECT_EQ(social.currentAccessToken()->userId, "1001");

        std::vector<std::string> replies;
        const auto record = [&replies](const char* what) {
            return [&replies, what](const GraphResult& r) {
                // A failed reply is recorded as `name: <error>`, which breaks the comparison below
                // and shows the cause.
                replies.push_back(what + (r.error ? ": " + *r.error : ""));
            };
        };
        world.setTimeScale(0); // replies follow real time, not game time
        social.graphQuery("/me?fields=id,name", GraphMethod::get, record("name"));
        social.graphQuery("/me/picture?type=square", GraphMethod::get, record("picture"));
        // Four frames make 0.4 s, short of the 0.5 s delay; the ten that follow bring the total to
        // 1.4 s. The name is asked for first in both rounds, so a picture that arrives first does
        // so because of the option.
        for (int i = 0; i < 4; ++i) {
            world.frame(0.1);
        }
        EXPECT_TRUE(replies.empty()) << "nothing before the delay";
        for (int i = 0; i < 10; ++i) {
            world.frame(0.1);
        }
        EXPECT_EQ(replies, (pictureFirst ? std::vector<std::string>{"picture", "name"}
                                         : std::vector<std::string>{"name", "picture"}));
    }
}

TEST(SocialStandIn, TheLoginIsSavedRestoredAtTheNextInitialisationAndGoneAfterLogOut) {
    testsupport::TempFolder folder;
    engine::World world;
    {
        SocialStandIn first(world, optionsIn(folder.path()), nullptr);
        first.init([] {}, {});
        bool done = false;
        first.logInWithReadPermissions({}, [&](const LoginResult&) { done = true; });
        runUntil(world, [&] { return done; });
    }
    // Another id in the options, so that a restored 1001 can only have come from the state file.
    SocialStandInOptions other = optionsIn(folder.path());
    other.id = "2002";
    {
        SocialStandIn again(world, other, nullptr);
        // Construction does not restore the login; init() does.
        EXPECT_FALSE(again.isLoggedIn());
        bool initialised = false;
        again.init([&] { initialised = true; }, {});
        // True as soon as init() returns, while the callback may need frames to arrive.
        EXPECT_TRUE(again.isInitialized());
        runUntil(world, [&] { return initialised; });
        ASSERT_TRUE(again.isLoggedIn());
        EXPECT_EQ(again.currentAccessToken()->userId, "1001") << "the saved login, not the options'";
        again.logOut();
    }
    SocialStandIn afterLogOut(world, other, nullptr);
    afterLogOut.init([] {}, {});
    EXPECT_FALSE(afterLogOut.isLoggedIn());
}

TEST(SocialStandIn, ADamagedFileIsSetAsideAndTheStandInStartsLoggedOut) {
    testsupport::TempFolder folder;
    const SocialStandInOptions options = optionsIn(folder.path());
    // Well-formed JSON whose id is a number where a text is expected, so parsing alone does not
    // reveal the damage. The file must be kept under a `.damaged` name.
    const std::string damaged = "{\"session\": {\"id\": 5}}";
    ASSERT_TRUE(
        base::writeFileAtomically(options.stateFile,
                                  {reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()})
            .ok());
    engine::World world;
    SocialStandIn social(world, options, nullptr);
    social.init([] {}, {});
    EXPECT_FALSE(social.isLoggedIn());
    EXPECT_TRUE(base::fileExists(folder.path() / (std::string(SocialStandIn::stateFileName) + ".damaged")));
}

TEST(SocialStandIn, CancelAndErrorEndTheLoginWithoutAUser) {
    for (const LoginOutcome outcome : {LoginOutcome::cancel, LoginOutcome::error}) {
        testsupport::TempFolder folder;
        engine::World world;
        SocialStandInOptions options = optionsIn(folder.path());
        options.outcome = outcome;
        options.errorText = "No network";
        SocialStandIn social(world, options, nullptr);
        social.init([] {}, {});
        std::optional<LoginResult> result;
        social.logInWithReadPermissions({}, [&](const LoginResult& r) { result = r; });
        runUntil(world, [&] { return result.has_value(); });
        ASSERT_TRUE(result);
        EXPECT_FALSE(social.isLoggedIn());
        // The error text is set in both rounds, yet a cancel must report no error.
        EXPECT_EQ(result->error,
                  outcome == LoginOutcome::error ? std::optional<std::string>("No network") : std::nullopt);
    }
}

} // namespace
} // namespace platform
