#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"

#include <string>

namespace game {

class Cat;

/// The values the operator changes without a new build, as the last full reply gave them; empty
/// until then.
struct URLData {
    /// "1" when this build is current, else the link to a newer build.
    std::string newApkLink;
    /// Opened by the contact control.
    std::string contactLink;
    /// The rewarded ad unit id; stored under "AdmobId".
    std::string adID;
    std::string appID;
};

/// Asks the service for the remote links each time it is enabled and when it first becomes active
/// (so the first activation sends two requests; both replies apply, in the order they arrive). The
/// version state goes to the spawner's `ChecknewApk`, which decides what the rewarded offers do.
class CheckAdsRemoved : public engine::Component {
public:
    CheckAdsRemoved();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<CheckAdsRemoved> operations;
    std::string_view typeName() const override { return "CheckAdsRemoved"; }

    URLData urlData;
    engine::Ref<Cat> catscript;

    /// Fetches the links; a failed request sets `ChecknewApk` to "0", a reply of four or more
    /// fields is applied by DrawList, a shorter one only fills `urlData`.
    engine::Task GetNewURL();
    /// Applies `urlData`: `ChecknewApk` and the stored "AdmobId".
    void DrawList();
    /// Control: opens `contactLink` in the browser; before any reply there is nothing to open.
    void ContactLinkOpen();

protected:
    void onEnable() override;
    void onFirstActive() override;
};

} // namespace game
