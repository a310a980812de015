/*
 * Logs the player in through the social SDK, then opens or creates the matching account at the
 * game's service. A run starts from the login operation, or from SDK start-up with a user already
 * logged in, and sends two graph queries whose answers may arrive in either order. Once id, name
 * and picture are held, a single task asks the service whether the account exists, then fetches
 * its record or inserts a new one. Results collect in FbData and reach the preferences when the
 * service has agreed. loginCompleted and loginStopped close the run; loginStopped releases the
 * login gate only when an account is stored.
 */
#include "game/account/fb_login.h"

#include "base/base64.h"
#include "base/log.h"
#include "base/picture.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "engine/storage/settings.h"
#include "game/account/login_gate.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/state/board_save.h"
#include "game/state/pref_keys.h"
#include "game/state/settings_keys.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace game {
namespace {

// The two fields asked for are the ones DisplayUsername looks up by name, so the query and those
// lookups must change together.
constexpr std::string_view profileQuery = "/me?fields=id,name";
constexpr std::string_view pictureQuery = "/me/picture?type=square";
/// The picture crop: a sprite needs this much of the texture, from its lower-left corner.
constexpr int pictureCrop = 49;
// The least number of fields GetRequest needs, as it reads indexes 0 to 7; a longer record is
// accepted and the rest ignored.
constexpr std::size_t accountRecordFields = 8;

// Removes the space character only; tabs and other white space stay. "Ann Lee" becomes "AnnLee".
std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// Letters outside ASCII keep their case: the code only has to be one the player can type back.
std::string lowerCase(std::string text) {
    // Compares character ranges instead of calling std::tolower, whose result depends on the
    // locale and whose argument must not be a negative char, as the bytes of UTF-8 letters can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Keeps empty fields, so positions stay fixed: "a||b" gives "a", "", "b", and n bars give n + 1
// fields. An empty text gives one empty field, never an empty list.
std::vector<std::string> splitAtBars(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
        fields.push_back(text.substr(start, bar - start));
    }
    // The rest after the last bar. When the text ends in a bar, start equals its length, which
    // substr allows, and the last field is empty.
    fields.push_back(text.substr(start));
    return fields;
}

} // namespace

const engine::Operations<FBLoginScript> FBLoginScript::operations{
    {"FBLogin", &FBLoginScript::FBLogin},
    {"SkipLoginButton", &FBLoginScript::SkipLoginButton},
    {"FacebookShare", &FBLoginScript::FacebookShare},
    {"FacebookGameRequest", &FBLoginScript::FacebookGameRequest},
};

FBLoginScript::FBLoginScript() {
    bindOperations(operations);
}

// Null in a run without the service. The operations and onCreate check for that; the login
// callbacks use the result directly, since they run only after an SDK was found.
platform::SocialSdk* FBLoginScript::sdk() const {
    return world().findService<platform::SocialSdk>();
}

// The SDK keeps its handlers for the whole process: they reach this component only while it is there.
void FBLoginScript::onCreate() {
    platform::SocialSdk* social = sdk();
    if (social == nullptr) {
        base::Log::write("login: no social login in this run", base::Severity::warning);
        return;
    }
    // An SDK that is already initialised is only told that the app is active: the handlers are not
    // given again and no login run starts from here.
    if (social->isInitialized()) {
        social->activateApp();
        return;
    }
    // The handlers hold this reference instead of `this`, so a call that comes after the component
    // is gone finds null and does nothing. The login and graph callbacks below do the same.
    const engine::Ref<FBLoginScript> self = object().ref<FBLoginScript>();
    social->init(
        [self] {
            if (FBLoginScript* login = self.get()) {
                login->SetInit();
            }
        },
        [self](bool isGameShown) {
            if (FBLoginScript* login = self.get()) {
                login->onHidenGame(isGameShown);
            }
        });
}

void FBLoginScript::onFirstActive() {
    LoadScene = world().find<BGSound>();
}

