#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/ui/presentation.h"

#include <string>
#include <vector>

namespace game {

/// The referral panel's logic in the game scene: binds a friend's referral code once (40 coins on
/// the board), shares the invitation with the player's own code, and logs out (every stored key
/// deleted, the social login ended, the app quits). A plain scene component.
class LogOut : public engine::Component {
public:
    static constexpr int referralBonus = 40;

    LogOut();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<LogOut> operations;
    std::string_view typeName() const override { return "LogOut"; }

    // Set by the scene.
    /// Holds the text input for the friend's code.
    engine::ObjectHandle inputreference;
    engine::Ref<engine::Button> PutButton;
    /// Its label.
    engine::Ref<engine::Text> PutButtonLabel;
    engine::Ref<engine::Text> puttedreference;
    /// Shows the player's own code (empty without an account).
    engine::Ref<engine::Text> UserreferenceText;
    /// The panel of the code, the bind and the log-out.
    engine::ObjectHandle ReferralPanel;
    /// What the panel shows only with an account (the code, the share, the bind, the log-out), and
    /// what it shows a guest instead (the way to log in).
    std::vector<engine::ObjectHandle> accountOnly;
    std::vector<engine::ObjectHandle> guestOnly;

    bool isFocus = false;
    bool isProcessing = false;
    std::string Userreference;

    /// Control: shows the referral panel.
    void ShowReferralPanel();
    /// Control: binds the typed friend's code.
    void PutReference();
    engine::Task referenceput(std::string inputreferencecode, std::string userreference);
    /// Control: shares the invitation.
    void ShareText();
    engine::Task ShareTextInAnroid(std::string Userreference);
    /// Control: deletes every stored key, ends the social login and quits.
    void LogOutClick();

    /// The invitation that carries `code`.
    std::string invitationText(const std::string& code) const;

protected:
    void onFirstActive() override;
    void onFocusChanged(bool focused) override;

private:
    void showBound(const std::string& code);
    void showForAccount(bool hasAccount);
};

} // namespace game
