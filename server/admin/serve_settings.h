#pragma once

#include "base/result.h"
#include "server/http/game_server.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

/// One setting of `serve`: `--KEY VALUE` on the command line, `"KEY": VALUE` in the settings
/// file; the command line wins.
struct ServeSetting {
    std::string_view key;
    std::string_view typeName; ///< what VALUE is, for --help
    std::string help;          ///< with the default
    /// Puts `value` into `config`; the problem, naming `--KEY`, when it does not read.
    std::optional<std::string> (*apply)(std::string_view value, ServerConfig& config);
    /// Given any number of times (a list of texts in the settings file); applied once per value.
    bool repeatable = false;
};

/// Every serve setting, in --help order.
const std::vector<ServeSetting>& serveSettings();

/// Setting values by key, as given: one each, or any number for a repeatable setting.
using ServeSettingValues = std::map<std::string, std::vector<std::string>, std::less<>>;

/// A settings file: one JSON object whose members are setting keys with text or whole-number
/// values (lists of texts for repeatable settings). An unknown key or another type is an error
/// naming it.
base::Result<ServeSettingValues> readServeSettingsFile(const std::filesystem::path& file);

/// `values` applied over `config` in the table's order; the first problem, if any (also an
/// --oidc-issuer without its --oidc-audience, or the other way round).
std::optional<std::string> applyServeSettings(const ServeSettingValues& values, ServerConfig& config);

} // namespace server
