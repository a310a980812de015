#pragma once

#include <filesystem>
#include <string>

namespace engine {

/// The data directory as a world service: save owners look it up to name their files
/// (the text of `path` followed directly by "/" and the file name).
struct DataDirectory {
    std::filesystem::path path;
    std::string persistentDataPath() const { return path.string(); }
};

} // namespace engine
