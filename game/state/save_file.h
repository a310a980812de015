#pragma once

#include "base/files.h"
#include "base/result.h"
#include "engine/codec/nrbf.h"

#include <string>
#include <string_view>
#include <variant>

// What the two save files have in common: the library their classes are declared in, reading a
// decoded record's members, reading a file into a record, and keeping a file that does not decode
// for a person to look at.
namespace game {

/// The library that declares the save records' classes, as both save files name it.
inline constexpr const char* saveLibraryName =
    "PurrvaleGame, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

/// The member `name` of a decoded record when it holds a T; nullptr when absent or of another type.
template <typename T> const T* memberAs(const engine::nrbf::ClassObject& object, std::string_view name) {
    const engine::nrbf::MemberValue* value = object.find(name);
    return value == nullptr ? nullptr : std::get_if<T>(value);
}

/// The record that `decode` makes of the file at `path`; a file that cannot be read gives its error.
template <typename Decode> auto readSaveFile(const std::string& path, Decode decode) {
    auto bytes = base::readWholeFile(path);
    using Record = decltype(decode(*bytes));
    return bytes ? decode(*bytes) : Record(bytes.error());
}

/// Sets an unreadable save file aside and logs one line: "<owner>: <path> is unreadable (<why>);
/// kept as <aside>; <instead>".
void setUnreadableFileAside(std::string_view owner, const std::string& path, const base::Error& why,
                            std::string_view instead);

} // namespace game
