/*
 * Checks how a command line is written into an autostart entry and read back, and how a login item
 * turns that entry into an on or off status. DesktopEntryExec's quote and parse must undo each
 * other, because an entry counts as on when its Exec value stands for the item's own program. The
 * login item test depends on its order, as its steps share one temporary folder: register, inspect
 * the file, remove it, then write entries by hand and ask for the status again.
 */
#include "platform/DesktopEntryExec.h"
#include "platform/LoginItem.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

TEST(DesktopEntryExec, ArgumentsRoundTripAndNeverBecomeFieldCodes)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string exec;
    };
    // Two layers of escaping add up. Inside quotes a quote mark, dollar or backtick gets a
    // backslash, and the entry file's own string escape then doubles that backslash, so $HOME is
    // stored as \\$HOME. A literal backslash goes from one to two to four. A newline needs just
    // the second layer and becomes \n, while a percent sign doubles without needing quotes.
    const Case cases[] = {
        {{"/usr/bin/quarnvel"}, "/usr/bin/quarnvel"},
        {{"/opt/My Apps/quarnvel"}, "\"/opt/My Apps/quarnvel\""},
        {{"/opt/a\"b/q"}, "\"/opt/a\\\\\"b/q\""},
        {{"/opt/100%/q"}, "/opt/100%%/q"},
        {{"/opt/%u"}, "/opt/%%u"},
        {{"/opt/$HOME/q"}, "\"/opt/\\\\$HOME/q\""},
        {{"/opt/back\\slash"}, "\"/opt/back\\\\\\\\slash\""},
        {{"/opt/x", "--quarnvel-moved"}, "/opt/x --quarnvel-moved"},
        {{"/opt/new\nline"}, "\"/opt/new\\nline\""},
        {{"/opt/`tick`;rm"}, "\"/opt/\\\\`tick\\\\`;rm\""},
    };
    for (const Case &c : cases) {
        const std::string exec = DesktopEntryExec::quote(c.arguments);
        EXPECT_EQ(exec, c.exec);
        // parse returns an optional, so a refused line compares unequal here instead of passing
        // for an empty list.
        EXPECT_EQ(DesktopEntryExec::parse(exec), c.arguments) << exec;
    }
    // A launcher substitutes a bare field code; it is dropped, never read as part of a path.
    EXPECT_EQ(DesktopEntryExec::parse("/usr/bin/q %u"), std::vector<std::string> {"/usr/bin/q"});
    // An unclosed quote, a backslash or percent sign with nothing after it, and an unknown code
    // inside quotes each make the whole line unreadable; no partial command comes back.
    for (const char *broken : {"\"/usr/bin/q", "/usr/bin/q\\", "/usr/bin/q %", "\"/a%b\""})
        EXPECT_FALSE(DesktopEntryExec::parse(broken).has_value()) << broken;
}

TEST(LoginItem, EntryRoundTripStatusAndRemoval)
{
    test::TemporaryFolder folder;
    const std::string program = "/opt/My \"Tools\"/100% quarnvel";
    // Nothing has made config/autostart yet, so registering has to create both levels.
    const LoginItem item(folder / "config/autostart", program);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    struct stat info {};
    ASSERT_EQ(::stat(item.entryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // The Exec line starts exactly this program, spaces, quotes and percent signs included.
    const std::string text = folder.readFile("config/autostart/quarnvel.desktop");
    // The leading newline keeps a key that merely ends in Exec=, such as TryExec=, from matching;
    // 6 is the length of the searched text.
    const auto start = text.find("\nExec=") + 6;
    const std::string exec = text.substr(start, text.find('\n', start) - start);
    EXPECT_EQ(DesktopEntryExec::parse(exec), std::vector<std::string> {program});
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));

    // Registering again replaces the entry; removing it twice is fine.
    ASSERT_TRUE(item.registerItem());
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem());

    // Only an entry that starts this program and is switched on counts as on.
    const std::string execLine = "Exec=" + DesktopEntryExec::quote({program}) + "\n";
    struct Case {
        const char *name;
        std::string text;
        LoginItem::Status status;
    };
    // The longer name is quoted correctly and begins with the program's path, so a prefix match
    // would wrongly count it as on. The malformed value holds three quote marks, which leaves the
    // last one open.
    const Case cases[] = {
        {"ours", "[Desktop Entry]\nType=Application\n" + execLine, LoginItem::Status::enabled},
        {"switched off by Hidden", "[Desktop Entry]\n" + execLine + "Hidden=true\n", LoginItem::Status::notRegistered},
        {"switched off by the desktop", "[Desktop Entry]\n" + execLine + "X-GNOME-Autostart-enabled=false\n",
            LoginItem::Status::notRegistered},
        {"switched on by the desktop", "[Desktop Entry]\n" + execLine + "X-GNOME-Autostart-enabled=true\n",
            LoginItem::Status::enabled},
        {"an old copy's program", "[Desktop Entry]\nExec=/opt/old/quarnvel\n", LoginItem::Status::notRegistered},
        {"this program with a longer name",
            "[Desktop Entry]\nExec=" + DesktopEntryExec::quote({program + "-old"}) + "\n",
            LoginItem::Status::notRegistered},
        {"no Exec line", "[Desktop Entry]\nType=Application\n", LoginItem::Status::notRegistered},
        {"Exec only in an action group", "[Desktop Entry]\nType=Application\n[Desktop Action new]\n" + execLine,
            LoginItem::Status::notRegistered},
        {"a malformed Exec line", "[Desktop Entry]\nExec=\"" + program + "\n", LoginItem::Status::notRegistered},
    };
    for (const Case &c : cases) {
        folder.writeFile("config/autostart/quarnvel.desktop", c.text);
        EXPECT_EQ(item.status(), c.status) << c.name;
    }

    // Something in the folder's place: the failure comes back to the caller.
    test::TemporaryFolder blocked;
    blocked.writeFile("autostart", "");
    const LoginItem nowhere(blocked / "autostart", program);
    EXPECT_FALSE(nowhere.registerItem());
    EXPECT_EQ(nowhere.status(), LoginItem::Status::notRegistered);

    // An unset folder writes nothing anywhere, least of all at the top of the file system.
    const LoginItem unset({}, program);
    EXPECT_FALSE(unset.registerItem());
    // Removing an absent entry succeeded above, but without a folder there is no place to look, so
    // removal reports failure.
    EXPECT_FALSE(unset.unregisterItem());
    EXPECT_EQ(unset.status(), LoginItem::Status::notRegistered);
}

} // namespace
} // namespace quarnvel
