#pragma once

#include "base/result.h"
#include "server/http/form.h"

#include <string>
#include <string_view>

namespace server {

/// The boundary parameter of a "multipart/form-data" Content-Type value, or an error when the
/// type is another one or the boundary is missing or longer than 70 characters.
base::Result<std::string> multipartBoundary(std::string_view contentType);

/// Parses a multipart/form-data body (RFC 7578 over RFC 2046) delimited by `boundary`. Every
/// part needs a Content-Disposition of form-data with a name; file parts are taken as fields
/// whose value is the file's bytes. Preamble, epilogue and part Content-Type are ignored.
/// Hostile input gives an error, never unbounded work: at most `maxFormFields` parts.
base::Result<Form> parseMultipart(std::string_view boundary, std::string_view body);

} // namespace server
