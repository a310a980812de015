#pragma once

#include "base/files.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

/// The one rule for where a program keeps its files: the `--data-dir` flag if given, else
/// $XDG_DATA_HOME/<appName> (only when that is an absolute path), else ~/.local/share/<appName>,
/// else an error naming the flag. Touches nothing on disk: for commands that only read.
Result<std::filesystem::path> chooseDataDirectory(const std::optional<std::filesystem::path>& flag,
                                                  std::string_view appName);

/// The folder `chooseDataDirectory` names, created if missing (owner-only, as files.h says).
Result<std::filesystem::path> resolveDataDirectory(const std::optional<std::filesystem::path>& flag,
                                                   std::string_view appName);

/// The file in a data directory whose lock the program writing there holds.
inline constexpr std::string_view dataDirectoryLockName = "running.lock";

/// Takes `folder` for this process, so that two processes never write one data directory: the
/// exclusive lock of its lock file, held until the lock is destroyed or the process ends (a crash
/// included). While another holds it, the error says that `program` ("the game") is already running
/// on that folder. A folder that takes no writes and has no lock file yet needs none: nothing is
/// held. Programs that only read take nothing.
Result<std::optional<FileLock>> lockDataDirectory(const std::filesystem::path& folder,
                                                  std::string_view program);

/// The folder `chooseDataDirectory` names, which must exist already: for commands that work on
/// the files there without making the folder. Missing, or not a folder, is an error naming it.
Result<std::filesystem::path> existingDataDirectory(const std::optional<std::filesystem::path>& flag,
                                                    std::string_view appName);

/// False when `folder` is on a file system that is read-only or has no free block left, so no
/// file there can be written now; true otherwise, and when it cannot tell.
bool folderTakesWrites(const std::filesystem::path& folder);

/// Checks that each of `fileNames` in `folder` is a regular file or absent: anything else there
/// (a folder, say) cannot be read or replaced, so it is an error naming the first such path.
Result<void> checkDataFiles(const std::filesystem::path& folder,
                            const std::vector<std::string_view>& fileNames);

} // namespace base
