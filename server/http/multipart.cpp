/*
 * Parses multipart/form-data: the boundary from the Content-Type value, then the body into a Form.
 * parseMultipart() moves a view, `rest`, forward through the body from delimiter to delimiter; for
 * each part it reads the header block, gets the field name through partFieldName() and
 * dispositionName(), and copies the content up to the next delimiter. ParameterReader serves both
 * the Content-Type and the part headers. Bad syntax ends the parse with an error, so a caller gets
 * a complete form or none.
 */
#include "server/http/multipart.h"

#include "server/http/header_text.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace server {

namespace {

// The limit RFC 2046 sets. The error texts below spell the number out, so they have to change with
// it.
constexpr std::size_t maxBoundaryLength = 70;
constexpr std::size_t maxPartHeaderBytes = 8 * 1024;
constexpr std::string_view crlf = "\r\n";

// Accepts visible ASCII except separators. The cast matters where char is signed: bytes from 128
// up would otherwise be negative.
bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

/// Reads header parameters `; name=value` where value is a token or a quoted string.
class ParameterReader {
public:
    // Keeps a view, so the text must outlive the reader.
    explicit ParameterReader(std::string_view text) : m_text(text) {}

    struct Parameter {
        std::string name;
        std::string value;
    };

    /// The next parameter; nullopt at the end; an error on bad syntax.
    base::Result<std::optional<Parameter>> next() {
        // Trailing blanks end the list normally, but a trailing ";" is an error, because a name
        // must follow it.
        skipSpace();
        if (m_at == m_text.size()) {
            return std::optional<Parameter>();
        }
        if (m_text[m_at] != ';') {
            return base::Error{"expected ';' between header parameters"};
        }
        ++m_at;
        skipSpace();
        Parameter parameter;
        while (m_at < m_text.size() && isTokenChar(m_text[m_at])) {
            // Names are lowered so that callers can compare them with lower-case literals; values
            // keep their case.
            parameter.name += static_cast<char>(std::tolower(static_cast<unsigned char>(m_text[m_at++])));
        }
        skipSpace();
        if (parameter.name.empty() || m_at == m_text.size() || m_text[m_at] != '=') {
            return base::Error{"header parameter without a name or value"};
        }
        ++m_at;
        skipSpace();
        // A value missing at the end of the text goes to token(), which reports it as empty.
        parameter.value = TRY(m_at < m_text.size() && m_text[m_at] == '"' ? quoted() : token());
        return std::optional<Parameter>(std::move(parameter));
    }

private:
    void skipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) {
            ++m_at;
        }
    }

    // Stops at the first character a token cannot hold and leaves it for the following next()
    // call, which accepts blanks, ";" or the end there.
    base::Result<std::string> token() {
        std::string value;
        while (m_at < m_text.size() && isTokenChar(m_text[m_at])) {
            value += m_text[m_at++];
        }
        if (value.empty()) {
            return base::Error{"empty header parameter value"};
        }
        return value;
    }

    // Expects `m_at` on the opening quote and leaves it just past the closing one.
    base::Result<std::string> quoted() {
        std::string value;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return value;
            }
            // A backslash makes the next character literal, so a\"b between quotes yields a"b.
            // With nothing after the backslash the string is unterminated.
            if (c == '\\') {
                if (++m_at == m_text.size()) {
                    break;
                }
            }
            value += m_text[m_at];
        }
        return base::Error{"unterminated quoted header parameter"};
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

/// The media type before the parameters, and the parameters after it.
std::pair<std::string_view, std::string_view> splitMediaType(std::string_view value) {
    // The second half keeps its semicolon, since next() expects one before each parameter:
    // `form-data; name="a"` splits into `form-data` and `; name="a"`. Both are views into `value`.
    const auto semicolon = value.find(';');
    return {mediaType(value),
            semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon)};
}

/// The `name` parameter of a part's Content-Disposition header value.
base::Result<std::string> dispositionName(std::string_view value) {
    const auto [type, parameters] = splitMediaType(value);
    if (!equalsIgnoringCase(type, "form-data")) {
        return base::Error{"part disposition is not form-data"};
    }
    ParameterReader reader(parameters);
    std::optional<std::string> name;
    // Reads on after the name is found, so a second name or bad syntax later in the header still
    // fails the part.
    while (auto parameter = TRY(reader.next())) {
        if (parameter->name == "name") {
            if (name) {
                return base::Error{"part has two names"};
            }
            name = std::move(parameter->value);
        }
    }
    if (!name || name->empty()) {
        return base::Error{"part has no field name"};
    }
    // `*name` is not a plain local variable, so without the move the string would be copied.
    return std::move(*name);
}

