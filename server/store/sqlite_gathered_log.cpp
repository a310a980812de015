#include "server/store/sqlite_gathered_log.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <unordered_map>
#include <vector>

namespace server {

namespace {

// The WAL file format: a 32-byte header, then frames of a 24-byte header and a page. A frame
// header whose bytes 4..7 (the database's size after the commit) are not zero ends a commit.
constexpr sqlite3_int64 logHeaderBytes = 32;
constexpr int frameHeaderBytes = 24;
// The system's files take at most 128 KiB in one write (its writes keep the low 17 bits of the
// length); a commit's frames, or a larger transaction's, are passed on in pieces of this.
constexpr std::size_t pieceBytes = 64 * 1024;
// In the shared-memory locks, the one that a writer holds for its whole transaction.
constexpr int writeLock = 0;

sqlite3_vfs* systemVfs = nullptr;

std::uint32_t bigEndian32(const void* bytes) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

/// A file of the system's VFS in memory of its own.
class SystemFile {
public:
    SystemFile() : m_memory(new unsigned char[static_cast<std::size_t>(systemVfs->szOsFile)]()) {}

    sqlite3_file* get() { return reinterpret_cast<sqlite3_file*>(m_memory.get()); }
    const sqlite3_io_methods& methods() { return *get()->pMethods; }

    int open(sqlite3_filename name, int flags, int* outFlags) {
        const int rc = systemVfs->xOpen(systemVfs, name, get(), flags, outFlags);
        if (rc != SQLITE_OK && get()->pMethods != nullptr) {
            methods().xClose(get()); // a failed open may leave something to close
        }
        return rc;
    }

    int close() { return methods().xClose(get()); }

private:
    std::unique_ptr<unsigned char[]> m_memory;
};

struct File;

/// The system's file of a log, with the writes of the frames not yet passed to it. Only frames
/// appended at the log's end are gathered: a write elsewhere (a page or a checksum rewritten in
/// place, the header of a log that starts over) passes the gathered ones on and goes at once.
class Gatherer {
public:
    SystemFile& file() { return m_file; }

    int write(const void* bytes, int amount, sqlite3_int64 offset) {
        const bool appends = offset == m_end;
        m_end = offset + amount;
        if (!appends) {
            if (const int rc = flush(); rc != SQLITE_OK) {
                return rc;
            }
            return m_file.methods().xWrite(m_file.get(), bytes, amount, offset);
        }
        if (m_pending.empty()) {
            m_pendingAt = offset;
        }
        const auto* first = static_cast<const unsigned char*>(bytes);
        m_pending.insert(m_pending.end(), first, first + amount);
        const bool commitEnds = m_commitPageNext;
        m_commitPageNext =
            amount == frameHeaderBytes && offset >= logHeaderBytes && bigEndian32(first + 4) != 0;
        // Flushed here, the commit's failure to reach the file (a full disk) fails the commit.
        return commitEnds || m_pending.size() >= pieceBytes ? flush() : SQLITE_OK;
    }

    /// Passes the gathered frames to the system's file; they are gone either way, as a failed
    /// write fails the commit that made them.
    int flush() {
        m_commitPageNext = false;
        int rc = SQLITE_OK;
        for (std::size_t done = 0; done < m_pending.size() && rc == SQLITE_OK; done += pieceBytes) {
            const auto piece = std::min(pieceBytes, m_pending.size() - done);
            rc = m_file.methods().xWrite(m_file.get(), m_pending.data() + done, static_cast<int>(piece),
                                         m_pendingAt + static_cast<sqlite3_int64>(done));
        }
        m_pending.clear();
        return rc;
    }

