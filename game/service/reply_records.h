#pragma once

#include "base/result.h"
#include "engine/codec/json_records.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// Reply records of the service's JSON lists. Every field is the text of the JSON member of the
// same name, absent when the member is missing or null; numbers and booleans keep their JSON text.

/// One catalogue item, as the shop reads it.
struct Game {
    std::optional<std::string> id, images, title, coins, price;
};

/// The same catalogue item, as the orders list reads it.
struct Game1 {
    std::optional<std::string> id, images, title, coins, price;
};

/// A catalogue-shaped record whose picture member is `image`.
struct Game2 {
    std::optional<std::string> id, image, title, coins, price;
};

/// One order of the player: the ordered item's number and its state ("0" pending, "1" complete).
struct OrderdItem {
    std::optional<std::string> buyitemid, confirmation;
};

/// One friend who joined with the player's referral code.
struct FriendData {
    std::optional<std::string> username, image, coins;
};

/// The JSON member of each field of a reply record, in declaration order.
template <typename Record> struct ReplyFields;

template <> struct ReplyFields<Game> {
    using F = engine::TextField<Game>;
    static constexpr std::array fields{F{"id", &Game::id}, F{"images", &Game::images},
                                       F{"title", &Game::title}, F{"coins", &Game::coins},
                                       F{"price", &Game::price}};
};

template <> struct ReplyFields<Game1> {
    using F = engine::TextField<Game1>;
    static constexpr std::array fields{F{"id", &Game1::id}, F{"images", &Game1::images},
                                       F{"title", &Game1::title}, F{"coins", &Game1::coins},
                                       F{"price", &Game1::price}};
};

template <> struct ReplyFields<Game2> {
    using F = engine::TextField<Game2>;
    static constexpr std::array fields{F{"id", &Game2::id}, F{"image", &Game2::image},
                                       F{"title", &Game2::title}, F{"coins", &Game2::coins},
                                       F{"price", &Game2::price}};
};

template <> struct ReplyFields<OrderdItem> {
    using F = engine::TextField<OrderdItem>;
    static constexpr std::array fields{F{"buyitemid", &OrderdItem::buyitemid},
                                       F{"confirmation", &OrderdItem::confirmation}};
};

template <> struct ReplyFields<FriendData> {
    using F = engine::TextField<FriendData>;
    static constexpr std::array fields{F{"username", &FriendData::username}, F{"image", &FriendData::image},
                                       F{"coins", &FriendData::coins}};
};

struct JsonHelper {
    /// Decodes a reply that is a JSON array of objects into records of type T: the reply is
    /// wrapped as the member "data" of an object and that member is decoded. A reply that is not
    /// such an array (empty text, "0", an error page) is an error value.
    template <typename T> static base::Result<std::vector<T>> GetArray(std::string_view json) {
        std::string wrapped = "{\"" + std::string(wrapperMember) + "\":";
        wrapped += json;
        wrapped += '}';
        return engine::decodeRecordsInMember(wrapped, wrapperMember, ReplyFields<T>::fields);
    }

private:
    static constexpr std::string_view wrapperMember = "data";
};

} // namespace game