// A user who is already logged in goes straight on to the graph queries, without pressing the
// login control.
void FBLoginScript::SetInit() {
    const bool loggedIn = sdk()->isLoggedIn();
    base::Log::write(loggedIn ? "login: the social SDK is initialised with a logged-in user"
                              : "login: the social SDK is initialised; nobody is logged in");
    DealWithFbMenus(loggedIn);
}

void FBLoginScript::onHidenGame(bool isGameShown) {
    // A time scale of 0 stops game time while the game is hidden. Showing it sets 1, whatever the
    // scale was before.
    world().setTimeScale(isGameShown ? 1.0f : 0.0f);
}

void FBLoginScript::FBLogin() {
    platform::SocialSdk* social = sdk();
    if (social == nullptr) {
        base::Log::write("login: no social login in this run", base::Severity::warning);
        return;
    }
    const engine::Ref<FBLoginScript> self = object().ref<FBLoginScript>();
    social->logInWithReadPermissions(
        std::vector<std::string>(std::begin(readPermissions), std::end(readPermissions)),
        [self](const platform::LoginResult& result) {
            if (FBLoginScript* login = self.get()) {
                login->AuthCallBack(result);
            }
        });
}

// Tells three outcomes apart: an error is only logged, a missing token or user counts as a
// cancelled login, and a token with a logged-in user starts the run.
void FBLoginScript::AuthCallBack(const platform::LoginResult& result) {
    if (result.error) {
        base::Log::write("login: the social login failed: " + *result.error);
        return;
    }
    const std::optional<platform::AccessToken> token = sdk()->currentAccessToken();
    if (!sdk()->isLoggedIn() || !token) {
        base::Log::write("login: the social login was cancelled");
        DealWithFbMenus(false);
        return;
    }
    base::Log::write("login: logged in to the social network");
    // The token's user id stands here until GetRequest replaces it with the first field of the
    // service's record. Requests to the service use FBID, which comes from the profile query.
    FbData.ID = token->userId;
    for (const std::string& permission : token->permissions) {
        base::Log::write("login: granted " + permission);
    }
    DealWithFbMenus(true);
}

// Starts a login run, or does nothing when nobody is logged in. Both SetInit and AuthCallBack come
// through here.
void FBLoginScript::DealWithFbMenus(bool isLoggedIn) {
    if (!isLoggedIn) {
        return;
    }
    // The flags are reset before the queries are sent, so that an answer finds the state of its
    // own run. Left set from an earlier login, m_registrationStarted would keep
    // registerWhenComplete from doing anything.
    m_loginRunning = true;
    m_nameHandled = false;
    m_pictureHandled = false;
    m_registrationStarted = false;
    const engine::Ref<FBLoginScript> self = object().ref<FBLoginScript>();
    sdk()->graphQuery(std::string(profileQuery), platform::GraphMethod::get,
                      [self](const platform::GraphResult& result) {
                          if (FBLoginScript* login = self.get()) {
                              login->DisplayUsername(result);
                          }
                      });
    sdk()->graphQuery(std::string(pictureQuery), platform::GraphMethod::get,
                      [self](const platform::GraphResult& result) {
                          if (FBLoginScript* login = self.get()) {
                              login->DisplayProfilePic(result);
                          }
                      });
}

void FBLoginScript::showError(const std::string& text) {
    if (engine::Text* error = FBError.get()) {
        error->text = text;
    }
    base::Log::write("login: graph query failed: " + text);
}

