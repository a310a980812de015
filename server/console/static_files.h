#pragma once

#include "server/service/game_service.h"

#include <filesystem>
#include <string_view>

namespace server {

/// The console's built front end, served from one folder: `/` is index.html, a path without a
/// file extension is index.html too (the page's own routes), anything else is the file of that
/// name. Paths with `..`, a backslash or percent-escapes, and files whose real path (after
/// symlinks) leaves the folder, are not found. A missing folder answers a page that names the
/// option that sets it.
Reply staticFile(const std::filesystem::path& root, std::string_view path);

/// The Content-Type of a file by its extension; application/octet-stream for one not known.
std::string_view mimeType(const std::filesystem::path& file);

} // namespace server
