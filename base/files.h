#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace base {

/// Largest file `readWholeFile` reads by default; save and preference files are far smaller.
inline constexpr std::size_t maxReadFileBytes = 64 * 1024 * 1024;

/// The modes of every folder and file the programs make for their data (saves, preferences, logs,
/// keys, databases and their backups): their owner's alone, whatever the umask allows.
inline constexpr unsigned privateFolderMode = 0700;
inline constexpr unsigned privateFileMode = 0600;

/// Creates `folder` and each missing folder above it with exactly privateFolderMode. Folders that
/// exist already keep their mode: they may be the user's own.
Result<void> createPrivateFolders(const std::filesystem::path& folder);

/// Creates `file` empty with exactly privateFileMode where nothing is yet; an existing file is
/// left as it is. For files another library then opens: SQLite gives a database's -wal and -shm
/// the mode of the database file.
Result<void> createPrivateFile(const std::filesystem::path& file);

/// Replaces `file` so that a crash at any moment leaves either the old or the new content: writes
/// a temporary file ".<name>.XXXXXX" in the same folder, fsyncs it, renames it over `file`, then
/// fsyncs the folder. On failure the old file is untouched and no temporary file is left behind.
/// From making the temporary file until the rename it holds a shared flock on the folder, which
/// tells `removeLeftoverTemporaryFiles` that a write is under way there.
/// The new file has privateFileMode.
Result<void> writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

/// Told after each file writeFileAtomically has put in place, on the thread that wrote it. Where
/// files reach lasting storage only when asked (the browser build's data directory, kept in
/// IndexedDB), the driver asks there. One for the process; none by default.
using ReplacedFileListener = void (*)();
void setReplacedFileListener(ReplacedFileListener listener);

/// Removes what writes cut short by a crash left in `folder` itself (never its subfolders): the
/// regular files of this user named as writeFileAtomically names its temporary files. It takes
/// the folder's flock exclusively without waiting, so while any process or thread is writing
/// there it removes nothing (that run's leftovers go at the next call). Returns how many it
/// removed (0 while a write is under way); a folder that cannot be opened, locked or listed is an
/// error.
Result<std::size_t> removeLeftoverTemporaryFiles(const std::filesystem::path& folder);

/// An exclusive flock held on a file until this is destroyed, or until the process ends in any
/// way: the kernel drops it with the process, a crash or a kill included. Child processes do not
/// inherit it.
class FileLock {
public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    friend Result<std::optional<FileLock>> lockExclusively(const std::filesystem::path& file);
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

/// Takes `file`'s exclusive flock without waiting, making the file (0600) when it is missing.
/// Nothing while someone else holds it: another process, or another lock of it in this one. A
/// file that cannot be made, opened or locked is an error.
Result<std::optional<FileLock>> lockExclusively(const std::filesystem::path& file);

/// Makes what has been written to `path` (a file or a folder), by this process or another,
/// durable: fdatasync of the file it names now. A path that names nothing has nothing to sync.
Result<void> syncWrittenData(const std::filesystem::path& path);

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
