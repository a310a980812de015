/*
 * Creates owner-only files and folders, replaces files as a whole, and locks, reads and sets them
 * aside, returning failures as error values with the system's reason. A write goes to a temporary
 * file beside its target, is synced and then renamed over it. Writers share a lock on the folder
 * and removeLeftoverTemporaryFiles needs it exclusively, which keeps the cleaning away from writes
 * that hold it. Descriptors and temporary files have scope-bound owners, so early returns release
 * them. The listener for replaced files is the only state kept between calls.
 */
#include "base/files.h"

#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace base {
namespace fs = std::filesystem;

namespace {

// Bounds the names setFileAside tries: ".damaged", then ".damaged.1" to ".damaged.999".
constexpr int maxAsideAttempts = 1000;
// Atomic because a listener may be set while another thread is finishing a write; null means none.
std::atomic<ReplacedFileListener> s_replacedFileListener{nullptr};
/// mkostemp's "XXXXXX".
constexpr std::size_t temporarySuffixLength = 6;

std::string reasonOf(int errorNumber) {
    return std::error_code(errorNumber, std::generic_category()).message();
}

// The error number arrives as an argument, so building the message here cannot change it.
Error failure(std::string_view what, const fs::path& path, int errorNumber) {
    return Error{std::string(what) + " " + path.string() + ": " + reasonOf(errorNumber)};
}

/// Closes a descriptor when it goes out of scope; `closeNow` reports a failed close (which can
/// be the only sign of a failed delayed write).
class FileDescriptor {
public:
    // Takes ownership; a negative descriptor from a failed open is allowed and is never closed by
    // the destructor.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Passes ownership to the caller; the -1 left behind keeps the destructor from closing the
    // descriptor.
    int release() { return std::exchange(m_fd, -1); }
    bool closeNow() {
        const int fd = m_fd;
        // Cleared even if the close fails: the number may already belong to another open file,
        // which a second close would hit.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

/// Removes the temporary file of a write that did not reach its rename.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    const std::string& path() const { return m_path; }
    // To be called once the rename has succeeded; an empty path tells the destructor to remove
    // nothing.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

// write may take only part of the data: after 4 of 10 bytes the loop goes on with the other 6. A
// result of zero counts as failure, so the loop cannot spin.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

fs::path folderOf(const fs::path& file) {
    // A bare "notes.txt" has an empty parent path, which open would refuse, so it becomes ".".
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Waits for the lock unless `operation` includes LOCK_NB, and starts again when a signal
// interrupts the wait.
int lockDescriptor(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

/// Makes a finished rename durable. The new content is already in place, so a failure here is
/// logged rather than reported as a failed write.
void syncFolder(int fd, const fs::path& folder) {
    if (fd < 0 || ::fsync(fd) != 0) {
        Log::write("Could not sync folder " + folder.string() + " after replacing a file: " + reasonOf(errno),
                   Severity::warning);
    }
}

/// A name as writeFileAtomically gives its temporary files: "." + the file's name + "." + six
/// letters or digits.
bool isTemporaryName(std::string_view name) {
    // The shortest match has 9 characters, two dots, one character of name and the suffix, as in
    // ".a.Ab12Cd". The length test also keeps the index below from wrapping.
    if (name.size() < temporarySuffixLength + 3 || name.front() != '.' ||
        name[name.size() - temporarySuffixLength - 1] != '.') {
        return false;
    }
    return std::all_of(name.end() - temporarySuffixLength, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

fs::path asideCandidate(const fs::path& file, int attempt) {
    std::string name = file.string() + ".damaged";
    if (attempt > 0) {
        name += "." + std::to_string(attempt);
    }
    return name;
}

} // namespace

// Makes missing parents first: for "/a/b/c" with only "/a" present, "b" is made and then "c".
// Folders that exist already keep their mode.
Result<void> createPrivateFolders(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || fs::is_directory(folder, error)) {
        return {};
    }
    // The root is its own parent, so the comparison ends the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto above = createPrivateFolders(folder.parent_path()); !above) {
            return above;
        }
    }
    // chmod after mkdir: the umask may have taken bits from the owner as well.
    if (::mkdir(folder.c_str(), privateFolderMode) != 0) {
        if (errno == EEXIST && fs::is_directory(folder, error)) {
            return {}; // made by someone else meanwhile
        }
        return failure("Cannot create folder", folder, errno);
    }
    if (::chmod(folder.c_str(), privateFolderMode) != 0) {
        return failure("Cannot make owner-only the folder", folder, errno);
    }
    return {};
}

Result<void> createPrivateFile(const fs::path& file) {
    // O_EXCL leaves an existing file's content and mode alone; that case is reported as success
    // below.
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFileMode));
    if (fd.get() < 0) {
        return errno == EEXIST ? Result<void>() : Result<void>(failure("Cannot create", file, errno));
    }
    // The umask may have removed bits from the mode given to open.
    if (::fchmod(fd.get(), privateFileMode) != 0) {
        return failure("Cannot make owner-only the file", file, errno);
    }
    return {};
}

Result<void> writeFileAtomically(const fs::path& file, std::span<const std::uint8_t> bytes) {
    if (!file.has_filename()) {
        return Error{"Cannot write " + file.string() + ": not a file name"};
    }
    const fs::path folder = folderOf(file);
    // Where the folder cannot be opened or locked the write still goes ahead: the lock only
    // keeps the leftover cleaning away from it.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0) {
        // Shared, so writers do not hold each other up; it waits only while an exclusive holder,
        // such as the cleaning, is at work.
        lockDescriptor(folderFd.get(), LOCK_SH);
    }
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return failure("Cannot create a temporary file in", folder, errno);
    }
    // mkostemp has put the real name into `pattern` by now. Building the guard earlier would have
    // it remove a file that was never made.
    TemporaryFile temporary(pattern);
    // The content must reach the disk before the rename; otherwise a crash could leave the new
    // name on incomplete data. The chain stops at its first failure, before a later call can
    // overwrite errno.
    if (::fchmod(fd.get(), privateFileMode) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
        !fd.closeNow()) {
        return failure("Cannot write", temporary.path(), errno);
    }
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
        return failure("Cannot replace", file, errno);
    }
    temporary.keep();
    syncFolder(folderFd.get(), folder);
    // Loaded once, so a change to null cannot slip in between the test and the call. The listener
    // runs on the writing thread while the folder descriptor is still open, so cleaning the same
    // folder from it finds the lock taken if this write got it.
    if (const ReplacedFileListener listener = s_replacedFileListener.load()) {
        listener();
    }
    return {};
}

