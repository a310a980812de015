#pragma once

#include "engine/core/world.h"
#include "engine/storage/preferences.h"

#include <string_view>

// The stored preference keys: the one place each key is spelled. Types and owners are noted where
// the key is not obvious; every reader and writer uses these names.
namespace game::prefkey {

// Account of the logged-in player (texts); all three present means an account is stored.
inline constexpr std::string_view fbservername = "fbservername";
inline constexpr std::string_view fbserverimage = "fbserverimage";
inline constexpr std::string_view fbserverreference = "fbserverreference";
inline constexpr std::string_view puttedreference = "puttedreference";
inline constexpr std::string_view FBID = "FBID";

// Progress handed from the login to the board loader (integers and one-shot flags).
inline constexpr std::string_view datacoins = "datacoins";
inline constexpr std::string_view datalevel = "datalevel";
inline constexpr std::string_view FirstTime = "FirstTime";
inline constexpr std::string_view fetchData = "fetchData";
inline constexpr std::string_view fetchdatacompleteLoadScene = "fetchdatacompleteLoadScene";
inline constexpr std::string_view PrefCoins = "PrefCoins";

// Presence-only login flag: the login stores it (1) when a registration or a fetch completes, and
// only a delete-all removes it, so it exists while an account is stored.
inline constexpr std::string_view fbloginistrueorfalse = "fbloginistrueorfalse";

// Presence-only: the last progress upload that came back failed or was refused, so the save file
// holds progress the service lacks; the next login of the same account keeps the file and sends it.
inline constexpr std::string_view progressUnsent = "progressUnsent";

inline constexpr std::string_view AdmobId = "AdmobId";
inline constexpr std::string_view InventoryLength = "InventoryLength";

// Level-progress migration.
inline constexpr std::string_view update = "update";
inline constexpr std::string_view SetDataBaseLevel = "SetDataBaseLevel";
inline constexpr std::string_view SetDataBaseCoins = "SetDataBaseCoins";
inline constexpr std::string_view coins = "coins";

} // namespace game::prefkey

namespace game {

/// An account is stored when all three account keys exist, whatever their values.
inline bool accountStored(const engine::Preferences& prefs) {
    return prefs.has(prefkey::fbservername) && prefs.has(prefkey::fbserverimage) &&
           prefs.has(prefkey::fbserverreference);
}

/// Log-out and the reset after the top level: deletes every stored key (the save files stay) and
/// quits the app at the end of this frame. No key exists afterwards: what the quit itself would
/// store ("PrefCoins", "coins") or a reply landing in the same frame is not written.
inline void deleteAllPreferencesAndQuit(engine::World& world) {
    world.service<engine::Preferences>().removeAllForQuit();
    world.requestQuit();
}

} // namespace game
