/*
 * Fetches a "|"-joined list of links and ids, keeps it in `urlData`, and passes the version state
 * to the spawner and the ad unit id to the preferences. Both activation hooks start the same task,
 * and overlapping tasks write the same `urlData`, so the reply handled last wins.
 */
#include "game/service/remote_links.h"

#include "base/log.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "game/board/cat_spawner.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/state/pref_keys.h"
#include "platform/browser.h"

#include <array>

namespace game {
namespace {

// Reply positions of the fields, which differ from URLData's order.
constexpr std::array<std::string URLData::*, 4> replyOrder{&URLData::newApkLink, &URLData::contactLink,
                                                           &URLData::appID, &URLData::adID};

} // namespace

const engine::Operations<CheckAdsRemoved> CheckAdsRemoved::operations{
    {"ContactLinkOpen", &CheckAdsRemoved::ContactLinkOpen},
};

CheckAdsRemoved::CheckAdsRemoved() {
    bindOperations(operations);
}

// The spawner may not be looked up yet when this runs; the task reads `catscript` only after its
// wait and checks it for null.
void CheckAdsRemoved::onEnable() {
    startTask(GetNewURL());
}

void CheckAdsRemoved::onFirstActive() {
    catscript = world().find<Cat>();
    startTask(GetNewURL());
}

engine::Task CheckAdsRemoved::GetNewURL() {
    ServiceRequest request = world().service<ServiceClient>().get(endpoint::selectNewUrls);
    co_await engine::waitUntil([&] { return request->done(); });

    if (const std::optional<std::string> failure = requestFailure(*request)) {
        base::Log::write("Poor Internet Connection");
        base::Log::write("remote links: " + *failure, base::Severity::warning);
        if (Cat* spawner = catscript.get()) {
            // Only the version state changes on failure; `urlData` and the stored ad unit id keep
            // their earlier values.
            spawner->ChecknewApk = "0";
        }
        co_return;
    }
    base::Log::write("Response : " + request->text());
    const std::vector<std::string> fields = splitFields(request->text());
    // "a|b|7|9" gives appID "7" and adID "9"; fields past the fourth are ignored. A short reply
    // still overwrites what it has: "a|b" replaces the first two links, and an empty reply clears
    // newApkLink.
    for (std::size_t i = 0; i < fields.size() && i < replyOrder.size(); ++i) {
        urlData.*replyOrder[i] = fields[i];
    }
    if (fields.size() < replyOrder.size()) {
        base::Log::write("remote links: the reply has " + std::to_string(fields.size()) +
                             " of 4 fields; the version state and the ad unit id stay as they were",
                         base::Severity::warning);
        co_return;
    }
    DrawList();
}

// Without a spawner only the version state is skipped. The ad unit id is stored even when empty,
// replacing the earlier one.
void CheckAdsRemoved::DrawList() {
    if (Cat* spawner = catscript.get()) {
        spawner->ChecknewApk = urlData.newApkLink;
    }
    world().service<engine::Preferences>().setString(prefkey::AdmobId, urlData.adID);
    base::Log::write("Contact Lik is " + urlData.contactLink);
    base::Log::write("New Apk Lik is " + urlData.newApkLink);
}

void CheckAdsRemoved::ContactLinkOpen() {
    // A link from an earlier reply still opens after a later request fails.
    if (urlData.contactLink.empty()) {
        base::Log::write("contact: the service has not named a contact link yet; nothing is opened");
        return;
    }
    world().service<platform::Browser>().openUrl(urlData.contactLink);
}

} // namespace game
