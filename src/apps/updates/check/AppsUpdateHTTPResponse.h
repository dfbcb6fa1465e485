#pragma once

#include "apps/updates/check/AppsUpdateURL.h"

#include <string>

namespace quarnvel {

// What one HTTPS GET returned.
struct AppsUpdateHTTPResponse {
    std::string data; // the body, at most the caller's cap
    int status = 0;
    AppsUpdateURL url; // the final address after redirects
};

} // namespace quarnvel
