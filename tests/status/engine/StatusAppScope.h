#pragma once

#include <string>

namespace quarnvel::test {

// The control group systemd gives a desktop application started from the session.
inline const std::string appScope
    = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Maps-41.scope";

} // namespace quarnvel::test
