/*
 * Shifts the numbered copies of a file and then writes its present content as the newest one. The
 * content is read before a copy moves, so a file that cannot be read leaves the backups as they
 * were.
 */
#include "base/backups.h"

#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace base {
namespace fs = std::filesystem;

fs::path backupPath(const fs::path& file, int number) {
    return fs::path(file.string() + "." + std::to_string(number));
}

Result<void> keepBackup(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (status.type() != fs::file_type::regular) {
        return Error{"Cannot keep a backup of " + file.string() + ": not a regular file"};
    }
    auto bytes = readWholeFile(file);
    if (!bytes) {
        return Error{"Cannot keep a backup: " + bytes.error().message};
    }
    // rename() replaces its target, so each older copy moves up one number and the oldest drops out.
    for (int number = keptBackups - 1; number >= 1; --number) {
        // Counting down frees each target first: with three kept, .2 goes to .3, then .1 to .2.
        // ENOENT only means that this number holds no copy yet.
        if (std::rename(backupPath(file, number).c_str(), backupPath(file, number + 1).c_str()) != 0 &&
            errno != ENOENT) {
            return Error{"Cannot move the backup " + backupPath(file, number).string() + ": " +
                         std::error_code(errno, std::generic_category()).message()};
        }
    }
    if (auto written = writeFileAtomically(backupPath(file, 1), *bytes); !written) {
        return Error{"Cannot keep a backup: " + written.error().message};
    }
    return {};
}

} // namespace base
