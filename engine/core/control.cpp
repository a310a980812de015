/*
 * Logs which type lacks which operation, then aborts, so a control bound to a name that does not
 * exist stops the program.
 */
#include "engine/core/control.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace engine::detail {

void refuseUnknownOperation(const std::type_info& type, std::string_view name) {
    int status = 0;
    // The demangler returns a malloc'd buffer, so it is released with free, not delete.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    base::Log::write("control: " + std::string(status == 0 ? readable.get() : type.name()) +
                         " has no operation '" + std::string(name) + "' to bind",
                     base::Severity::error);
    std::abort();
}

} // namespace engine::detail
