#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace base {

/// Largest file `readWholeFile` reads by default; save and preference files are far smaller.
inline constexpr std::size_t maxReadFileBytes = 64 * 1024 * 1024;

/// Replaces `file` so that a crash at any moment leaves either the old or the new content: writes
/// a temporary file in the same folder, fsyncs it, renames it over `file`, then fsyncs the folder.
/// On failure the old file is untouched and no temporary file is left behind.
Result<void> writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

/// Reads a regular file; a file larger than `maxBytes` is an error, not a partial read.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file,
                                                std::size_t maxBytes = maxReadFileBytes);

/// True when `file` names an existing regular file (following symbolic links).
bool fileExists(const std::filesystem::path& file);

/// Moves a damaged file out of the way so its bytes stay available for a person to inspect:
/// renames it to "<name>.damaged", or ".damaged.1", ".damaged.2" … when those exist (never
/// overwriting one). Returns the new path.
Result<std::filesystem::path> setFileAside(const std::filesystem::path& file);

} // namespace base
