#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class SaveWriter;

/// The stored key/value preferences: each key holds a signed 32-bit integer or a text.
///
/// The file ("prefs.json" in the data directory, see `fileName`) is one JSON object whose
/// members are the keys; a JSON integer is an integer preference, a JSON string a text one, for
/// example {"volume": 7, "name": "tom"}. It is only ever replaced through
/// writeFileAtomically. Texts are stored as UTF-8; invalid UTF-8 sequences are written as U+FFFD.
/// Owned by the runtime and used on the main thread only.
class Preferences {
public:
    using Value = std::variant<std::int32_t, std::string>;

    static constexpr std::string_view fileName = "prefs.json";

    /// Loads `file`. A missing file gives an empty store. A damaged or unreadable file is set
    /// aside (setFileAside), logged, and the store starts empty.
    static Preferences open(std::filesystem::path file);

    /// Loads `file` without changing anything on disk: a missing file (or folder) gives an empty
    /// store; a damaged or unreadable file is an error naming it.
    static base::Result<Preferences> read(std::filesystem::path file);

    Preferences(Preferences&&) = default;
    Preferences& operator=(Preferences&&) = default;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    bool has(std::string_view key) const;
    /// 0 when the key is absent or holds a text.
    std::int32_t getInt(std::string_view key) const;
    /// The integer the key holds; nullopt when it is absent or holds a text.
    std::optional<std::int32_t> findInt(std::string_view key) const;
    /// Empty when the key is absent or holds an integer.
    std::string getString(std::string_view key) const;
    /// Replaces whatever the key held, whichever its type.
    void setInt(std::string_view key, std::int32_t value);
    void setString(std::string_view key, std::string value);
    void remove(std::string_view key);
    void removeAll();
    /// Deletes every key and ignores (and logs) every later write of this run: for the operations
    /// that wipe the store and quit, so nothing written on the way out brings a key back.
    void removeAllForQuit();

    /// Writes the file atomically if anything changed since the last successful flush; after a
    /// failure the next call tries again. For tools that run without a frame loop.
    base::Result<void> flush();

    /// The same through `writer`, off the frame thread: the runtime calls it at the end of every
    /// frame. A failed write is logged once per run of failures and retried at the next call.
    /// The store must outlive the outcomes `writer` delivers.
    void flushInBackground(SaveWriter& writer);

    /// Every key in key order; for the headless dump and the CLI.
    const std::map<std::string, Value, std::less<>>& entries() const { return m_entries; }

private:
    explicit Preferences(std::filesystem::path file) : m_file(std::move(file)) {}
    void set(std::string_view key, Value value);

    std::filesystem::path m_file;
    std::map<std::string, Value, std::less<>> m_entries;
    bool m_changed = false;
    bool m_closedForQuit = false;
    bool m_failing = false; ///< the last background write failed, and the log has said so
};

} // namespace engine
