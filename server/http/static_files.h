#pragma once

#include "server/service/game_service.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server {

/// A folder of built pages served over HTTP: the operator console's, the browser build's. `/`
/// is index.html; anything else is the file of that name. Paths with `..`, a backslash, a
/// percent-escape or a NUL, and files whose real path (after symlinks) leaves the folder, are
/// not found. Every file carries a validator (an ETag of its size and modification time) and
/// an If-None-Match that names it is answered 304 without reading the file. A file is read once
/// per version and kept in memory, with a gzip copy where that is much smaller, so a hit sends
/// shared bytes without a copy. Safe to call from any number of threads at once.
class StaticFiles {
public:
    struct Options {
        std::filesystem::path root;
        /// A path without a file extension is index.html too (a page's own routes).
        bool pageRoutes = false;
        /// Cache-Control of every file but index.html, which is always revalidated (no-cache).
        std::string cacheControl = "no-cache";
        /// The body of the 404 when the folder is missing; say which option sets it.
        std::string missingRoot = "not found\n";
        /// Header fields on every reply, 404s and 304s too.
        std::vector<ReplyHeader> headers = {};
        /// Bytes kept in memory, originals and gzip copies together; files beyond it are read
        /// each time.
        std::size_t cacheLimit = 128 * 1024 * 1024;
    };

    /// What a GET or HEAD asks of the folder (the connection leaves a HEAD's body out).
    struct Request {
        std::string path; ///< the target without its query
        std::string ifNoneMatch;
        std::string acceptEncoding;
    };

    explicit StaticFiles(Options options);
    StaticFiles(const StaticFiles&) = delete;
    StaticFiles& operator=(const StaticFiles&) = delete;

    /// The reply when it takes no read of a file's bytes: a 404, a 304, or a file held in
    /// memory. Costs a few metadata calls (the real path and its status); nullopt when the file
    /// must be read, which `answer` does.
    std::optional<Reply> answerFromMemory(const Request& request) const;

    /// The reply, reading (and compressing) the file first when memory does not hold its current
    /// version. Two requests for one file read it once; the second waits for the first.
    Reply answer(const Request& request);

    /// The Content-Type of a file by its extension; application/octet-stream for one not known.
    static std::string_view mimeType(const std::filesystem::path& file);

private:
    /// A file's version: what its ETag is made of.
    struct Version {
        std::uintmax_t size = 0;
        std::int64_t modified = 0; ///< nanoseconds since the epoch
        bool operator==(const Version&) const = default;
    };

    struct Found {
        std::filesystem::path file; ///< the real path, inside the root
        bool index = false;
        Version version;
        bool compresses = false; ///< a gzip copy of it is made and sent to clients that take it
    };

    /// A file's bytes as read, with a gzip copy where that is worth sending (else none).
    struct Held {
        Version version;
        std::shared_ptr<const std::string> bytes;
        std::shared_ptr<const std::string> gzipped;
        std::size_t cost() const { return bytes->size() + (gzipped ? gzipped->size() : 0); }
    };

    std::variant<Found, Reply> find(const Request& request) const;
    static std::optional<Version> versionOf(const std::filesystem::path& file);
    static std::string tagOf(const Version& version, bool gzip);
    static std::shared_ptr<const Held> load(const Found& found);
    std::shared_ptr<const Held> held(const Found& found) const;                     ///< holding m_mutex
    void keep(const std::filesystem::path& file, std::shared_ptr<const Held> held); ///< holding m_mutex
    std::vector<ReplyHeader> headersOf(const Found& found, bool gzip, bool withBody) const;
    Reply reply(const Request& request, const Found& found, const Held& held) const;
    Reply withHeaders(Reply reply) const;

    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_loaded;
    /// By real path; the most recently kept last in m_order.
    std::map<std::filesystem::path, std::shared_ptr<const Held>> m_held;
    std::list<std::filesystem::path> m_order;
    std::size_t m_heldBytes = 0;
    std::set<std::filesystem::path> m_loading; ///< being read by a request now
};

} // namespace server
