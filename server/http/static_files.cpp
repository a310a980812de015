#include "server/http/static_files.h"

#include "base/files.h"
#include "server/http/header_text.h"

#include <array>
#include <charconv>
#include <sys/stat.h>
#include <utility>
#include <zlib.h>

namespace server {

namespace {

constexpr std::size_t largestFile = 64 * 1024 * 1024;
// Below this a gzip copy saves less than its header and the client's work cost.
constexpr std::uintmax_t smallestCompressed = 1024;
// Measured on the browser build's WASM: level 6 is within 0.5% of 9's size in 60% of its time.
constexpr int gzipLevel = 6;

struct FileType {
    std::string_view extension;
    std::string_view type;
    bool compresses;
};

constexpr std::array fileTypes{
    FileType{".html", "text/html; charset=utf-8", true},
    FileType{".js", "text/javascript; charset=utf-8", true},
    FileType{".mjs", "text/javascript; charset=utf-8", true},
    FileType{".css", "text/css; charset=utf-8", true},
    FileType{".json", "application/json", true},
    FileType{".svg", "image/svg+xml", true},
    FileType{".png", "image/png", false},
    FileType{".jpg", "image/jpeg", false},
    FileType{".ico", "image/x-icon", false},
    FileType{".woff2", "font/woff2", false},
    FileType{".txt", "text/plain; charset=utf-8", true},
    FileType{".map", "application/json", true},
    FileType{".wasm", "application/wasm", true},
    // Emscripten's packed files: fonts and other data the page preloads.
    FileType{".data", "application/octet-stream", true},
};

const FileType* typeOf(const std::filesystem::path& file) {
    const auto extension = file.extension().string();
    for (const auto& known : fileTypes) {
        if (extension == known.extension) {
            return &known;
        }
    }
    return nullptr;
}

bool inside(const std::filesystem::path& root, const std::filesystem::path& file) {
    const auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

Reply notFound(std::string body) {
    Reply reply{404, std::move(body)};
    reply.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    return reply;
}

/// Whether an Accept-Encoding value takes gzip: named (or "*") with a weight above 0.
bool acceptsGzip(std::string_view accepted) {
    std::optional<bool> gzip;
    std::optional<bool> any;
    while (!accepted.empty()) {
        const auto comma = accepted.find(',');
        const auto item = accepted.substr(0, comma);
        accepted = comma == std::string_view::npos ? std::string_view() : accepted.substr(comma + 1);
        const auto semicolon = item.find(';');
        const auto coding = trimmed(item.substr(0, semicolon));
        bool wanted = true;
        if (semicolon != std::string_view::npos) {
            const auto parameter = trimmed(item.substr(semicolon + 1));
            if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                double weight = 0;
                const auto value = parameter.substr(2);
                std::from_chars(value.data(), value.data() + value.size(), weight);
                wanted = weight > 0;
            }
        }
        if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip")) {
            gzip = wanted;
        } else if (coding == "*") {
            any = wanted;
        }
    }
    return gzip ? *gzip : any.value_or(false);
}

/// Whether an If-None-Match value names `tag` (compared weakly, as that header is) or is "*".
bool namesTag(std::string_view tags, std::string_view tag) {
    while (!tags.empty()) {
        const auto comma = tags.find(',');
        auto one = trimmed(tags.substr(0, comma));
        tags = comma == std::string_view::npos ? std::string_view() : tags.substr(comma + 1);
        if (one.starts_with("W/")) {
            one.remove_prefix(2);
        }
        if (one == "*" || one == tag) {
            return true;
        }
    }
    return false;
}

std::string hex(std::uintmax_t value) {
    std::array<char, 20> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, 16).ptr;
    return std::string(text.data(), end);
}

