#pragma once

namespace server {

/// Name of a SQLite VFS, registered on the first call, that is the system's default one except
/// for WAL logs: the frames a commit writes (a header and a page each, two writes apiece) reach
/// the kernel as one write when the commit's last frame is written. A busy writer's commit
/// writes some hundred frames, and their writes were a fifth of its time.
const char* gatheredLogVfs();

} // namespace server
