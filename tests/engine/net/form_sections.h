/*
 * Takes a received multipart form apart again, so that a test can compare the fields that arrived
 * with those it sent. It walks from one boundary line to the next and records test failures itself
 * when the framing is broken.
 */
#pragma once

#include "tests/engine/net/loopback_http_server.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace engine::test {

/// Splits a multipart/form-data body into (name, value) pairs in order; RFC 7578 framing.
inline std::vector<std::pair<std::string, std::string>> formSections(const ReceivedRequest& request) {
    const std::string marker = "boundary=";
    const auto at = request.contentType.find(marker);
    EXPECT_EQ(request.contentType.rfind("multipart/form-data;", 0), 0u) << request.contentType;
    if (at == std::string::npos) {
        return {};
    }
    // In the body each boundary is written with two extra dashes in front.
    const std::string delimiter = "--" + request.contentType.substr(at + marker.size());
    const std::string& body = request.body;
    std::vector<std::pair<std::string, std::string>> sections;
    std::size_t position = body.find(delimiter);
    // Two dashes right after the delimiter mark the end of the form.
    while (position != std::string::npos && body.compare(position + delimiter.size(), 2, "--") != 0) {
        const std::size_t headersStart = position + delimiter.size() + 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", headersStart);
        // The line break belongs to the delimiter, so it is searched for too and stays out of the
        // value.
        const std::size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) {
            ADD_FAILURE() << "truncated multipart body";
            break;
        }
        const std::string headers = body.substr(headersStart, headersEnd - headersStart);
        const std::string nameMarker = "Content-Disposition: form-data; name=\"";
        const auto nameAt = headers.find(nameMarker);
        EXPECT_NE(nameAt, std::string::npos) << headers;
        const auto nameStart = nameAt + nameMarker.size();
        sections.emplace_back(headers.substr(nameStart, headers.find('"', nameStart) - nameStart),
                              body.substr(headersEnd + 4, next - headersEnd - 4));
        // Skips that line break, so position is on a delimiter again.
        position = next + 2;
    }
    return sections;
}

} // namespace engine::test
