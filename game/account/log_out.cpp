/*
 * Runs the referral panel: it shows either an input for a friend's code or the code already bound,
 * sends a new code to the game service, shares an invitation and logs the player out. The stored
 * preferences decide what is shown and allowed, so onFirstActive reads them first and PutReference
 * checks them again at each press. Binding and sharing continue as tasks, the first waiting for
 * the service's reply and the second for the app to have focus. Both a stored code and a freshly
 * bound one end in showBound.
 */
#include "game/account/log_out.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "engine/storage/settings.h"
#include "game/board/board.h"
#include "game/service/service_client.h"
#include "game/state/pref_keys.h"
#include "game/state/settings_keys.h"
#include "platform/share_sheet.h"
#include "platform/social_sdk.h"

namespace game {
namespace {

constexpr const char* boundLabel = "putted";

} // namespace

// The two tasks are left out because they take arguments; PutReference and ShareText start them
// with the right ones.
const engine::Operations<LogOut> LogOut::operations{
    {"PutReference", &LogOut::PutReference},
    {"ShareText", &LogOut::ShareText},
    {"LogOutClick", &LogOut::LogOutClick},
    {"ShowReferralPanel", &LogOut::ShowReferralPanel},
};

LogOut::LogOut() {
    bindOperations(operations);
}

// The stored value "0" means that no friend's code is bound yet. With "0" or no key at all the
// input is shown; with a value such as "K7" showBound displays K7 and locks the button.
void LogOut::onFirstActive() {
    const engine::Preferences& prefs = world().service<engine::Preferences>();
    if (prefs.has(prefkey::puttedreference) && prefs.getString(prefkey::puttedreference) != "0") {
        showBound(prefs.getString(prefkey::puttedreference));
    } else if (engine::GameObject* input = inputreference.get()) {
        input->setActive(true);
    }
    Userreference = prefs.getString(prefkey::fbserverreference);
    if (engine::Text* own = UserreferenceText.get()) {
        own->text = Userreference;
    }
    // Comes last so that hiding the parts for a guest wins over an input that was activated above.
    showForAccount(accountStored(prefs));
}

// A guest has no code to share or bind against and nothing to log out of. Only hides: which of the
// account's parts show (the typed or the bound code) is decided above.
void LogOut::showForAccount(bool hasAccount) {
    for (const engine::ObjectHandle& part : hasAccount ? guestOnly : accountOnly) {
        if (engine::GameObject* object = part.get()) {
            object->setActive(false);
        }
    }
}

void LogOut::onFocusChanged(bool focused) {
    isFocus = focused;
}

// Used at start and right after a bind, so both leave the panel in the same state. Each part is
// optional: one the scene did not set is skipped.
void LogOut::showBound(const std::string& code) {
    if (engine::GameObject* input = inputreference.get()) {
        input->setActive(false);
    }
    if (engine::Text* label = PutButtonLabel.get()) {
        label->text = boundLabel;
    }
    if (engine::Text* shown = puttedreference.get()) {
        shown->text = code;
    }
    if (engine::Button* button = PutButton.get()) {
        button->interactable = false;
    }
}

// Goes on only when the key exists and holds exactly "0". A missing key or an already bound code
// such as "K7" returns without a message, which keeps the bonus to one bound code per stored
// account.
void LogOut::PutReference() {
    const engine::Preferences& prefs = world().service<engine::Preferences>();
    if (!prefs.has(prefkey::puttedreference) || prefs.getString(prefkey::puttedreference) != "0") {
        return;
    }
    const engine::GameObject* input = inputreference.get();
    const auto* field = input != nullptr ? input->getComponent<engine::TextInput>() : nullptr;
    const std::string typed = field != nullptr ? field->text : std::string();
    const std::string own = prefs.getString(prefkey::fbserverreference);
    if (typed == own) {
        base::Log::write("referral: the typed code is the player's own; not bound");
        return;
    }
    startTask(referenceput(typed, own));
}

// A failed request has no "1" to read, so it changes nothing, as any other reply.
engine::Task LogOut::referenceput(std::string inputreferencecode, std::string userreference) {
    ServiceClient* service = world().findService<ServiceClient>();
    if (service == nullptr) {
        base::Log::write("referral: no game service in this run", base::Severity::warning);
        co_return;
    }
    // The friend's code goes first and the player's own second.
    const auto request = service->post(endpoint::referenceBind, {inputreferencecode, userreference});
    co_await engine::waitUntil([&request] { return request->done(); });
    if (request->text() != "1") {
        base::Log::write("referral: not bound; the service replied \"" + request->text() + "\"" +
                         (request->error().empty() ? "" : " (" + request->error() + ")"));
        co_return;
    }
    // Reached only after the reply "1". After any other reply the key still reads "0" and the
    // button stays usable, so the player can try again.
    if (Board* board = world().findObjectOfType<Board>(true)) {
        board->PayAndUpload(referralBonus);
    }
    world().service<engine::Preferences>().setString(prefkey::puttedreference, inputreferencecode);
    showBound(inputreferencecode);
    base::Log::write("referral: bound " + inputreferencecode);
}

// The code stands between "{( " and " )}", so K7 reads "{( K7 )}", followed by a blank line and
// the store link from the settings.
std::string LogOut::invitationText(const std::string& code) const {
    return "Hi Friend, Play This Game It is My Promise, \n"
           "You Can Earn By Playing this,Please Put My Reference Link in Purrvale Game \n\n"
           "{( " +
           code + " )}\n\n" + world().service<engine::Settings>().text(setting::StoreLinkUrl);
}

// Does nothing while an earlier share is unfinished or when no own code is stored. The text uses
// the code that onFirstActive read into Userreference, not a fresh read.
void LogOut::ShareText() {
    if (!isProcessing && world().service<engine::Preferences>().has(prefkey::fbserverreference)) {
        startTask(ShareTextInAnroid(Userreference));
    }
}

engine::Task LogOut::ShareTextInAnroid(std::string Userreference) {
    const std::string invitation = invitationText(Userreference);
    isProcessing = true;
    if (platform::ShareSheet* sheet = world().findService<platform::ShareSheet>()) {
        sheet->share({"Purrvale Earning Game", invitation, "Share your high score", "text/plain"});
    } else {
        base::Log::write("share: no share sheet in this run");
    }
    // isFocus is changed by onFocusChanged alone, so this wait depends on the engine's focus
    // events; until it ends, ShareText ignores further presses.
    co_await engine::waitUntil([this] { return isFocus; });
    isProcessing = false;
}

// The social login goes too: otherwise the next start would restore it and log the player in again.
void LogOut::ShowReferralPanel() {
    if (engine::GameObject* panel = ReferralPanel.get()) {
        panel->setActive(true);
    }
}

// Clears the whole preference store, not just the account's keys, so anything else kept there is
// lost as well. The service session and the social login are ended where those services exist, and
// the quit is requested last, after all of them.
void LogOut::LogOutClick() {
    world().service<engine::Preferences>().removeAll();
    base::Log::write("log-out: every stored key is deleted");
    if (ServiceClient* service = world().findService<ServiceClient>()) {
        service->forgetSession();
    }
    if (platform::SocialSdk* social = world().findService<platform::SocialSdk>()) {
        social->logOut();
    }
    world().requestQuit();
}

} // namespace game
