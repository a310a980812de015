#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace base {

namespace detail {

/// std::from_chars of a floating-point number through the C library's strto*, for a standard
/// library that lacks that form (the browser build's); always built, so that tests hold it to the
/// standard's form on the desktop.
template <typename T> std::from_chars_result floatFromChars(const char* first, const char* last, T& value) {
    static_assert(std::is_floating_point_v<T>);
    // from_chars takes no space or '+' first, and no hexadecimal form: a "0x" number ends at its 0.
    std::string text(first, last);
    const std::size_t zero = text.starts_with('-') ? 1 : 0;
    if (text.size() > zero + 1 && text[zero] == '0' && (text[zero + 1] == 'x' || text[zero + 1] == 'X')) {
        text.resize(zero + 1);
    }
    if (text.empty() || text.front() == '+' || std::isspace(static_cast<unsigned char>(text.front()))) {
        return {first, std::errc::invalid_argument};
    }
    char* end = nullptr;
    errno = 0;
    T read;
    if constexpr (std::is_same_v<T, float>) {
        read = std::strtof(text.c_str(), &end);
    } else if constexpr (std::is_same_v<T, double>) {
        read = std::strtod(text.c_str(), &end);
    } else {
        read = std::strtold(text.c_str(), &end);
    }
    if (end == text.c_str()) {
        return {first, std::errc::invalid_argument};
    }
    const char* stop = first + (end - text.c_str());
    // strto* also flag a subnormal result, which from_chars gives; only one that overflowed or
    // went to zero is out of range.
    if (errno == ERANGE && (read == 0 || std::isinf(read))) {
        return {stop, std::errc::result_out_of_range};
    }
    value = read;
    return {stop, std::errc()};
}

} // namespace detail

/// std::from_chars, also for floating-point numbers where the standard library lacks that form
/// (the browser build's): the same text is read, and the same result given.
template <typename T> std::from_chars_result fromChars(const char* first, const char* last, T& value) {
#ifndef __cpp_lib_to_chars
    if constexpr (std::is_floating_point_v<T>) {
        return detail::floatFromChars(first, last, value);
    } else
#endif
    {
        return std::from_chars(first, last, value);
    }
}

} // namespace base
