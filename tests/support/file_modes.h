#pragma once

#include <filesystem>
#include <sys/stat.h>

namespace testsupport {

/// Sets the process's umask for the test's lifetime; 0 lets everyone read and write whatever a
/// program does not restrict itself.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

/// The permission bits of `path` (not following a link); -1 when it is not there.
inline int modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

} // namespace testsupport
