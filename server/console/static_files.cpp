/*
 * Answers a URL path with a file from one folder, or with a plain-text 404. `staticFile` first
 * refuses paths by their text, then maps page routes to index.html, resolves symlinks and checks
 * that the result still lies under the resolved root. Only then is the file read whole into the
 * reply, its type taken from `mimeType`.
 */
#include "server/console/static_files.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

namespace server {

namespace {

// Files are held in memory whole; one above 16 MiB is answered as not found.
constexpr std::size_t largestFile = 16 * 1024 * 1024;

Reply notFound(std::string body) {
    Reply reply{404, std::move(body)};
    reply.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    return reply;
}

// Compares path components, so both paths must already be canonical. For root /srv/www, the file
// /srv/www-old/a.js gives ../www-old/a.js and is refused, though a plain string prefix test would
// accept it.
bool inside(const std::filesystem::path& root, const std::filesystem::path& file) {
    const auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::string_view mimeType(const std::filesystem::path& file) {
    static constexpr std::array types{
        std::pair{".html", "text/html; charset=utf-8"},
        std::pair{".js", "text/javascript; charset=utf-8"},
        std::pair{".mjs", "text/javascript; charset=utf-8"},
        std::pair{".css", "text/css; charset=utf-8"},
        std::pair{".json", "application/json"},
        std::pair{".svg", "image/svg+xml"},
        std::pair{".png", "image/png"},
        std::pair{".jpg", "image/jpeg"},
        std::pair{".ico", "image/x-icon"},
        std::pair{".woff2", "font/woff2"},
        std::pair{".txt", "text/plain; charset=utf-8"},
        std::pair{".map", "application/json"},
    };
    // Only the last extension counts, case-sensitively: app.js.map is .map, and LOGO.PNG matches
    // nothing.
    const auto extension = file.extension().string();
    for (const auto& [known, type] : types) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

Reply staticFile(const std::filesystem::path& root, std::string_view path) {
    std::error_code ec;
    const auto realRoot = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(realRoot)) {
        return notFound("The operator console's pages are not installed at " + root.string() +
                        ". Build them, or point --console-root DIR at the folder that holds them.\n");
    }
    if (!path.starts_with("/") || path.find("..") != std::string_view::npos ||
        path.find_first_of("\\%") != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return notFound("not found\n");
    }
    std::filesystem::path relative(path.substr(1));
    // /orders/12 has no extension and gets index.html; /app.js stays itself, and a missing one is
    // a 404 rather than the page.
    if (path == "/" || !relative.has_extension()) {
        relative = "index.html";
    }
    // If `relative` is absolute, as from a path starting with two slashes, `/` discards the root;
    // the `inside` test then judges the outcome. On error `file_size` returns the largest value,
    // so that is a 404 too.
    const auto file = std::filesystem::canonical(realRoot / relative, ec);
    if (ec || !inside(realRoot, file) || !std::filesystem::is_regular_file(file) ||
        std::filesystem::file_size(file, ec) > largestFile) {
        return notFound("not found\n");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // True when the open failed. An empty file sets the fail bit on `bytes` alone and is served as
    // 200 with no body.
    if (!in) {
        return notFound("not found\n");
    }
    Reply reply{200, std::move(bytes).str()};
    reply.headers.push_back({"Content-Type", std::string(mimeType(file))});
    // Built files carry a hash in their names; index.html names them, so it is fetched afresh.
    reply.headers.push_back({"Cache-Control", relative == "index.html" ? "no-cache" : "max-age=3600"});
    return reply;
}

} // namespace server
