#pragma once

#include "tests/support/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <system_error>
#include <vector>

namespace testsupport {

/// A real file system of a fixed small size (tmpfs) mounted on a fresh folder, for tests of a
/// full disk and of a data directory that turns read-only. Mounting needs CAP_SYS_ADMIN: where the
/// process lacks it, `mounted()` is false and the test skips. Unmounted when destroyed.
class SmallFilesystem {
public:
    explicit SmallFilesystem(std::size_t kilobytes) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
            m_mounted = true;
        } else {
            m_why = std::strerror(errno);
        }
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    ~SmallFilesystem() {
        if (m_mounted) {
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return m_mounted; }
    /// Why mounting failed, for the skip message.
    const std::string& why() const { return m_why; }
    const std::filesystem::path& path() const { return m_folder.path(); }

    /// Takes every free block with a filler file, so the next write of any size fails with ENOSPC.
    void fill() {
        std::ofstream filler(path() / fillerName, std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    /// Gives the space `fill` took back.
    void makeRoom() { std::filesystem::remove(path() / fillerName); }

    /// Remounts read-only (true) or writable again; even root cannot write there while read-only.
    void setReadOnly(bool readOnly) {
        const unsigned long flags =
            readOnly ? (MS_REMOUNT | MS_RDONLY) : static_cast<unsigned long>(MS_REMOUNT);
        if (::mount("tmpfs", path().c_str(), "tmpfs", flags, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot remount " + path().string());
        }
    }

private:
    static constexpr const char* fillerName = "filler";

    TempFolder m_folder;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace testsupport
