#pragma once

#include "base/line_writer.h"
#include "base/result.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace server {

/// What the access log says of one answered request. Nothing in it comes from the client but
/// the method: the path is a known route or "-", and there is no address, account or name.
struct AccessRecord {
    std::string_view method; ///< "-" when the request line did not parse
    std::string_view path;
    unsigned status = 0;
    std::size_t bytes = 0;   ///< reply body
    double milliseconds = 0; ///< from the complete header to the reply written
    bool sent = true;        ///< false when the connection failed while the reply was written
};

/// The structured access log: one JSON object a line. A request's thread only queues its line;
/// one background writer appends the lines to the file in batches, whole, and writes what is
/// queued when the log is destroyed (the server's drain). Lines a full queue drops are counted
/// in a warning of the service log. Safe to call from any thread.
class AccessLog {
public:
    /// Appends to `file` (created if missing); "" writes the lines into the service log instead.
    static base::Result<std::unique_ptr<AccessLog>> open(const std::string& file);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void write(const AccessRecord& record);

    /// The JSON line of `record`, without the line break.
    static std::string line(const AccessRecord& record);

private:
    AccessLog(int fd, const std::string& file);
    const int m_fd;                             ///< -1: the service log
    std::unique_ptr<base::LineWriter> m_writer; ///< for the file; stopped before m_fd closes
};

} // namespace server
