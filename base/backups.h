#pragma once

#include "base/result.h"

#include <filesystem>

namespace base {

/// How many earlier versions `keepBackup` keeps of a file: "<name>.1" (the newest) to "<name>.3".
inline constexpr int keptBackups = 3;

/// "<file>.<number>": where `keepBackup` keeps the `number`th newest earlier version of `file`.
std::filesystem::path backupPath(const std::filesystem::path& file, int number);

/// Keeps a copy of `file` as "<file>.1" before it is replaced, moving the older copies up a number
/// and dropping the oldest beyond `keptBackups`. A missing file has nothing to keep and succeeds.
/// On failure `file` itself is untouched.
Result<void> keepBackup(const std::filesystem::path& file);

} // namespace base
