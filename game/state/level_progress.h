#pragma once

#include "base/result.h"
#include "engine/core/component.h"

#include <cstdint>
#include <span>
#include <vector>

namespace game {

/// The level-progress record: per-level flags and scores and a coin count, in "/player.dat".
struct SaveData {
    static constexpr std::size_t levelCount = 100;

    std::vector<bool> IsActive;
    std::vector<std::int32_t> HighScores;
    std::vector<std::int32_t> Stars;
    std::int32_t coins = 0;

    /// Three arrays of 100 clear entries, then the first level marked active; no coins.
    static SaveData freshRecord();

    friend bool operator==(const SaveData&, const SaveData&) = default;
};

std::vector<std::uint8_t> encodeSaveData(const SaveData& record);
/// Another class, missing or mistyped members, or arrays not of 100 entries are errors.
base::Result<SaveData> decodeSaveData(std::span<const std::uint8_t> bytes);

/// Owner of the level-progress record, on the kept object tagged "GameData": loads it when created
/// (migrating once from older keys when "update" asks), saves it when disabled and at app quit.
/// A kept single instance (game/state/single_instance.h): a later one removes its own object.
class GameData : public engine::Component {
public:
    static constexpr const char* fileName = "/player.dat";
    static constexpr const char* objectTag = "GameData";
    static constexpr std::int32_t migratedValue = 11;

    std::string_view typeName() const override { return "GameData"; }

    SaveData saveData;
    bool createdata = false;

    void Save();
    void Load();

    std::string saveFilePath() const;

protected:
    void onCreate() override;
    void onDisable() override;
    void onAppQuit() override;

private:
    void migrateFromStoredValues();
    bool m_duplicate = false;
};

} // namespace game
