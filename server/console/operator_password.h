#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace server {

/// Operators' passwords as the store keeps them: Argon2id encoded strings ("$argon2id$v=19$…")
/// with a random salt of their own; never the password itself.
base::Result<std::string> hashOperatorPassword(std::string_view password);

/// Whether `password` is the one `encodedHash` was made from; false for a malformed hash.
bool operatorPasswordMatches(std::string_view encodedHash, std::string_view password);

} // namespace server
