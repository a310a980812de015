#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace base {

/// std::from_chars, also for floating-point numbers where the standard library lacks that form
/// (the browser build's): the same text is read, and the same result given.
template <typename T> std::from_chars_result fromChars(const char* first, const char* last, T& value) {
#ifndef __cpp_lib_to_chars
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars takes no space or '+' first, and no hexadecimal form: its number ends there.
        std::string text(first, last);
        text = text.substr(0, text.find_first_of("xX", 1));
        if (text.empty() || text.front() == '+' || std::isspace(static_cast<unsigned char>(text.front()))) {
            return {first, std::errc::invalid_argument};
        }
        char* end = nullptr;
        errno = 0;
        const long double read = std::strtold(text.c_str(), &end);
        if (end == text.c_str()) {
            return {first, std::errc::invalid_argument};
        }
        const char* stop = first + (end - text.c_str());
        if (errno == ERANGE) {
            return {stop, std::errc::result_out_of_range};
        }
        value = static_cast<T>(read);
        return {stop, std::errc()};
    } else
#endif
    {
        return std::from_chars(first, last, value);
    }
}

} // namespace base
