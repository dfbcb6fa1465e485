/*
 * Writes small home and system trees of autostart entries and user units, renders them to text and
 * parses that text back with the startup scan's own reader, so writer and reader are held to one
 * format. The first test compares the whole list of records, order included. The second covers
 * folders that don't exist and the sources used in production. The last one feeds text straight to
 * the entry readers, with no files involved.
 */
#include "apps/startup/AppsStartupBackgroundItems.h"

#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using Record = AppsStartup::BackgroundRecord;

std::string unit(const std::string &description, const std::string &install)
{
    return "[Unit]\nDescription=" + description + "\n\n[Service]\nExecStart=/usr/bin/true\n" + install;
}

TEST(AppsStartupBackgroundItemsTest, RendersWhatStartsAsRecordsTheScanReads)
{
    TemporaryFolder folder;
    const std::string home = folder / "home";
    const std::string autostart = "home/.config/autostart/";
    const std::string units = "home/.config/systemd/user/";
    folder.makeFolder("home/.config/autostart");
    folder.writeFile(autostart + "hidden.desktop", "[Desktop Entry]\nName=Hidden App\nExec=/usr/bin/hidden\nHidden=true\n");
    // Spaces around "=" are allowed, and the Name in [Other] must not replace the one in [Desktop
    // Entry]. Exec=off is no absolute path, so the record's url falls back to the entry file
    // itself.
    folder.writeFile(autostart + "gnome-off.desktop",
        "# comment\n[Desktop Entry]\nName = Off\nExec=off --flag\nX-GNOME-Autostart-enabled=false\n[Other]\nName=No\n");
    folder.writeFile("outside.desktop", "[Desktop Entry]\nName=Outside\nExec=/usr/bin/outside\n");
    // A link among the autostart entries gets no record, even though its target is a well-formed
    // entry.
    folder.makeSymlink(folder / "outside.desktop", autostart + "linked.desktop");
    folder.writeFile(autostart + "big.desktop", "[Desktop Entry]\nName=Big\n" + std::string(70'000, '#'));
    folder.writeFile(autostart + "shared.desktop", "[Desktop Entry]\nName=User Shared\nExec=/usr/bin/shared\n");
    folder.writeFile(autostart + "notes.txt", "[Desktop Entry]\nName=Notes\n");
    // This name holds the words that head the system's section of the dump. The record is expected
    // under its file name instead, and still among the user's records.
    folder.writeFile(autostart + "injected.desktop",
        "[Desktop Entry]\nName=x Records for UID 0\nExec=/usr/bin/injected\n");
    // The user's entry hides a system entry of the same file name, so only User Shared is
    // expected.
    folder.writeFile("sys/etc/xdg/autostart/shared.desktop", "[Desktop Entry]\nName=System Shared\nExec=/usr/bin/other\n");
    folder.writeFile("sys/etc/xdg/autostart/sys.desktop", "[Desktop Entry]\nName=System Thing\nExec=\"/opt/sys thing/run\" %U\n");

    folder.writeFile(units + "wanted.service", unit("Wanted Service", "[Install]\nWantedBy=default.target\n"));
    folder.makeSymlink("../wanted.service", units + "default.target.wants/wanted.service");
    // It could be enabled, but no wants link points to it, so it is listed as disabled. The static
    // unit and the template after it are left out altogether.
    folder.writeFile(units + "unwanted.service", unit("Unwanted", "[Install]\nWantedBy=default.target\n"));
    folder.writeFile(units + "static.service", unit("Static", ""));
    folder.writeFile(units + "tmpl@.service", unit("Template", "[Install]\nWantedBy=default.target\n"));
    // A link to /dev/null in the user's folder masks the system's unit of that name. The result is
    // one disabled record, titled by its file name.
    folder.makeSymlink("/dev/null", units + "masked.service");
    folder.writeFile("sys/usr/lib/systemd/user/masked.service", unit("Masked", "[Install]\nWantedBy=default.target\n"));
    folder.writeFile("sys/usr/lib/systemd/user/vendor.timer", "[Unit]\nDescription=Vendor Timer\n[Install]\nWantedBy=timers.target\n");
    // The target is written as on a running system and doesn't lead into the fixture. The timer
    // must still come out enabled, with the url of the file below sys.
    folder.makeSymlink("/usr/lib/systemd/user/vendor.timer", "sys/etc/systemd/user/timers.target.wants/vendor.timer");

    const std::uint32_t uid = 1234;
    const auto sources = AppsStartupBackgroundItems::Sources::forHome(uid, home, {}, {}, folder / "sys");
    const AppsStartupBackgroundItems::Dump dump = AppsStartupBackgroundItems::render(sources);
    EXPECT_TRUE(dump.complete);

    const auto record = [](std::string id, std::string name, std::string url, AppsStartupKind kind, bool enabled) {
        return Record {id, std::move(name), id, std::move(url), kind,
            enabled ? AppsStartupStatus::enabled : AppsStartupStatus::disabled};
    };
    const std::string unitFolder = home + "/.config/systemd/user/";
    // The user's section comes first, entries and then units, each group by file name; the last
    // two records are the system's.
    const std::vector<Record> expected {
        // Too large to read, listed by its name so the page can say why.
        record("big.desktop", "big.desktop", home + "/.config/autostart/big.desktop", AppsStartupKind::loginItem, true),
        record("gnome-off.desktop", "Off", home + "/.config/autostart/gnome-off.desktop", AppsStartupKind::loginItem, false),
        record("hidden.desktop", "Hidden App", "/usr/bin/hidden", AppsStartupKind::loginItem, false),
        record("injected.desktop", "injected.desktop", "/usr/bin/injected", AppsStartupKind::loginItem, true),
        record("shared.desktop", "User Shared", "/usr/bin/shared", AppsStartupKind::loginItem, true),
        record("masked.service", "masked.service", unitFolder + "masked.service", AppsStartupKind::launchAgent, false),
        record("unwanted.service", "Unwanted", unitFolder + "unwanted.service", AppsStartupKind::launchAgent, false),
        record("wanted.service", "Wanted Service", unitFolder + "wanted.service", AppsStartupKind::launchAgent, true),
        record("sys.desktop", "System Thing", "/opt/sys thing/run", AppsStartupKind::loginItem, true),
        record("vendor.timer", "Vendor Timer", folder / "sys/usr/lib/systemd/user/vendor.timer", AppsStartupKind::launchAgent,
            true),
    };
    EXPECT_EQ(AppsStartup::parseBackground(dump.text, uid), expected) << dump.text;
    // Another account reads only the system's section.
    EXPECT_EQ(AppsStartup::parseBackground(dump.text, uid + 1).size(), 2u);

    AppsStartupBackgroundItems::Sources small = sources;
    // Ten records are expected above, so a bound of 3 cuts the rendering short, and complete has
    // to say so.
    small.maximumEntries = 3;
    EXPECT_FALSE(AppsStartupBackgroundItems::render(small).complete);
}

TEST(AppsStartupBackgroundItemsTest, MissingFoldersAreEmptyAndProductionUsesTheAccountsFolders)
{
    TemporaryFolder folder;
    const auto sources = AppsStartupBackgroundItems::Sources::forHome(7, folder / "nobody", {}, {}, folder / "none");
    const auto dump = AppsStartupBackgroundItems::render(sources);
    EXPECT_TRUE(dump.complete);
    // Both headers are written even with nothing under them, and a missing folder does not make
    // the dump incomplete.
    EXPECT_EQ(dump.text, "Records for UID 7:\n\nRecords for UID 0:\n\n");

    const auto production = AppsStartupConfiguration::production().entries;
    EXPECT_EQ(production.uid, ::getuid());
    EXPECT_EQ(production.systemAutostart, "/etc/xdg/autostart");
    EXPECT_EQ(production.systemUnits, (std::vector<std::string> {"/etc/systemd/user", "/usr/lib/systemd/user"}));
    ASSERT_EQ(production.userUnits.size(), 2u);
    EXPECT_TRUE(production.userAutostart.ends_with("/autostart"));
    EXPECT_TRUE(production.userUnits[0].ends_with("/systemd/user"));
}

TEST(AppsStartupBackgroundItemsTest, EntryReadersPassOverWhatTheyDoNotUnderstand)
{
    struct Case {
        std::string text;
        AppsStartupAutostartEntry entry;
    };
    // The second field is filled only by an absolute program, the fourth by the first word of Exec
    // either way: "/bin/app %F" gives /bin/app twice, "xterm -e top" gives xterm in the fourth
    // alone. An unknown escape or an unclosed quote drops just that value, and "Hidden=True"
    // doesn't count as true.
    const Case cases[] = {
        {"", {}},
        {"Name=Outside a group\n", {}},
        {"[Desktop Entry]\r\nName=Windows\r\nHidden=true\r\n", {"Windows", std::nullopt, true, std::nullopt}},
        {"[Desktop Entry]\nName=Bad\\escape\nExec=\"unterminated\n", {std::nullopt, std::nullopt, false, std::nullopt}},
        {"[Desktop Entry]\nName=Tab\\tName\nExec=/bin/app %F\nHidden=True\n", {"Tab\tName", "/bin/app", false, "/bin/app"}},
        {"[Desktop Entry]\nExec=xterm -e top\n", {std::nullopt, std::nullopt, false, "xterm"}},
        {"[Desktop Entry\nName=Broken header\n", {}},
        {"[Desktop Entry]\nExec=\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAutostartEntry(c.text), c.entry) << c.text;
    // The flag tells whether [Install] names something to hook the unit to: an Alias is enough, a
    // WantedBy without a value is not. The groups may come in either order.
    EXPECT_EQ(readUnitEntry("[Install]\nAlias=x.service\n"), (AppsStartupUnitEntry {std::nullopt, true}));
    EXPECT_EQ(readUnitEntry("[Install]\nWantedBy=\n[Unit]\nDescription=D\n"), (AppsStartupUnitEntry {"D", false}));
    EXPECT_EQ(readUnitEntry("\xff\xfe[Unit]\n=\n"), (AppsStartupUnitEntry {}));
    // The program a unit starts: the first ExecStart= of [Service], past its prefixes.
    const std::pair<const char *, std::optional<std::string>> programs[] = {
        {"[Service]\nExecStart=/opt/a/bin/a --flag\n", "/opt/a/bin/a"},
        {"[Service]\nExecStart=-@:/opt/a/bin/a a\nExecStart=/opt/b\n", "/opt/a/bin/a"},
        {"[Service]\nExecStart=\"/opt/a b/run\" x\n", "/opt/a b/run"},
        {"[Service]\nExecStart=\nExecStart=/opt/c\n", "/opt/c"},
        {"[Service]\nExecStart=a-program\n", std::nullopt},
        {"[Service]\nExecStart=\"/opt/unclosed\n", std::nullopt},
        {"[Unit]\nExecStart=/opt/a\n", std::nullopt},
    };
    for (const auto &[text, program] : programs)
        EXPECT_EQ(readUnitProgram(text), program) << text;
}

} // namespace
} // namespace quarnvel::test