    File* database = nullptr; ///< of the same connection, once this VFS opened both

private:
    SystemFile m_file;
    std::vector<unsigned char> m_pending;
    sqlite3_int64 m_pendingAt = 0;
    sqlite3_int64 m_end = 0; ///< where the last write ended
    bool m_commitPageNext = false;
};

/// What SQLite holds of a database file or a log of this VFS. Other files are the system's own.
struct File {
    sqlite3_file base;
    Gatherer* gatherer; ///< the log's own, or for a database the log of its connection once open
    SystemFile* system; ///< a database's own, or the log's gatherer's
};

File& of(sqlite3_file* file) {
    return *reinterpret_cast<File*>(file);
}

/// A database file and its log are opened by the same connection; SQLite names the log by a
/// name kept beside the database's, so the database's name finds the file to tell of the log.
std::mutex databasesMutex;
std::unordered_map<const char*, File*> databasesByName;

File* databaseNamed(const char* name) {
    std::lock_guard lock(databasesMutex);
    const auto found = databasesByName.find(name);
    return found == databasesByName.end() ? nullptr : found->second;
}

/// Calls the system file's method.
template <auto Method, typename... Args> decltype(auto) forward(sqlite3_file* file, Args... args) {
    sqlite3_file* real = of(file).system->get();
    return (real->pMethods->*Method)(real, args...);
}

/// `forward` with the signature of the method it stands for, to fill the methods table.
template <auto Method, typename Result, typename... Args> Result through(sqlite3_file* file, Args... args) {
    return forward<Method>(file, args...);
}

int flushLog(sqlite3_file* file) {
    Gatherer* gatherer = of(file).gatherer;
    return gatherer ? gatherer->flush() : SQLITE_OK;
}

/// Calls the system file's method, as `through` does, once the gathered frames are in the file.
template <auto Method, typename... Args> int flushedThrough(sqlite3_file* file, Args... args) {
    if (const int rc = flushLog(file); rc != SQLITE_OK) {
        return rc;
    }
    return forward<Method>(file, args...);
}

int logClose(sqlite3_file* file) {
    std::unique_ptr<Gatherer> gatherer(of(file).gatherer);
    if (gatherer->database != nullptr) {
        gatherer->database->gatherer = nullptr;
    }
    const int flushed = gatherer->flush();
    const int closed = gatherer->file().close();
    return flushed != SQLITE_OK ? flushed : closed;
}

int logWrite(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
    return of(file).gatherer->write(bytes, amount, offset);
}

// The database's methods are the system's, and before the log's new end becomes visible to
// others (the barrier before SQLite publishes it) or the writer lets the log go, the log's
// frames reach the file: a commit whose last frame was not recognised, or frames left by a
// transaction that rolled back, never wait past their connection's hold of the log.
int databaseClose(sqlite3_file* file) {
    File& database = of(file);
    {
        std::lock_guard lock(databasesMutex);
        std::erase_if(databasesByName, [&](const auto& entry) { return entry.second == &database; });
    }
    if (database.gatherer != nullptr) {
        database.gatherer->database = nullptr;
    }
    const std::unique_ptr<SystemFile> system(database.system);
    return system->close();
}

int databaseShmLock(sqlite3_file* file, int offset, int count, int flags) {
    const bool releasesWriteLock = (flags & SQLITE_SHM_UNLOCK) != 0 && (flags & SQLITE_SHM_EXCLUSIVE) != 0 &&
                                   offset <= writeLock && writeLock < offset + count;
    if (releasesWriteLock) {
        (void)flushLog(file);
    }
    return forward<&sqlite3_io_methods::xShmLock>(file, offset, count, flags);
}

void databaseShmBarrier(sqlite3_file* file) {
    (void)flushLog(file);
    forward<&sqlite3_io_methods::xShmBarrier>(file);
}

constexpr sqlite3_io_methods
methodsWith(int (*close)(sqlite3_file*), int (*read)(sqlite3_file*, void*, int, sqlite3_int64),
            int (*write)(sqlite3_file*, const void*, int, sqlite3_int64),
            int (*truncate)(sqlite3_file*, sqlite3_int64), int (*sync)(sqlite3_file*, int),
            int (*fileSize)(sqlite3_file*, sqlite3_int64*), int (*shmLock)(sqlite3_file*, int, int, int),
            void (*shmBarrier)(sqlite3_file*), int (*fetch)(sqlite3_file*, sqlite3_int64, int, void**)) {
    return sqlite3_io_methods{
        3,
        close,
        read,
        write,
        truncate,
        sync,
        fileSize,
        through<&sqlite3_io_methods::xLock, int, int>,
        through<&sqlite3_io_methods::xUnlock, int, int>,
        through<&sqlite3_io_methods::xCheckReservedLock, int, int*>,
        through<&sqlite3_io_methods::xFileControl, int, int, void*>,
        through<&sqlite3_io_methods::xSectorSize, int>,
        through<&sqlite3_io_methods::xDeviceCharacteristics, int>,
        through<&sqlite3_io_methods::xShmMap, int, int, int, int, void volatile**>,
        shmLock,
        shmBarrier,
        through<&sqlite3_io_methods::xShmUnmap, int, int>,
        fetch,
        through<&sqlite3_io_methods::xUnfetch, int, sqlite3_int64, void*>,
    };
}

// Whatever reads, sizes, truncates or syncs the log sees the gathered frames in it first.
const sqlite3_io_methods logMethods =
    methodsWith(logClose, flushedThrough<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>, logWrite,
                flushedThrough<&sqlite3_io_methods::xTruncate, sqlite3_int64>,
                flushedThrough<&sqlite3_io_methods::xSync, int>,
                flushedThrough<&sqlite3_io_methods::xFileSize, sqlite3_int64*>,
                through<&sqlite3_io_methods::xShmLock, int, int, int, int>,
                through<&sqlite3_io_methods::xShmBarrier, void>,
                flushedThrough<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>);

const sqlite3_io_methods databaseMethods =
    methodsWith(databaseClose, through<&sqlite3_io_methods::xRead, int, void*, int, sqlite3_int64>,
                through<&sqlite3_io_methods::xWrite, int, const void*, int, sqlite3_int64>,
                through<&sqlite3_io_methods::xTruncate, int, sqlite3_int64>,
                through<&sqlite3_io_methods::xSync, int, int>,
                through<&sqlite3_io_methods::xFileSize, int, sqlite3_int64*>, databaseShmLock,
                databaseShmBarrier, through<&sqlite3_io_methods::xFetch, int, sqlite3_int64, int, void**>);

int openLog(sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto gatherer = std::make_unique<Gatherer>();
    if (const int rc = gatherer->file().open(name, flags, outFlags); rc != SQLITE_OK) {
        file->pMethods = nullptr;
        return rc;
    }
    if (File* database = databaseNamed(sqlite3_filename_database(name))) {
        database->gatherer = gatherer.get();
        gatherer->database = database;
    }
    File& log = of(file);
    log.system = &gatherer->file();
    log.gatherer = gatherer.release();
    log.base.pMethods = &logMethods;
    return SQLITE_OK;
}

int openDatabase(sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto system = std::make_unique<SystemFile>();
    if (const int rc = system->open(name, flags, outFlags); rc != SQLITE_OK) {
        file->pMethods = nullptr;
        return rc;
    }
    File& database = of(file);
    database.system = system.release();
    database.gatherer = nullptr;
    database.base.pMethods = &databaseMethods;
    std::lock_guard lock(databasesMutex);
    databasesByName[name] = &database;
    return SQLITE_OK;
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    if ((flags & SQLITE_OPEN_WAL) != 0) {
        return openLog(name, file, flags, outFlags);
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr) {
        return openDatabase(name, file, flags, outFlags);
    }
    return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
}

sqlite3_vfs gatheringVfs;

thread_local bool t_withoutPauses = false;

int pause(sqlite3_vfs*, int microseconds) {
    return t_withoutPauses ? 0 : systemVfs->xSleep(systemVfs, microseconds);
}

} // namespace

WithoutPauses::WithoutPauses() {
    t_withoutPauses = true;
}

WithoutPauses::~WithoutPauses() {
    t_withoutPauses = false;
}

void prepareSqlite() {
    static std::once_flag prepared;
    // Refused once SQLite has started, which then keeps its counts: slower, not wrong.
    std::call_once(prepared, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

const char* gatheredLogVfs() {
    prepareSqlite();
    static std::once_flag registered;
    std::call_once(registered, [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        gatheringVfs = *systemVfs;
        gatheringVfs.zName = "purrvale-gathered-log";
        gatheringVfs.szOsFile = std::max(systemVfs->szOsFile, static_cast<int>(sizeof(File)));
        gatheringVfs.pNext = nullptr;
        gatheringVfs.xOpen = open;
        gatheringVfs.xSleep = pause;
        sqlite3_vfs_register(&gatheringVfs, 0);
    });
    return gatheringVfs.zName;
}

} // namespace server
