#pragma once

#include "game/state/settings_keys.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace game {

/// Where the game service is reached: `baseUrl` is ServiceBaseUrl (scheme and host, every path
/// below is appended to it as written) and `friendsUrl` is FriendsServiceUrl, the friends
/// endpoint's full URL. The game reads both from its settings.
struct ServiceAddress {
    std::string baseUrl;
    std::string friendsUrl;

    /// The address whose friends endpoint lies at its default path under `baseUrl`.
    static ServiceAddress atBase(std::string baseUrl);
};

/// A form post: its path and the names of its text sections, in the order they are sent.
template <std::size_t N> struct PostEndpoint {
    std::string_view path;
    std::array<std::string_view, N> fields;
    /// Posted to FriendsServiceUrl instead; `path` is where that URL lies by default.
    bool atFriendsUrl = false;
};

/// A GET: the path alone, with no query and no body.
struct GetEndpoint {
    std::string_view path;
};

/// Every endpoint of the game service; callers name these, never a path of their own.
namespace endpoint {

inline constexpr PostEndpoint<1> checkUser{"/LoginData/checkuser.php", {"fbid"}};
inline constexpr PostEndpoint<4> insertData{"/LoginData/InsertData.php",
                                            {"fbid", "name", "userimage", "referencecode"}};
inline constexpr PostEndpoint<1> selectUserData{"/LoginData/SelectUserData.php", {"repeatuserid"}};
inline constexpr PostEndpoint<3> updateData{"/LoginData/UpdateData.php",
                                            {"referencecode", "updatecoins", "updatelevel"}};
inline constexpr PostEndpoint<2> referenceBind{"/LoginData/referencebind.php",
                                               {"referencebind", "userreference"}};
inline constexpr GetEndpoint selectData{"/LoginData/SelectData.php"};
inline constexpr PostEndpoint<1> getBuyerOrder{"/LoginData/GetBuyerOrder.php", {"fbid"}};
inline constexpr PostEndpoint<5> insertBuyerOrder{
    "/LoginData/InsertBuyerOrder.php",
    {"buyerfbid", "buyerreferencecode", "buyitemid", "buyitemtitle", "itemcost"}};
inline constexpr PostEndpoint<9> insertBuyerOrderOnlineDelivery{
    "/LoginData/InsertBuyerOrderOnlineDelivery.php",
    {"buyerfbid", "buyerreferencecode", "buyitemid", "buyitemtitle", "itemcost", "UserName", "UserCity",
     "UserPhone", "UserAddress"}};
inline constexpr GetEndpoint selectNewUrls{"/LoginData/SelectNewURLs.php"};
inline constexpr PostEndpoint<1> getFriend{setting::friendsServicePath, {"referenceid"}, true};

} // namespace endpoint

inline ServiceAddress ServiceAddress::atBase(std::string baseUrl) {
    std::string friendsUrl = baseUrl + std::string(endpoint::getFriend.path);
    return {std::move(baseUrl), std::move(friendsUrl)};
}

} // namespace game
