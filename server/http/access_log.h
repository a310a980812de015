#pragma once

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

/// The structured access log: one JSON object a line, written whole with one system call, so
/// lines from many threads never interleave. Safe to call from any thread.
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
    explicit AccessLog(int fd) : m_fd(fd) {}
    int m_fd; ///< -1: the service log
};

} // namespace server
