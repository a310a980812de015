/*
 * Keeps a map of integer and text values in memory and mirrors it to one JSON file. Opening parses
 * the whole file into the map; after that, lookups and edits touch memory alone, and an edit that
 * really alters the map raises m_changed. Both flush methods encode the whole map when that flag
 * is up: one writes directly, the other goes through SaveWriter, whose outcome raises the flag
 * again on failure. Content that cannot be used is moved aside, and the store then starts empty.
 */
#include "engine/storage/preferences.h"

#include "base/files.h"
#include "base/log.h"
#include "engine/storage/save_writer.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace engine {
namespace {

using Entries = std::map<std::string, Preferences::Value, std::less<>>;

// Gives nothing for a value the store cannot hold: a fraction, a boolean, null, an array, an
// object, or an integer outside 32 bits. So 7 is kept, while 3000000000 and 7.5 are refused rather
// than cut down.
std::optional<Preferences::Value> valueFromJson(const nlohmann::json& value) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // The unsigned case must come first, because is_number_integer is true for unsigned numbers as
    // well, and a huge one read as int64 could wrap into the accepted range.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= std::uint64_t{highest}
                   ? std::optional<Preferences::Value>(static_cast<std::int32_t>(number))
                   : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= lowest && number <= highest
                   ? std::optional<Preferences::Value>(static_cast<std::int32_t>(number))
                   : std::nullopt;
    }
    return std::nullopt;
}

/// The entries of a file's content, or nothing when the content is damaged.
std::optional<Entries> parseEntries(const std::vector<std::uint8_t>& bytes) {
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    Entries entries;
    for (const auto& [key, value] : document.items()) {
        auto parsed = valueFromJson(value);
        // One unusable value condemns the whole file. Skipping just that key would lose it at the
        // next flush.
        if (!parsed) {
            return std::nullopt;
        }
        entries.emplace(key, std::move(*parsed));
    }
    return entries;
}

std::vector<std::uint8_t> serialise(const Entries& entries) {
    // Starting from an explicit object matters for an empty map: a default json value would be
    // written as null, which parseEntries rejects as damaged.
    nlohmann::json document = nlohmann::json::object();
    for (const auto& entry : entries) {
        std::visit([&](const auto& v) { document[entry.first] = v; }, entry.second);
    }
    const std::string text = document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return {text.begin(), text.end()};
}

// The failed move is logged as an error, not a warning, because the unusable file then still sits
// at the path the store writes to.
void setUnusableFileAside(const std::filesystem::path& file, const std::string& problem) {
    auto aside = base::setFileAside(file);
    if (aside) {
        base::Log::write(problem + "; moved it to " + aside->string() + " and started with empty preferences",
                         base::Severity::warning);
    } else {
        base::Log::write(problem + " and could not be moved aside (started with empty preferences): " +
                             aside.error().message,
                         base::Severity::error);
    }
}

} // namespace

Preferences Preferences::open(std::filesystem::path file) {
    auto stored = read(file);
    if (stored) {
        return std::move(*stored);
    }
    // An unreadable file is set aside too: the next flush would otherwise replace it unread.
    setUnusableFileAside(file, stored.error().message);
    return Preferences(std::move(file));
}

base::Result<Preferences> Preferences::read(std::filesystem::path file) {
    Preferences preferences(std::move(file));
    if (!base::fileExists(preferences.m_file)) {
        return preferences;
    }
    const std::string named = "Preferences file " + preferences.m_file.string();
    auto bytes = base::readWholeFile(preferences.m_file);
    if (!bytes) {
        return base::Error{named + " cannot be read (" + bytes.error().message + ")"};
    }
    auto entries = parseEntries(*bytes);
    if (!entries) {
        return base::Error{named + " is damaged"};
    }
    preferences.m_entries = std::move(*entries);
    return preferences;
}

bool Preferences::has(std::string_view key) const {
    return m_entries.find(key) != m_entries.end();
}

std::int32_t Preferences::getInt(std::string_view key) const {
    return findInt(key).value_or(0);
}

std::optional<std::int32_t> Preferences::findInt(std::string_view key) const {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    // get_if gives null when the key holds the other type, so a type mismatch reads like an absent
    // key instead of throwing.
    const auto* number = std::get_if<std::int32_t>(&found->second);
    return number ? std::optional<std::int32_t>(*number) : std::nullopt;
}

std::string Preferences::getString(std::string_view key) const {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return {};
    }
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

void Preferences::setInt(std::string_view key, std::int32_t value) {
    set(key, value);
}

void Preferences::setString(std::string_view key, std::string value) {
    set(key, std::move(value));
}

void Preferences::set(std::string_view key, Value value) {
    if (m_closedForQuit) {
        base::Log::write("preferences: not storing \"" + std::string(key) +
                         "\": every key was deleted and the app is quitting");
        return;
    }
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        m_entries.emplace(std::string(key), std::move(value));
    } else if (found->second != value) {
        // The comparison covers the type as well as the content, so integer 7 replaced by text "7"
        // counts as a change. Storing an equal value leaves m_changed alone and causes no write.
        found->second = std::move(value);
    } else {
        return;
    }
    m_changed = true;
}

void Preferences::remove(std::string_view key) {
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        m_entries.erase(found);
        m_changed = true;
    }
}

void Preferences::removeAll() {
    if (!m_entries.empty()) {
        m_entries.clear();
        m_changed = true;
    }
}

void Preferences::removeAllForQuit() {
    removeAll();
    // This flag blocks set but not the flush methods, so the emptied map, marked as changed by
    // removeAll, can still reach the disk.
    m_closedForQuit = true;
}

base::Result<void> Preferences::flush() {
    if (!m_changed) {
        return {};
    }
    auto written = base::writeFileAtomically(m_file, serialise(m_entries));
    if (written) {
        m_changed = false;
    }
    return written;
}

void Preferences::flushInBackground(SaveWriter& writer) {
    if (!m_changed) {
        return;
    }
    // Cleared before the hand-over, not in the outcome: a key set while the write is under way
    // raises the flag again, and a later success must not wipe that out. The writer gets encoded
    // bytes, so later edits cannot alter a write already queued.
    m_changed = false;
    writer.write(m_file, serialise(m_entries), [this](const base::Result<void>& written) {
        if (!written) {
            // The retry encodes the map as it is by then, not the bytes that failed.
            m_changed = true;
            if (!m_failing) {
                base::Log::write("preferences: not saved: " + written.error().message, base::Severity::error);
            }
        }
        m_failing = !written;
    });
}

} // namespace engine