/// The field name from a part's header block (lines separated by CRLF, no final CRLF).
base::Result<std::string> partFieldName(std::string_view headers) {
    std::optional<std::string> name;
    while (!headers.empty()) {
        // The last line has no CRLF, so find() gives npos and the minimum turns it into the end of
        // the block. The second minimum keeps the prefix from running past that end: for a last
        // line of 4 bytes, 6 becomes 4.
        const auto end = std::min(headers.find(crlf), headers.size());
        const auto line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + crlf.size(), headers.size()));
        const auto colon = line.find(':');
        // A leading blank would mark a folded continuation of the previous line; such headers are
        // refused, not joined.
        if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') {
            return base::Error{"malformed part header line"};
        }
        // Other headers are skipped, though their lines have passed the syntax check above.
        if (!equalsIgnoringCase(line.substr(0, colon), "content-disposition")) {
            continue;
        }
        if (name) {
            return base::Error{"part has two Content-Disposition headers"};
        }
        name = TRY(dispositionName(line.substr(colon + 1)));
    }
    if (!name) {
        return base::Error{"part has no Content-Disposition header"};
    }
    return std::move(*name);
}

/// After a delimiter: "--" closes the body; otherwise optional padding and CRLF start a part.
/// Returns whether the body is closed, and advances `rest` past what was read.
base::Result<bool> afterDelimiter(std::string_view& rest) {
    // `rest` is not advanced here: the caller stops at once, which is how the epilogue gets
    // ignored.
    if (rest.starts_with("--")) {
        return true;
    }
    const auto padding = rest.find_first_not_of(" \t");
    // Also catches a line that merely begins with the delimiter: with boundary "ab", "--abc"
    // leaves "c" here and fails.
    if (padding == std::string_view::npos || !rest.substr(padding).starts_with(crlf)) {
        return base::Error{"boundary line not followed by a line break"};
    }
    rest.remove_prefix(padding + crlf.size());
    return false;
}

} // namespace

// The first boundary parameter decides, and those after it are not read. The request policy also
// uses the error result to tell that a body is not multipart.
base::Result<std::string> multipartBoundary(std::string_view contentType) {
    const auto [type, parameters] = splitMediaType(contentType);
    if (!equalsIgnoringCase(type, "multipart/form-data")) {
        return base::Error{"not multipart/form-data"};
    }
    ParameterReader reader(parameters);
    for (;;) {
        const auto parameter = TRY(reader.next());
        if (!parameter) {
            return base::Error{"multipart/form-data without a boundary"};
        }
        if (parameter->name != "boundary") {
            continue;
        }
        const auto& boundary = parameter->value;
        // A quoted value may contain CR or LF, which could not be part of a single delimiter line.
        if (boundary.empty() || boundary.size() > maxBoundaryLength ||
            boundary.find_first_of("\r\n") != std::string::npos) {
            return base::Error{"multipart boundary must be 1 to 70 characters"};
        }
        return boundary;
    }
}

base::Result<Form> parseMultipart(std::string_view boundary, std::string_view body) {
    if (boundary.empty() || boundary.size() > maxBoundaryLength) {
        return base::Error{"multipart boundary must be 1 to 70 characters"};
    }
    // For boundary "ab" these are "--ab" and CRLF "--ab". The line break before a delimiter
    // belongs to the delimiter, so it is cut from the preceding content.
    const std::string delimiter = "--" + std::string(boundary);
    const std::string partEnd = std::string(crlf) + delimiter;

    // The first delimiter starts the body or follows the preamble's last line break.
    std::string_view rest;
    if (body.starts_with(delimiter)) {
        rest = body.substr(delimiter.size());
    } else {
        const auto first = body.find(partEnd);
        if (first == std::string_view::npos) {
            return base::Error{"multipart body has no boundary line"};
        }
        rest = body.substr(first + partEnd.size());
    }

    Form form;
    for (;;) {
        // At the top of each round `rest` begins right after a delimiter. A body that closes at
        // once gives an empty form.
        if (TRY(afterDelimiter(rest))) {
            return form;
        }
        // Checked after the closing test, so a form of exactly `maxFormFields` parts is still
        // accepted.
        if (form.fields().size() == maxFormFields) {
            return base::Error{"multipart body has too many parts"};
        }
        // A line break right here means the part has no headers; searching on would take a blank
        // line inside the content for their end. The empty block is then refused by
        // partFieldName().
        const auto headerEnd = rest.starts_with(crlf) ? 0 : rest.find("\r\n\r\n");
        if (headerEnd == std::string_view::npos || headerEnd > maxPartHeaderBytes) {
            return base::Error{"multipart part headers are unterminated or too long"};
        }
        auto name = TRY(partFieldName(rest.substr(0, headerEnd)));
        rest.remove_prefix(headerEnd == 0 ? crlf.size() : headerEnd + 2 * crlf.size());
        // An empty value works too: the delimiter's line break then follows the blank line
        // directly and is found at 0.
        const auto contentEnd = rest.find(partEnd);
        if (contentEnd == std::string_view::npos) {
            return base::Error{"multipart part is not closed by a boundary line"};
        }
        if (!form.add(std::move(name), std::string(rest.substr(0, contentEnd)))) {
            return base::Error{"multipart body repeats a field name"};
        }
        // Restores the loop's starting state. For content "v" and boundary "ab", 1 + 6 bytes are
        // dropped, leaving "--" or the line break before the next part.
        rest.remove_prefix(contentEnd + partEnd.size());
    }
}

} // namespace server