// Replaces the previous listener; null turns the notice off.
void setReplacedFileListener(ReplacedFileListener listener) {
    s_replacedFileListener.store(listener);
}

Result<std::size_t> removeLeftoverTemporaryFiles(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return failure("Cannot open", folder, errno);
    }
    // Does not wait: leftovers can stay until a later call, and a write under way may own one of
    // the files.
    if (lockDescriptor(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::size_t{0}; // a write is under way
        }
        return failure("Cannot lock", folder, errno);
    }
    std::error_code error;
    std::size_t removed = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        struct stat info {};
        // Relative to the locked folder, without following links: only our own plain files go.
        if (!isTemporaryName(name) || ::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        // A file that cannot be removed is left out of the count and does not stop the rest.
        if (::unlinkat(fd.get(), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    if (error) {
        return failure("Cannot list", folder, error.value());
    }
    return removed;
}

// The source is left with -1, so its destructor does not release the lock that moved here.
FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held until now moves into a local, which closes it at the end of this block.
        FileLock dropped(std::move(*this));
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// Closing the descriptor lets the lock go; the lock file itself stays on disk.
FileLock::~FileLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Has three outcomes: an error, an empty optional when another holder has the lock, or the lock
// itself.
Result<std::optional<FileLock>> lockExclusively(const fs::path& file) {
    // Read-only: a lock needs no more, and a file open for writing would keep its file system
    // from being remounted read-only.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, privateFileMode));
    if (fd.get() < 0) {
        return failure("Cannot open", file, errno);
    }
    if (lockDescriptor(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::optional<FileLock>();
        }
        return failure("Cannot lock", file, errno);
    }
    // Without release(), `fd` would close on return and drop the lock just taken.
    return std::optional<FileLock>(FileLock(fd.release()));
}

// A missing path counts as success, with nothing to sync. A read-only descriptor is enough,
// because fdatasync flushes the file's data whichever descriptor wrote it.
Result<void> syncWrittenData(const fs::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? Result<void>() : Result<void>(failure("cannot open", path, errno));
    }
    if (::fdatasync(fd.get()) != 0) {
        return failure("cannot sync", path, errno);
    }
    return {};
}

Result<std::vector<std::uint8_t>> readWholeFile(const fs::path& file, std::size_t maxBytes) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        return failure("Cannot open", file, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return Error{"Cannot read " + file.string() + ": not a regular file"};
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return Error{"Cannot read " + file.string() + ": larger than " + std::to_string(maxBytes) + " bytes"};
    }
    // The size at opening fixes how much is read; bytes appended later are not included.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure("Cannot read", file, errno);
        }
        if (got == 0) {
            break; // shrank while reading: keep what is there
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// Follows links, and answers false for folders as well as when the query fails.
bool fileExists(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

Result<fs::path> setFileAside(const fs::path& file) {
    // link() refuses an existing target, so an earlier damaged copy is never replaced, even by a
    // second process doing the same.
    for (int attempt = 0; attempt < maxAsideAttempts; ++attempt) {
        const fs::path candidate = asideCandidate(file, attempt);
        if (::link(file.c_str(), candidate.c_str()) == 0) {
            // Both names refer to the same file until this succeeds, so a failure here loses no
            // content but leaves the original in place.
            if (::unlink(file.c_str()) != 0) {
                return failure("Copied aside but cannot remove", file, errno);
            }
            return candidate;
        }
        // Only a taken name leads to the next number; any other failure would just repeat.
        if (errno != EEXIST) {
            return failure("Cannot set aside", file, errno);
        }
    }
    return Error{"Cannot set aside " + file.string() + ": too many damaged copies beside it"};
}

} // namespace base