// Handles the profile answer. It registers only if the picture is already in; otherwise
// DisplayProfilePic does so when its answer comes.
void FBLoginScript::DisplayUsername(const platform::GraphResult& result) {
    m_nameHandled = true;
    if (result.error) {
        showError(*result.error);
        loginStopped();
        return;
    }
    if (BGSound* gate = LoadScene.get()) {
        gate->StartLogin();
    }
    // A field missing from the answer stays an empty optional rather than becoming an empty
    // string, which is how registerWhenComplete notices that it is missing.
    const auto value = [&result](std::string_view name) -> std::optional<std::string> {
        const auto found = result.values.find(name);
        return found == result.values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    FbData.FBID = value("id");
    FbData.Name = value("name");
    base::Log::write("login: name " + FbData.Name.value_or("(none)"));
    if (m_pictureHandled) {
        registerWhenComplete();
    }
}

void FBLoginScript::DisplayProfilePic(const platform::GraphResult& result) {
    // A failed picture query ends the run without setting m_pictureHandled, so a name that arrives
    // later does not go on to register.
    if (!result.texture) {
        showError(result.error.value_or("no picture"));
        loginStopped();
        return;
    }
    const base::Texture& picture = *result.texture;
    // Both sides must reach the crop: 49 x 49 passes, 48 x 200 does not. A picture that is too
    // small is not stored but still counts as handled, so that the run can be closed instead of
    // waiting.
    if (picture.width >= pictureCrop && picture.height >= pictureCrop) {
        // The crop only proves the picture is large enough; the whole picture is stored.
        FbData.imgaestring = base::encodeBase64(base::encodePng(picture));
    } else {
        base::Log::write("login: the profile picture is smaller than 49 x 49 pixels");
    }
    m_pictureHandled = true;
    registerWhenComplete();
}

// Called after either answer, and starts the service task at most once per run. If the picture
// comes first, id and name are normally still missing and the call just returns; the name's answer
// calls again.
void FBLoginScript::registerWhenComplete() {
    if (m_registrationStarted) {
        return;
    }
    if (!FbData.FBID || !FbData.Name || !FbData.imgaestring) {
        base::Log::write("login: id, name or picture is missing; not registering");
        // Missing data is final only when both answers are in; before that the other answer may
        // still supply it.
        if (m_nameHandled && m_pictureHandled) {
            loginStopped();
        }
        return;
    }
    m_registrationStarted = true;
    base::Log::write("login: account id " + *FbData.FBID);
    engine::Preferences& prefs = world().service<engine::Preferences>();
    // Must be worked out before the next statement stores the new id. Afterwards the stored id
    // would match every account, and keepsThisDevicesBoard could take another account's board for
    // this one's.
    m_accountHeld =
        accountStored(prefs) && prefs.has(prefkey::FBID) && prefs.getString(prefkey::FBID) == *FbData.FBID;
    prefs.setString(prefkey::FBID, *FbData.FBID);
    startTask(askService(*FbData.FBID));
}

engine::Task FBLoginScript::askService(std::string fbids) {
    // Register has many early exits, and the call after it closes the run for all of them. After a
    // success loginCompleted has already cleared m_loginRunning, so loginStopped does nothing.
    co_await Register(std::move(fbids));
    loginStopped();
}

// Asks whether the account exists: "1" fetches its record, "0" creates it. A failed request gives
// an empty optional, which equals neither, so the task ends there, as it does for any other reply.
engine::Task FBLoginScript::Register(std::string fbids) {
    ServiceClient* service = world().findService<ServiceClient>();
    if (service == nullptr) {
        base::Log::write("login: no game service in this run", base::Severity::warning);
        co_return;
    }
    // A service that gives no session is played without one, as before sessions existed.
    service->askForSession();
    co_await engine::waitUntil([service] { return !service->askingForSession(); });
    const auto request = service->post(endpoint::checkUser, {fbids});
    // The condition may capture `request` by reference because the variable lives in the
    // coroutine's frame, which outlasts the wait.
    co_await engine::waitUntil([&request] { return request->done(); });
    const std::optional<std::string> reply = serviceReply(*request, "checkuser");
    if (reply == "1") {
        co_await GetRequest(fbids);
    } else if (reply == "0") {
        co_await InsertData();
    }
}

// A refusal after checkuser said "new" is most likely a referral code another account owns, so a
// fresh number is tried before the login gives up.
engine::Task FBLoginScript::InsertData() {
    ServiceClient& service = world().service<ServiceClient>();
    FbData.fbcoins = 0;
    FbData.fblevel = 1;
    FbData.Name = withoutSpaces(FbData.Name.value_or(""));
    for (int attempt = 1; attempt <= registrationTries; ++attempt) {
        const int number = world().random().range(0, 1000000);
        // For example, the name "Ann Lee" has become "AnnLee", and with the number 4821 the code
        // is "annlee4821". The number is not padded with zeros.
        FbData.referencecode = lowerCase(*FbData.Name) + std::to_string(number);
        base::Log::write("login: referral code " + *FbData.referencecode);
        const auto request =
            service.post(endpoint::insertData, {FbData.FBID.value_or(""), *FbData.Name,
                                                FbData.imgaestring.value_or(""), *FbData.referencecode});
        co_await engine::waitUntil([&request] { return request->done(); });
        const std::optional<std::string> reply = serviceReply(*request, "InsertData");
        // A failed request ends the registration at once. Only a reply other than "1" leads to
        // another attempt with a new number.
        if (!reply) {
            co_return;
        }
        if (*reply == "1") {
            // The new account's values are stored only now that the service has accepted them; a
            // refused attempt leaves these preferences as they were.
            engine::Preferences& prefs = world().service<engine::Preferences>();
            prefs.setString(prefkey::fbservername, *FbData.Name);
            prefs.setString(prefkey::fbserverimage, FbData.imgaestring.value_or(""));
            prefs.setString(prefkey::fbserverreference, *FbData.referencecode);
            prefs.setString(prefkey::puttedreference, "0");
            prefs.setInt(prefkey::datacoins, 0);
            prefs.setInt(prefkey::datalevel, 1);
            prefs.setInt(prefkey::FirstTime, 1);
            loginCompleted();
            co_return;
        }
    }
    base::Log::write("login: the service refused the registration " + std::to_string(registrationTries) +
                     " times; the login stops");
}

// Loads an existing account from one reply of fields parted by bars. A failed request or a short
// record returns before FbData or the preferences are touched.
engine::Task FBLoginScript::GetRequest(std::string ID) {
    ServiceClient& service = world().service<ServiceClient>();
    const auto request = service.post(endpoint::selectUserData, {ID});
    co_await engine::waitUntil([&request] { return request->done(); });
    const std::optional<std::string> reply = serviceReply(*request, "SelectUserData");
    if (!reply) {
        co_return;
    }
    const std::vector<std::string> fields = splitAtBars(*reply);
    if (fields.size() < accountRecordFields) {
        base::Log::write("login: the account record has " + std::to_string(fields.size()) +
                         " fields, fewer than 8; the login stops");
        co_return;
    }
    FbData.ID = fields[0];
    FbData.FBID = fields[1];
    FbData.Name = fields[2];
    FbData.fbcoins = readInt(fields[3]);
    FbData.fblevel = readInt(fields[4]);
    // The picture as Base64 text, whose alphabet has no bar, so it cannot split into further
    // fields.
    FbData.imgaestring = fields[5];
    FbData.referencecode = fields[6];
    FbData.puttedreference = fields[7];
    engine::Preferences& prefs = world().service<engine::Preferences>();
    // Has to come after FbData is filled and before the preferences are written: it compares the
    // stored referral code with the record's, and once the code is stored below the two would
    // always match.
    const bool keepBoard = keepsThisDevicesBoard(prefs);
    prefs.setString(prefkey::fbservername, *FbData.Name);
    prefs.setString(prefkey::fbserverimage, *FbData.imgaestring);
    prefs.setString(prefkey::fbserverreference, *FbData.referencecode);
    prefs.setInt(prefkey::datacoins, FbData.fbcoins);
    prefs.setInt(prefkey::datalevel, FbData.fblevel);
    if (keepBoard) {
        base::Log::write(
            "login: this device's board is as far as the service's record or further; it is kept and sent");
        prefs.remove(prefkey::fetchData);
    } else {
        prefs.setInt(prefkey::fetchData, 1);
        // The record replaces the file: what it held unsent is no longer there to send.
        prefs.remove(prefkey::progressUnsent);
    }
    prefs.setString(prefkey::puttedreference, *FbData.puttedreference);
    loginCompleted();
}

// Returns the reply text as it came, or an empty optional after logging the failure and showing it
// to the player, so callers only need to stop.
std::optional<std::string> FBLoginScript::serviceReply(const ServiceCall& request, std::string_view what) {
    if (auto failure = requestFailure(request)) {
        base::Log::write("login: " + std::string(what) + " failed: " + *failure);
        showServiceFailure(request);
        return std::nullopt;
    }
    base::Log::write("login: " + std::string(what) + " replied \"" + request.text() + "\"");
    return request.text();
}

// The player learns why the login went no further; a stored account plays on from its save.
void FBLoginScript::showServiceFailure(const ServiceCall& request) {
    std::string line = "Login refused: " + request.error();
    if (request.isNetworkError()) {
        line = accountStored(world().service<engine::Preferences>()) ? "No connection: playing on this device"
                                                                     : "No connection to the game service";
    }
    if (engine::Text* error = FBError.get()) {
        error->text = std::move(line);
    }
}

// The board restarts from the service's record only where this device holds less: on a new device,
// after a reinstall, for another account, or when another device got further. Otherwise the cats
// on this device stay, and the board's start sends their coins and level.
bool FBLoginScript::keepsThisDevicesBoard(const engine::Preferences& prefs) const {
    // The board counts as this account's only if the id was already stored before this login and
    // the referral code matches too.
    if (!m_accountHeld || prefs.getString(prefkey::fbserverreference) != FbData.referencecode) {
        return false;
    }
    const std::optional<std::int32_t> saved = savedBoardLevel(world());
    // Equal levels keep the board. With a record at level 5, a saved level of 5 or 6 stays and 4
    // is replaced; without a saved board the record is used.
    return saved && FbData.fblevel <= *saved;
}

// Clears m_loginRunning first of all, which turns the loginStopped call at the end of askService
// into a no-op.
void FBLoginScript::loginCompleted() {
    m_loginRunning = false;
    world().service<engine::Preferences>().setInt(prefkey::fbloginistrueorfalse, 1);
    FbData.UserisLoggedin = true;
    if (BGSound* gate = LoadScene.get()) {
        gate->EndLogin();
    }
}

void FBLoginScript::loginStopped() {
    // Reads and clears the flag in one step, so only the first stop of a run has an effect, even
    // when both graph answers fail.
    if (!std::exchange(m_loginRunning, false)) {
        return;
    }
    // The saved board plays without the service: Play is offered instead of "Loading…".
    if (accountStored(world().service<engine::Preferences>())) {
        if (BGSound* gate = LoadScene.get()) {
            gate->EndLogin();
        }
    }
}

void FBLoginScript::SkipLoginButton() {
    startTask(SkipLogin());
}

// Swaps the login panel for the board without touching the account or the preferences. Either
// object may be absent and is then skipped.
engine::Task FBLoginScript::SkipLogin() {
    if (engine::GameObject* panel = FBLoginPanel.get()) {
        panel->setActive(false);
    }
    if (engine::GameObject* shown = board.get()) {
        shown->setActive(true);
    }
    co_await engine::waitSeconds(1);
}

void FBLoginScript::FacebookShare() {
    platform::SocialSdk* social = sdk();
    if (social == nullptr) {
        return;
    }
    // Settings::text aborts for an undeclared key or another type, so both share addresses must be
    // declared as text settings. The same holds for the request title below.
    const engine::Settings& settings = world().service<engine::Settings>();
    social->shareLink({settings.text(setting::ShareLinkUrl), "Check it out!",
                       "Good programming tutorials lol!", settings.text(setting::SharePhotoUrl)});
}

// Like sharing, this does nothing without a social SDK, and it does not check that a user is
// logged in.
void FBLoginScript::FacebookGameRequest() {
    platform::SocialSdk* social = sdk();
    if (social == nullptr) {
        return;
    }
    platform::AppRequestContent request;
    request.message = "Hey! Come and play this awesome game!";
    request.title = world().service<engine::Settings>().text(setting::GameRequestTitle);
    social->appRequest(request);
}

} // namespace game