std::shared_ptr<const std::string> gzipped(const std::string& bytes) {
    z_stream stream{};
    // 15 + 16: the largest window, with a gzip header and trailer rather than zlib's.
    if (deflateInit2(&stream, gzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return nullptr;
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return done ? std::make_shared<const std::string>(std::move(out)) : nullptr;
}

} // namespace

StaticFiles::StaticFiles(Options options) : m_options(std::move(options)) {}

std::string_view StaticFiles::mimeType(const std::filesystem::path& file) {
    const auto* type = typeOf(file);
    return type ? type->type : "application/octet-stream";
}

/// The file a request names and its version now, or the reply that answers it without the file's
/// bytes: a 404, or a 304 when the request names the version's tag.
std::variant<StaticFiles::Found, Reply> StaticFiles::find(const Request& request) const {
    std::error_code ec;
    const auto realRoot = std::filesystem::canonical(m_options.root, ec);
    if (ec || !std::filesystem::is_directory(realRoot, ec)) {
        return withHeaders(notFound(m_options.missingRoot));
    }
    const std::string_view path = request.path;
    if (!path.starts_with("/") || path.find("..") != std::string_view::npos ||
        path.find_first_of("\\%") != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return withHeaders(notFound("not found\n"));
    }
    std::filesystem::path relative(path.substr(1));
    if (path == "/" || (m_options.pageRoutes && !relative.has_extension())) {
        relative = "index.html";
    }
    Found found{std::filesystem::canonical(realRoot / relative, ec), relative == "index.html", {}};
    const auto version = ec || !inside(realRoot, found.file) ? std::nullopt : versionOf(found.file);
    if (!version) {
        return withHeaders(notFound("not found\n"));
    }
    found.version = *version;
    const auto* type = typeOf(found.file);
    found.compresses = type && type->compresses && found.version.size >= smallestCompressed;
    if (namesTag(request.ifNoneMatch, tagOf(found.version, false)) ||
        namesTag(request.ifNoneMatch, tagOf(found.version, true))) {
        Reply unchanged{304, ""};
        unchanged.headers = headersOf(found, found.compresses && acceptsGzip(request.acceptEncoding), false);
        return withHeaders(std::move(unchanged));
    }
    return found;
}

/// The size and modification time of a regular file no larger than the largest served.
std::optional<StaticFiles::Version> StaticFiles::versionOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > largestFile) {
        return std::nullopt;
    }
    return Version{static_cast<std::uintmax_t>(status.st_size),
                   std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string StaticFiles::tagOf(const Version& version, bool gzip) {
    // The gzip copy is another representation of the file, so it has a tag of its own.
    return "\"" + hex(version.size) + "-" + hex(static_cast<std::uintmax_t>(version.modified)) +
           (gzip ? "-gzip\"" : "\"");
}

std::optional<Reply> StaticFiles::answerFromMemory(const Request& request) const {
    auto found = find(request);
    if (auto* answered = std::get_if<Reply>(&found)) {
        return std::move(*answered);
    }
    const auto& file = std::get<Found>(found);
    std::shared_ptr<const Held> kept;
    {
        std::lock_guard lock(m_mutex);
        kept = held(file);
    }
    if (!kept) {
        return std::nullopt;
    }
    return reply(request, file, *kept);
}

Reply StaticFiles::answer(const Request& request) {
    auto found = find(request);
    if (auto* answered = std::get_if<Reply>(&found)) {
        return std::move(*answered);
    }
    auto& file = std::get<Found>(found);
    std::unique_lock lock(m_mutex);
    m_loaded.wait(lock, [&] { return !m_loading.contains(file.file); });
    if (auto kept = held(file)) {
        lock.unlock();
        return reply(request, file, *kept);
    }
    m_loading.insert(file.file);
    lock.unlock();
    std::shared_ptr<const Held> loaded;
    try {
        loaded = load(file);
    } catch (...) {
        // Let go of the file, or the requests waiting for it would wait for ever.
        lock.lock();
        m_loading.erase(file.file);
        m_loaded.notify_all();
        throw;
    }
    lock.lock();
    m_loading.erase(file.file);
    m_loaded.notify_all();
    // Replaced while it was read (a build copying its files in): sent, but neither kept nor
    // given a validator, so the next request reads the new file.
    const bool stable = loaded && loaded->version == file.version;
    if (stable) {
        keep(file.file, loaded);
    }
    lock.unlock();
    if (!loaded) {
        return withHeaders(notFound("not found\n"));
    }
    if (!stable) {
        file.version = {};
    }
    return reply(request, file, *loaded);
}

/// The file's bytes, with a gzip copy where it compresses, and its version once read; nullptr when
/// it cannot be read.
std::shared_ptr<const StaticFiles::Held> StaticFiles::load(const Found& found) {
    auto read = base::readWholeFile(found.file, largestFile);
    if (!read) {
        return nullptr;
    }
    auto loaded = std::make_shared<Held>();
    loaded->bytes = std::make_shared<const std::string>(read->begin(), read->end());
    if (found.compresses) {
        loaded->gzipped = gzipped(*loaded->bytes);
    }
    loaded->version = versionOf(found.file).value_or(Version{});
    return loaded;
}

std::shared_ptr<const StaticFiles::Held> StaticFiles::held(const Found& found) const {
    const auto kept = m_held.find(found.file);
    return kept != m_held.end() && kept->second->version == found.version ? kept->second : nullptr;
}

/// Keeps `held` as `file`'s bytes, letting go of the longest kept files while it would hold more
/// than the limit; a file larger than the limit alone is not kept.
void StaticFiles::keep(const std::filesystem::path& file, std::shared_ptr<const Held> held) {
    if (held->cost() > m_options.cacheLimit) {
        return;
    }
    if (const auto old = m_held.find(file); old != m_held.end()) {
        m_heldBytes -= old->second->cost();
        m_held.erase(old);
        m_order.remove(file);
    }
    while (m_heldBytes + held->cost() > m_options.cacheLimit && !m_order.empty()) {
        const auto oldest = m_held.find(m_order.front());
        m_heldBytes -= oldest->second->cost();
        m_held.erase(oldest);
        m_order.pop_front();
    }
    m_heldBytes += held->cost();
    m_held.emplace(file, std::move(held));
    m_order.push_back(file);
}

/// The header fields of a file's reply, 200 (`withBody`) or 304: its type and caching, and its tag
/// unless its version is unknown (zero: it changed while it was read).
std::vector<ReplyHeader> StaticFiles::headersOf(const Found& found, bool gzip, bool withBody) const {
    std::vector<ReplyHeader> headers{{"Content-Type", std::string(mimeType(found.file))}};
    if (found.version == Version{}) {
        headers.push_back({"Cache-Control", "no-store"});
    } else {
        headers.push_back({"Cache-Control", found.index ? "no-cache" : m_options.cacheControl});
        headers.push_back({"ETag", tagOf(found.version, gzip)});
    }
    if (found.compresses) {
        headers.push_back({"Vary", "Accept-Encoding"});
    }
    if (gzip && withBody) {
        headers.push_back({"Content-Encoding", "gzip"});
    }
    return headers;
}

/// The file's bytes, gzipped when the client takes that and a copy is held.
Reply StaticFiles::reply(const Request& request, const Found& found, const Held& held) const {
    const bool gzip = held.gzipped && acceptsGzip(request.acceptEncoding);
    Reply reply{200, ""};
    reply.headers = headersOf(found, gzip, true);
    reply.sharedBody = gzip ? held.gzipped : held.bytes;
    return withHeaders(std::move(reply));
}

Reply StaticFiles::withHeaders(Reply reply) const {
    reply.headers.insert(reply.headers.end(), m_options.headers.begin(), m_options.headers.end());
    return reply;
}

} // namespace server
