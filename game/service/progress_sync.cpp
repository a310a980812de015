// The board's progress sync with the game service. Board declares these tasks; they live here,
// with the service client they talk through.
#include "base/log.h"
#include "engine/storage/preferences.h"
#include "game/board/board.h"
#include "game/service/reply_values.h"
#include "game/service/service_client.h"
#include "game/state/board_save.h"
#include "game/state/pref_keys.h"
#include "platform/social_sdk.h"

namespace game {
namespace {

// The highest level a board keeps; a saved level above it starts the game over at level 1.
constexpr std::int32_t topLevel = 198;
constexpr std::size_t coinsField = 3;

} // namespace

void Board::RequestUpload() {
    // The save owner runs it: it stays active while the shop hides the board, and outlives the
    // dragged cat that a merge removes.
    if (gameData* owner = GetSaveGame.get()) {
        owner->RequestUpload([board = object().ref<Board>()] {
            Board* b = board.get();
            return b != nullptr ? b->UpDateGame() : engine::Task();
        });
    }
}

engine::Task Board::UpDateGame() {
    SaveDataa* saved = record();
    if (saved == nullptr) {
        co_return;
    }
    if (saved->Level > topLevel) {
        saved->Level = 1;
        GetSaveGame->SaveRebuilt();
        GameCrash = true;
        base::Log::write("progress upload: the level passed " + std::to_string(topLevel) +
                         "; the board starts again at level 1");
    }
    // Past the wait only the world is used, never the board: the board may be gone by the reply.
    engine::World& game = world();
    const bool wipeAfterReply = GameCrash;
    engine::Preferences& prefs = game.service<engine::Preferences>();
    ServiceRequest request =
        game.service<ServiceClient>().post(endpoint::updateData, {prefs.getString(prefkey::fbserverreference),
                                                                  writeInt(coins), writeInt(saved->Level)});
    co_await engine::waitUntil([&] { return request->done(); });

    const std::optional<std::string> failure = requestFailure(*request);
    if (failure) {
        base::Log::write("progress upload: " + *failure, base::Severity::warning);
    } else {
        base::Log::write("progress upload: the service replied " + request->text());
        base::Log::write(request->text() == "1" ? "Successfully Update Data" : "Error in Update");
    }
    if (!failure && request->text() == "1") {
        prefs.remove(prefkey::progressUnsent);
    } else {
        prefs.setInt(prefkey::progressUnsent, 1);
    }
    if (wipeAfterReply) {
        base::Log::write(
            "progress upload: every stored preference is deleted after the reset, and the app quits");
        // As at log-out: a social login left saved would log the player in again at the next start.
        if (platform::SocialSdk* social = game.findService<platform::SocialSdk>()) {
            social->logOut();
        }
        deleteAllPreferencesAndQuit(game);
    }
}

engine::Task Board::GetRequest(std::string ID) {
    ServiceRequest request = world().service<ServiceClient>().post(endpoint::selectUserData, {std::move(ID)});
    co_await engine::waitUntil([&] { return request->done(); });

    if (const std::optional<std::string> failure = requestFailure(*request)) {
        base::Log::write("progress read-back: " + *failure, base::Severity::warning);
        co_return;
    }
    base::Log::write("Response : " + request->text());
    const std::vector<std::string> fields = splitFields(request->text());
    SaveDataa* saved = record();
    // A reply without a coins field is no account record; the saved coins stay as they are.
    if (fields.size() <= coinsField || saved == nullptr) {
        base::Log::write("progress read-back: the reply has no coins field; the saved coins stay",
                         base::Severity::warning);
        co_return;
    }
    saved->coinss = readInt(fields[coinsField]);
    GetSaveGame->Save();
    base::Log::write("progress read-back: saved coins are now " + std::to_string(saved->coinss));
}

} // namespace game
