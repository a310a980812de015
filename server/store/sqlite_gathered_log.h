#pragma once

namespace server {

/// Name of a SQLite VFS, registered on the first call, that is the system's default one except
/// for WAL logs: the frames a commit writes (a header and a page each, two writes apiece) reach
/// the kernel as one write when the commit's last frame is written. A busy writer's commit
/// writes some hundred frames, and their writes were a fifth of its time.
/// Makes its process-wide settings first (prepareSqlite).
const char* gatheredLogVfs();

/// SQLite's process-wide settings, made once before its first connection: without counts of the
/// memory it holds, which every allocation of every connection would otherwise update under one
/// mutex (the readers of the I/O threads met there for each row). Call before any opening.
void prepareSqlite();

/// While one lives, the pauses of connections of gatheredLogVfs on this thread between their
/// tries at a lock of the log's index (which the busy timeout does not cover: up to seconds in
/// all while another process holds the locks) end at once, so a try that keeps failing fails
/// within microseconds. For a thread that must not wait; not nested.
class WithoutPauses {
public:
    WithoutPauses();
    ~WithoutPauses();
    WithoutPauses(const WithoutPauses&) = delete;
    WithoutPauses& operator=(const WithoutPauses&) = delete;
};

} // namespace server
