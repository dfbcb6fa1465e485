/*
 * Checks how an application id is derived from text alone, once from the cgroup path of a process
 * and once from the info file of a Flatpak sandbox. Both tests walk a table of inputs and expect
 * an empty string, not an error, where no id can be told.
 */
#include "platform/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarnvel {
namespace {

TEST(ProcessIdentity, ApplicationIdOfTheScopeOrServiceACgroupNames)
{
    struct Case {
        std::string_view cgroup;
        std::string id;
    };
    // The id is what remains of the last path component without app-, a launcher such as gnome-,
    // the instance (-4242 or @a1b2) and the unit suffix. An escape is decoded when its digits are
    // hexadecimal, so my\x2dtool gives my-tool while odd\xzz stays. A .socket unit gives nothing,
    // nor does a path outside the 0:: line.
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope\n",
            "org.gnome.Terminal"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Editor-7.scope\n",
            "org.example.Editor"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.dolphin@a1b2.service\n",
            "org.kde.dolphin"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Daemon.service\n",
            "org.example.Daemon"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-my\\x2dtool-9.scope\n", "my-tool"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-odd\\xzz-9.scope\n", "odd\\xzz"},
        {"12:pids:/user.slice\n"
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.example.Viewer-31.scope\n",
            "org.example.Viewer"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app.slice\n", ""},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Socket-3.socket\n", ""},
        {"0::/system.slice/app-broken.scope\n", ""},
        {"12:pids:/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Editor-7.scope\n", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgroupApplicationId(c.cgroup), c.id) << c.cgroup;
}

TEST(ProcessIdentity, ApplicationIdOfAFlatpakSandbox)
{
    struct Case {
        std::string_view info;
        std::string id;
    };
    // A name counts only inside the [Application] section, whether other sections stand before or
    // after it.
    const Case cases[] = {
        {"[Application]\nname=org.example.Viewer\nruntime=runtime/org.example.Platform/x86_64/23.08\n",
            "org.example.Viewer"},
        {"[Instance]\nname=wrong\ninstance-id=1\n[Application]\nname=org.example.Sandboxed\n",
            "org.example.Sandboxed"},
        {"[Runtime]\nname=org.example.Platform\n", ""},
        {"[Application]\nruntime=runtime/org.example.Platform\n[Instance]\nname=wrong\n", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flatpakApplicationId(c.info), c.id) << c.info;
}

} // namespace
} // namespace quarnvel
