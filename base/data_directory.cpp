/*
 * Settles which folder holds a program's files and whether it can be used. The creating and the
 * existing-only variant both start from chooseDataDirectory, so the same flag and environment lead
 * them to the same folder. lockDataDirectory makes its lock file but not the folder, which
 * therefore has to exist first.
 */
#include "base/data_directory.h"

#include "base/files.h"

#include <cstdlib>
#include <string>
#include <sys/statvfs.h>
#include <system_error>

namespace base {
namespace fs = std::filesystem;

namespace {

// An unset, empty or relative value all give nullopt, which lets the caller move on to its next
// choice.
std::optional<fs::path> usableEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path path(value);
    // Relative values are invalid for these variables and would depend on the working folder.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

// With XDG_DATA_HOME set to "data" and HOME to "/home/user", the relative value is passed over and
// the result lies under /home/user/.local/share.
Result<fs::path> defaultDataDirectory(std::string_view appName) {
    if (auto xdg = usableEnvironmentPath("XDG_DATA_HOME")) {
        return *xdg / std::string(appName);
    }
    if (auto home = usableEnvironmentPath("HOME")) {
        return *home / ".local" / "share" / std::string(appName);
    }
    return Error{"Cannot choose a data directory: pass --data-dir, or set XDG_DATA_HOME or HOME"};
}

} // namespace

Result<fs::path> chooseDataDirectory(const std::optional<fs::path>& flag, std::string_view appName) {
    // An empty flag does not fall back to the default, or the program would quietly work in a
    // folder nobody asked for.
    if (flag && flag->empty()) {
        return Error{"The --data-dir value is empty"};
    }
    return flag ? Result<fs::path>(*flag) : defaultDataDirectory(appName);
}

Result<fs::path> resolveDataDirectory(const std::optional<fs::path>& flag, std::string_view appName) {
    Result<fs::path> chosen = chooseDataDirectory(flag, appName);
    if (!chosen) {
        return chosen;
    }
    if (auto made = createPrivateFolders(*chosen); !made) {
        return Error{"Cannot use data directory " + chosen->string() + ": " + made.error().message};
    }
    std::error_code error;
    if (!fs::is_directory(*chosen, error)) {
        return Error{"Cannot use data directory " + chosen->string() + ": not a folder"};
    }
    return chosen;
}

Result<fs::path> existingDataDirectory(const std::optional<fs::path>& flag, std::string_view appName) {
    Result<fs::path> chosen = chooseDataDirectory(flag, appName);
    if (!chosen) {
        return chosen;
    }
    std::error_code error;
    // status follows symbolic links, so a link to a folder is accepted.
    const fs::file_type type = fs::status(*chosen, error).type();
    if (type == fs::file_type::not_found) {
        return Error{"Data directory " + chosen->string() +
                     " does not exist (the game makes it at its first start)"};
    }
    if (type != fs::file_type::directory) {
        return Error{"Data directory " + chosen->string() + " is not a folder"};
    }
    return chosen;
}

Result<std::optional<FileLock>> lockDataDirectory(const fs::path& folder, std::string_view program) {
    const fs::path file = folder / dataDirectoryLockName;
    auto lock = lockExclusively(file);
    // A failed lock is forgiven only when no lock file exists and none could be made. If the file
    // exists, another process may hold it, so the error stands.
    if (!lock && !fileExists(file) && !folderTakesWrites(folder)) {
        return std::optional<FileLock>();
    }
    if (!lock) {
        return lock.error();
    }
    // The call worked but the optional is empty: another holder has the lock.
    if (!*lock) {
        return Error{std::string(program) + " is already running on that folder: " + folder.string()};
    }
    return std::move(*lock);
}

bool folderTakesWrites(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        // Answering true when unsure makes lockDataDirectory report its lock error instead of
        // going on without a lock.
        return true;
    }
    // f_bavail leaves out blocks reserved for privileged users.
    return (info.f_flag & ST_RDONLY) == 0 && info.f_bavail > 0;
}

Result<void> checkDataFiles(const fs::path& folder, const std::vector<std::string_view>& fileNames) {
    for (const std::string_view name : fileNames) {
        const fs::path file = folder / name;
        std::error_code error;
        // Links are followed here too: one to a regular file passes, and a dangling one counts as
        // absent.
        const fs::file_type type = fs::status(file, error).type();
        if (type == fs::file_type::directory) {
            return Error{file.string() +
                         " is a folder where a file belongs; move it elsewhere and start again"};
        }
        if (type != fs::file_type::regular && type != fs::file_type::not_found) {
            return Error{file.string() + " is not a regular file; move it elsewhere and start again"};
        }
    }
    return {};
}

} // namespace base
