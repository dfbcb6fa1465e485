#pragma once

#include "platform/PathNames.h"

#include <string_view>

namespace quarnvel {

// A name whose extension is exactly "app".
[[nodiscard]] inline bool hasAppExtension(std::string_view name)
{
    return pathExtension(name) == "app";
}

// Under "/System/", "/Library/Apple/System/", "/Library/Apple/Applications/" or "/private/preboot/Cryptexes/".
[[nodiscard]] bool isProtectedApplicationLocation(std::string_view path);

} // namespace quarnvel
