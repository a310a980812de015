/*
 * Rewrites text so that a terminal shows its control characters instead of obeying them. The input
 * is walked one UTF-8 sequence at a time: the lead byte gives the length, the sequence is
 * validated and decoded, and the code point decides between copying and escaping. Bytes that form
 * no valid sequence are escaped singly.
 */
#include "server/admin/terminal_text.h"

#include "base/utf8.h"

#include <cstdio>

namespace server {

namespace {

std::string hexEscape(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

/// Length of the UTF-8 sequence that starts with `lead`, or 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF, so
    // neither counts as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Expects a validated sequence of one to four bytes. E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E.
unsigned codePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    switch (sequence.size()) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
        return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
        return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    }
}

/// Characters that change how a terminal shows what follows: C1 controls and the bidirectional
/// embeddings, overrides and isolates.
bool invisibleControl(unsigned point) {
    return (point >= 0x80 && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

std::string escapedAscii(unsigned char byte) {
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    // Doubled, so that a typed backslash and "n" cannot be mistaken for an escaped line break.
    case '\\':
        return "\\\\";
    default:
        return byte < 0x20 || byte == 0x7F ? hexEscape("\\x%02x", byte)
                                           : std::string(1, static_cast<char>(byte));
    }
}

} // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const auto length = sequenceLength(lead);
        if (length == 1) {
            shown += escapedAscii(lead);
            ++at;
            continue;
        }
        const auto sequence = text.substr(at, length);
        // The lead byte says nothing about the bytes after it, and substr shortens a sequence cut
        // off by the end of the text, so both are checked before decoding.
        if (length == 0 || sequence.size() < length || !base::isValidUtf8(sequence)) {
            shown += hexEscape("\\x%02x", lead);
            // Skips only the bad lead, so the bytes after it are still shown: E2 followed by "A"
            // becomes "\xe2A".
            ++at;
            continue;
        }
        const auto point = codePoint(sequence);
        shown += invisibleControl(point) ? hexEscape("\\u%04x", point) : std::string(sequence);
        at += length;
    }
    return shown;
}

} // namespace server
