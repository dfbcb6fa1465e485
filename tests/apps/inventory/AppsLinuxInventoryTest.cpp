/*
 * Lays out a Linux desktop inside a fixture folder (menu entries, a dpkg database, Flatpak
 * deployments, AppImages, programs in the home) and checks how these turn into applications. The
 * early tests give the separate readers strings or small files; the later ones mostly run a whole
 * scan, in which discovery finds candidates and inspection adds size, snapshot and restriction.
 * The fixture's files have to be in place before the scan, while its running processes may change
 * between scans. A few tests call discovery or inspection alone to change the account or the
 * limits in between.
 */
#include "AppsLinuxFixture.h"
#include "apps/inventory/AppsAppImage.h"
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsDesktopEntry.h"
#include "apps/inventory/AppsDpkgDatabase.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFlatpakDeploy.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsLinuxApplications.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

const std::vector<std::string> german = desktopEntryLanguages("de_DE.UTF-8");
const std::vector<std::string> gnome = {"ubuntu", "GNOME"};

// Keys each app by its desktop id, or by its own id when it has no origin. emplace keeps the first
// of two equal keys, so a duplicate row shows up as a map smaller than the app list, not as an
// overwritten value. The apps are copied, so the map may outlive the inventory.
std::map<std::string, AppsApplication> byEntry(const AppsInventoryResult &inventory)
{
    std::map<std::string, AppsApplication> apps;
    for (const AppsApplication &app : inventory.apps)
        apps.emplace(app.origin ? app.origin->desktopID : app.id, app);
    return apps;
}

TEST(AppsLinuxInventoryTest, LocaleFormsAreMostSpecificFirst)
{
    struct Case {
        const char *locale;
        std::vector<std::string> forms;
    };
    // The encoding is dropped and the modifier after it kept: sr_RS.UTF-8@latin gives sr_RS@latin,
    // sr_RS, sr@latin, sr, so the country counts for more than the modifier. C, POSIX and an empty
    // locale give no forms, which leaves the plain key as the only choice.
    const Case cases[] = {
        {"de_DE.UTF-8", {"de_DE", "de"}},
        {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"fr", {"fr"}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktopEntryLanguages(c.locale), c.forms) << c.locale;
}

TEST(AppsLinuxInventoryTest, OnlyEntriesAMenuShowsAreApplications)
{
    struct Case {
        const char *what;
        std::string keys;
        std::optional<std::string> name; // none: not listed
    };
    // Type=Application and a name are both required; the other keys narrow the choice. The locale
    // sets the order of languages, so Name[de_DE] wins over Name[de] though it stands last.
    // OnlyShowIn and NotShowIn are lists in which a single match with the session's names, ubuntu
    // or GNOME, decides, and the closing semicolon may be left out. NoDisplay in an action's group
    // says nothing about the application itself.
    const Case cases[] = {
        {"plain", "Type=Application\nName=Maps\n", "Maps"},
        {"localized", "Type=Application\nName=Calculator\nName[de]=Rechner\n", "Rechner"},
        {"most specific language", "Type=Application\nName=C\nName[de]=Rechner\nName[de_DE]=Taschenrechner\n",
            "Taschenrechner"},
        {"other language only", "Type=Application\nName=Calculator\nName[fr]=Calculatrice\n", "Calculator"},
        {"escaped", "Type=Application\nName=Two\\sWords\n", "Two Words"},
        {"no display", "Type=Application\nName=X\nNoDisplay=true\n", std::nullopt},
        {"hidden", "Type=Application\nName=X\nHidden=true\n", std::nullopt},
        {"link", "Type=Link\nName=X\n", std::nullopt},
        {"no type", "Name=X\n", std::nullopt},
        {"no name", "Type=Application\nExec=x\n", std::nullopt},
        {"only in another desktop", "Type=Application\nName=X\nOnlyShowIn=KDE;XFCE;\n", std::nullopt},
        {"only in this desktop", "Type=Application\nName=X\nOnlyShowIn=KDE;GNOME;\n", "X"},
        {"not in this desktop", "Type=Application\nName=X\nNotShowIn=GNOME;\n", std::nullopt},
        {"not in another desktop", "Type=Application\nName=X\nNotShowIn=KDE\n", "X"},
        {"keys of another group", "Type=Application\nName=X\n[Desktop Action new]\nNoDisplay=true\n", "X"},
    };
    for (const Case &c : cases) {
        const auto entry = AppsDesktopEntry::read("[Desktop Entry]\n" + c.keys, german, gnome);
        ASSERT_EQ(entry.has_value(), c.name.has_value()) << c.what;
        if (entry) {
            EXPECT_EQ(entry->name, *c.name) << c.what;
        }
    }

    const auto full
        = AppsDesktopEntry::read("[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                                 "GenericName=File Manager\nKeywords=folder;manager;\nKeywords[de]=Ordner;\n"
                                 "Icon=org.gnome.Nautilus\nExec=nautilus --new-window %U\nTryExec=nautilus\n",
            german, gnome);
    ASSERT_TRUE(full);
    // Plain and localized texts are both kept for searching, so a German desktop finds the app as
    // Files and as Dateien.
    EXPECT_EQ(full->searchNames,
        (std::vector<std::string> {"Files", "Dateien", "File Manager", "folder", "manager", "Ordner"}));
    EXPECT_EQ(full->icon, "org.gnome.Nautilus");
    // %U is a placeholder for the URLs to open, not a word of the command, so it is dropped.
    EXPECT_EQ(full->exec, (std::vector<std::string> {"nautilus", "--new-window"}));
    EXPECT_EQ(full->tryExec, "nautilus");
}

TEST(AppsLinuxInventoryTest, EachDesktopIdIsListedOnceFromTheFirstFolder)
{
    AppsLinuxFixture fixture;
    // The id comes from the file's path below its applications folder, so this file and the next
    // are one entry, and the home's folder is read first.
    fixture.entry("home/.local/share/applications/org.example.Editor.desktop", "Name=Mine\nExec=true\n");
    fixture.entry("usr/share/applications/org.example.Editor.desktop", "Name=System\nExec=true\n");
    // The user's copy that hides an entry wins too: it is not listed at all.
    fixture.entry("home/.local/share/applications/hidden.desktop", "Name=Hidden\nHidden=true\n");
    fixture.entry("usr/share/applications/hidden.desktop", "Name=Shown\n");
    // A sub-folder becomes part of the id, with a dash for the slash: kde4/okular.desktop is
    // kde4-okular.
    fixture.entry("usr/share/applications/kde4/okular.desktop", "Name=Okular\n");
    // Valid contents do not make an entry; without the .desktop ending the file is passed over.
    fixture.writeFile("usr/share/applications/notes.txt", "[Desktop Entry]\nType=Application\nName=Text\n");

    const AppsDesktopEntries found = readDesktopEntries(fixture.places(), 1000, {});
    std::vector<std::pair<std::string, std::string>> listed;
    for (const AppsDesktopEntry &entry : found.entries)
        listed.emplace_back(entry.desktopID, entry.name);
    EXPECT_EQ(listed,
        (std::vector<std::pair<std::string, std::string>> {{"kde4-okular", "Okular"}, {"org.example.Editor", "Mine"}}));
    EXPECT_TRUE(found.issues.empty());
    EXPECT_FALSE(found.stopped);

    // A limit of 2 is less than the files on offer. The reader returns what it has, marks it as
    // stopped and reports an issue, so a shortened list can't pass for a full one.
    const AppsDesktopEntries limited = readDesktopEntries(fixture.places(), 2, {});
    EXPECT_TRUE(limited.stopped);
    EXPECT_FALSE(limited.issues.empty());
}

TEST(AppsLinuxInventoryTest, DpkgDatabaseKnowsOnlyInstalledPackagesAndTheirEntries)
{
    AppsLinuxFixture fixture;
    // Each call adds a stanza to the one status file and writes the package's own .list file; the
    // database needs both to tie an entry to a package.
    fixture.package("gedit", "44.2-1", 2048, "/usr/share/applications/org.gnome.gedit.desktop\n/usr/bin/gedit\n");
    // Only the configuration is left of this package, so its list, though still on disk, must not
    // make it an owner.
    fixture.package("removed", "1.0", 10, "/usr/share/applications/removed.desktop\n", "deinstall ok config-files");
    // A list whose last line has no line feed, and one naming a file that is no menu entry.
    fixture.package("vlc", "3.0", 100, "/usr/share/applications/vlc.desktop");
    fixture.package("doc", "1", 1, "/usr/share/doc/doc/readme.desktop\n");
    fixture.writeFile("var/lib/dpkg/info/gedit:amd64.conffiles", "/usr/share/applications/conf.desktop\n");

    const auto database = AppsDpkgDatabase::read(fixture / "var/lib/dpkg", fixture.root());
    // These are gedit, vlc and doc. The package doc counts although it owns no menu entry;
    // `removed` does not, being no longer installed.
    EXPECT_EQ(database.packageCount(), 3u);
    struct Case {
        const char *entry;
        std::optional<std::string> package;
    };
    const Case cases[] = {
        {"/usr/share/applications/org.gnome.gedit.desktop", "gedit"},
        {"/usr/share/applications/vlc.desktop", "vlc"},
        {"/usr/share/applications/removed.desktop", std::nullopt},
        {"/usr/share/doc/doc/readme.desktop", std::nullopt},
        {"/usr/share/applications/conf.desktop", std::nullopt},
    };
    for (const Case &c : cases) {
        const AppsDebianPackage *owner = database.owner(fixture.root() + c.entry);
        ASSERT_EQ(owner != nullptr, c.package.has_value()) << c.entry;
        if (owner) {
            EXPECT_EQ(owner->name, *c.package) << c.entry;
        }
    }
    const AppsDebianPackage *gedit = database.owner(fixture.root() + "/usr/share/applications/org.gnome.gedit.desktop");
    ASSERT_TRUE(gedit);
    EXPECT_EQ(gedit->version, "44.2-1");
    EXPECT_EQ(gedit->installedKiB, 2048);
    EXPECT_TRUE(gedit->installedAt.has_value());
    // Paths are looked up as the machine spells them below the given root, never outside it.
    EXPECT_FALSE(database.owner("/usr/share/applications/org.gnome.gedit.desktop"));
    // A database folder that isn't there gives an empty database rather than an error, as on a
    // system without dpkg.
    EXPECT_EQ(AppsDpkgDatabase::read(fixture / "var/lib/none").packageCount(), 0u);
}

TEST(AppsLinuxInventoryTest, AppImageMagicAndUpdateInformation)
{
    TemporaryFolder folder;
    struct Case {
        const char *what;
        std::string bytes;
        bool magic;
        std::optional<std::string> update;
    };
    const std::string withUpdate = AppsLinuxFixture::appImage("gh-releases-zsync|owner|app|latest|App-*.zsync");
    // The magic sits in bytes 8 to 10 of the file, where a type 2 image has "AI" and 2; a 1 in the
    // last place is refused. The section table is at the end of what appImage() writes, so cutting
    // 10 bytes off damages the table but not the magic: still an AppImage, with no update
    // information to be had.
    const Case cases[] = {
        {"with update information", withUpdate, true, "gh-releases-zsync|owner|app|latest|App-*.zsync"},
        {"without", AppsLinuxFixture::appImage(), true, std::nullopt},
        {"truncated sections", withUpdate.substr(0, withUpdate.size() - 10), true, std::nullopt},
        {"plain ELF",
            std::string("\x7f"
                        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                16),
            false, std::nullopt},
        {"type 1 AppImage", std::string("\x7f"
                                        "ELF\x02\x01\x01\0AI\x01\0\0\0\0\0",
                                16),
            false, std::nullopt},
        {"script", "#!/bin/sh\necho AI\n", false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const Case &c : cases) {
        folder.writeFile("f", c.bytes, 0755);
        EXPECT_EQ(hasAppImageMagic(std::string_view(c.bytes).substr(0, 16)), c.magic) << c.what;
        auto fd = sys::openat(AT_FDCWD, folder / "f", O_RDONLY);
        ASSERT_TRUE(fd);
        EXPECT_EQ(appImageUpdateInformation(fd->get()), c.update) << c.what;
    }
}

TEST(AppsLinuxInventoryTest, FlatpakDeployDataGivesOriginAndSizeOnlyInBounds)
{
    // These are 59 bytes: the origin with its NUL fills 0 to 7, the commit 8 to 16, padding brings
    // the size to 24 to 31, and 24 bytes of metadata follow. The last three bytes are the end
    // offsets, the origin's being the very last with the value 8.
    const std::string good = AppsLinuxFixture::deployData("flathub", 2560);
    struct Case {
        const char *what;
        std::string bytes;
        std::optional<std::string> origin;
        std::optional<std::int64_t> size;
    };
    // A last offset of 255 lies past the 59 bytes and voids both fields. Otherwise one unreadable
    // field does not spoil the other. Keeping 20 bytes and the three offsets leaves 23, so the
    // origin still ends at 8 but the size at 24 is out of reach. With "flathubx" the origin has no
    // NUL in its eight bytes and is dropped, while the size is still read.
    const Case cases[] = {
        {"as flatpak writes it", good, "flathub", 2560},
        {"empty", "", std::nullopt, std::nullopt},
        {"offsets past the end", good.substr(0, good.size() - 1) + "\xff", std::nullopt, std::nullopt},
        {"cut before the size", good.substr(0, 20) + good.substr(good.size() - 3), "flathub", std::nullopt},
        {"origin not ended", "flathubx" + good.substr(8), std::nullopt, 2560},
    };
    for (const Case &c : cases) {
        const auto data = AppsFlatpakDeployData::parse(c.bytes);
        EXPECT_EQ(data.origin, c.origin) << c.what;
        EXPECT_EQ(data.installedSize, c.size) << c.what;
    }
}

// One desktop of every kind: what each application is resolved to and what the list holds of it.
TEST(AppsLinuxInventoryTest, EachKindIsResolvedToWhatInstalledIt)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    fixture.entry("usr/share/applications/org.gnome.gedit.desktop",
        "Name=Text Editor\nName[de]=Texteditor\nIcon=org.gnome.gedit\nExec=gedit %U\n");
    fixture.package("gedit", "44.2-1", 2048, "/usr/share/applications/org.gnome.gedit.desktop\n");
    // The user's own copy of a package's entry still stands for the package.
    fixture.entry("home/.local/share/applications/vim.desktop", "Name=Vim (mine)\nExec=vim\n");
    fixture.entry("usr/share/applications/vim.desktop", "Name=Vim\nExec=vim\n");
    fixture.package("vim", "9.0", 3000, "/usr/share/applications/vim.desktop\n");
    // The payload has 5000 bytes while the deploy data records 123456789, so the size checked
    // below tells which of the two was used.
    fixture.flatpak("home/.local/share/flatpak", "org.example.Maps", "Name=Maps\nIcon=org.example.Maps\n", "3.2",
        std::string(5000, 'm'), AppsLinuxFixture::deployData("flathub", 123'456'789));
    fixture.flatpak("var/lib/flatpak", "org.example.Chat", "Name=Chat\n", "1.1", std::string(300, 'c'));
    fixture.writeFile("home/Applications/Tool-1.0-x86_64.AppImage",
        AppsLinuxFixture::appImage("zsync|https://example.org/Tool-latest.AppImage.zsync", 4000), 0755);
    fixture.entry("home/.local/share/applications/appimagekit-tool.desktop",
        "Name=Tool\nExec=" + fixture.home() + "/Applications/Tool-1.0-x86_64.AppImage\n");
    // An AppImage without its extension is known by its magic.
    fixture.writeFile("home/Downloads/viewer", AppsLinuxFixture::appImage({}, 100), 0755);
    fixture.entry("home/.local/share/applications/viewer.desktop",
        "Name=Viewer\nExec=\"" + fixture.home() + "/Downloads/viewer\"\n");
    fixture.writeFile("home/opt/zed/bin/zed", std::string(700, 'z'), 0755);
    fixture.writeFile("home/opt/zed/lib/libzed.so", std::string(300, 'l'), 0644);
    // The command is found through this link in .local/bin, and the file it leads to lies in a
    // folder of its own. The whole folder opt/zed then counts as the program, with the link and
    // the entry beside it.
    fixture.makeSymlink(fixture.home() + "/opt/zed/bin/zed", "home/.local/bin/zed");
    fixture.entry("home/.local/share/applications/dev.zed.Zed.desktop", "Name=Zed\nExec=zed %F\n");
    // A script lying directly in .local/bin, in contrast, is the program by itself; taking its
    // folder would take other programs along.
    fixture.writeFile("home/.local/bin/notes", "#!/bin/sh\n", 0755);
    fixture.entry("home/.local/share/applications/notes.desktop", "Name=Notes\nExec=notes\n");
    // No package lists the entry and the program lies outside the home, so neither a package nor
    // files of the user's own can be removed for it. It stays in the list, but restricted.
    fixture.writeFile("usr/bin/orphan", "#!/bin/sh\n", 0755);
    fixture.entry("usr/share/applications/orphan.desktop", "Name=Orphan\nExec=orphan\n");

    const AppsInventory inventory {fixture.linuxConfiguration()};
    const auto scanned = inventory.scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_TRUE(scanned->issues.empty());
    EXPECT_TRUE(scanned->isComplete);
    auto apps = byEntry(*scanned);

    const std::string home = fixture.home();
    const std::string userEntries = home + "/.local/share/applications/";
    struct Case {
        const char *desktopID;
        std::string name;
        AppsSource source;
        std::optional<std::string> version;
        std::optional<std::string> package;
        std::optional<std::string> flatpakID;
        bool system;
        std::vector<std::string> programFiles;
        std::optional<std::string> restriction;
    };
    // programFiles is filled just for AppImages and programs in the home: the program first, then
    // a link to it if there is one, then the menu entry. Packages and Flatpaks leave it empty and
    // carry a package name or Flatpak id instead. `system` is true for packages and for the
    // Flatpak in var/lib, false for the one in the home.
    const Case cases[] = {
        {"org.gnome.gedit", "Texteditor", AppsSource::debianPackage, "44.2-1", "gedit", std::nullopt, true, {},
            std::nullopt},
        {"vim", "Vim (mine)", AppsSource::debianPackage, "9.0", "vim", std::nullopt, true, {}, std::nullopt},
        {"org.example.Maps", "Maps", AppsSource::flatpak, "3.2", std::nullopt, "org.example.Maps", false, {},
            std::nullopt},
        {"org.example.Chat", "Chat", AppsSource::flatpak, "1.1", std::nullopt, "org.example.Chat", true, {},
            std::nullopt},
        {"appimagekit-tool", "Tool", AppsSource::appImage, std::nullopt, std::nullopt, std::nullopt, false,
            {home + "/Applications/Tool-1.0-x86_64.AppImage", userEntries + "appimagekit-tool.desktop"}, std::nullopt},
        {"viewer", "Viewer", AppsSource::appImage, std::nullopt, std::nullopt, std::nullopt, false,
            {home + "/Downloads/viewer", userEntries + "viewer.desktop"}, std::nullopt},
        {"dev.zed.Zed", "Zed", AppsSource::homeProgram, std::nullopt, std::nullopt, std::nullopt, false,
            {home + "/opt/zed", home + "/.local/bin/zed", userEntries + "dev.zed.Zed.desktop"}, std::nullopt},
        {"notes", "Notes", AppsSource::homeProgram, std::nullopt, std::nullopt, std::nullopt, false,
            {home + "/.local/bin/notes", userEntries + "notes.desktop"}, std::nullopt},
        {"orphan", "Orphan", AppsSource::applications, std::nullopt, std::nullopt, std::nullopt, false, {},
            "This app isn't in a folder Quarnvel uninstalls from."},
    };
    // Equal counts and a hit for each case together rule out rows that no case expects.
    ASSERT_EQ(apps.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktopID);
        ASSERT_TRUE(apps.contains(c.desktopID));
        const AppsApplication &app = apps.at(c.desktopID);
        ASSERT_TRUE(app.origin);
        EXPECT_EQ(app.displayName, c.name);
        EXPECT_EQ(app.source, c.source);
        EXPECT_EQ(app.url, app.origin->desktopEntry);
        EXPECT_EQ(app.id, app.url);
        EXPECT_EQ(app.version, c.version);
        EXPECT_EQ(app.origin->package, c.package);
        EXPECT_EQ(app.origin->flatpakID, c.flatpakID);
        EXPECT_EQ(app.origin->systemInstallation, c.system);
        EXPECT_EQ(app.origin->programFiles, c.programFiles);
        EXPECT_EQ(app.restriction, c.restriction);
        EXPECT_TRUE(app.metadataIsComplete);
        EXPECT_EQ(app.size.state, AppsMeasurementState::complete);
        EXPECT_EQ(app.allowsRemoval(), !c.restriction.has_value());
        EXPECT_NE(std::ranges::find(app.searchNames, c.desktopID), app.searchNames.end());
    }

    const AppsApplication &gedit = apps.at("org.gnome.gedit");
    // Installed-Size is in KiB: 2048 of them are 2097152 bytes.
    EXPECT_EQ(gedit.size.allocatedBytes, 2048 * 1024);
    EXPECT_TRUE(gedit.installedAt.has_value());
    EXPECT_EQ(gedit.origin->icon, "org.gnome.gedit");
    EXPECT_EQ(gedit.origin->executables, std::vector<std::string> {"gedit"});
    for (const char *name : {"Text Editor", "gedit"})
        EXPECT_NE(std::ranges::find(gedit.searchNames, name), gedit.searchNames.end()) << name;

    const AppsApplication &maps = apps.at("org.example.Maps");
    EXPECT_EQ(maps.origin->flatpakBranch, "stable");
    EXPECT_EQ(maps.origin->flatpakOrigin, "flathub");
    EXPECT_EQ(maps.size.logicalBytes, 123'456'789); // as the deploy file records it
    EXPECT_EQ(maps.bundleID, "org.example.Maps");
    EXPECT_TRUE(maps.snapshot.isComplete);
    // Deploy data that cannot be read leaves the origin unknown; the deployed folder is measured then.
    const AppsApplication &chat = apps.at("org.example.Chat");
    EXPECT_FALSE(chat.origin->flatpakOrigin);
    EXPECT_GE(chat.size.logicalBytes, 300);
    // Counted in the deployed folder: deploy, metadata, the program, the metainfo file and the
    // exported entry. The links current and active and the one under exports lie outside it.
    EXPECT_EQ(chat.size.fileCount, 5);

    const AppsApplication &tool = apps.at("appimagekit-tool");
    EXPECT_EQ(tool.origin->updateInformation, "zsync|https://example.org/Tool-latest.AppImage.zsync");
    // Only the AppImage is measured; its menu entry is in programFiles but not in the size.
    EXPECT_EQ(tool.size.fileCount, 1);
    EXPECT_TRUE(tool.snapshot.isComplete);
    // The sum of 700 bytes for zed and 300 for libzed.so; the link and the entry add nothing to
    // the file count.
    EXPECT_GE(apps.at("dev.zed.Zed").size.logicalBytes, 1000);
    EXPECT_EQ(apps.at("dev.zed.Zed").size.fileCount, 2);

    // Only the scan's own places are read: the same fixture without them lists nothing.
    const AppsInventory bundlesOnly {fixture.configuration()};
    EXPECT_TRUE(bundlesOnly.scan()->apps.empty());
}

TEST(AppsLinuxInventoryTest, AnAppImageIsNamedWithoutItsVersionAndArchitecture)
{
    struct Case {
        const char *file;
        const char *name;
    };
    // The architecture is dropped, after a dash or an underscore, and so are the version parts
    // before it: rpcs3-v0.0.29-15848-x86_64 loses x86_64, 15848 and v0.0.29. A digit that begins
    // the name stays, as in 7-Zip, and so does a word such as beta. The ending is recognised in
    // small letters too, and a name without it is used as it is.
    const Case cases[] = {
        {"Obsidian-1.5.2-x86_64.AppImage", "Obsidian"},
        {"Obsidian-1.5.AppImage", "Obsidian"},
        {"krita-5.2.2-x86_64.appimage", "krita"},
        {"rpcs3-v0.0.29-15848-x86_64.AppImage", "rpcs3"},
        {"appimagetool-x86_64.AppImage", "appimagetool"},
        {"Tool_aarch64.AppImage", "Tool"},
        {"Super Productivity-7.0.AppImage", "Super Productivity"},
        {"7-Zip.AppImage", "7-Zip"},
        {"Name-beta.AppImage", "Name-beta"},
        {"viewer", "viewer"},
        {"Tool.AppImage", "Tool"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(appImageDisplayName(c.file), c.name) << c.file;
}

// An AppImage kept in one of its folders is an application even when no entry starts it.
TEST(AppsLinuxInventoryTest, AnAppImageNoEntryStartsIsListedFromItsFolder)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    fixture.writeFile("home/Applications/Obsidian-1.5.2-x86_64.AppImage",
        AppsLinuxFixture::appImage("zsync|https://example.org/Obsidian-latest.AppImage.zsync", 3000), 0755);
    // This one is not executable, as a fresh download usually isn't, and must be listed all the
    // same.
    fixture.writeFile("home/Downloads/Joplin-2.13.AppImage", AppsLinuxFixture::appImage({}, 2000), 0644);
    fixture.writeFile("home/.local/bin/tracer", AppsLinuxFixture::appImage({}, 500), 0755);
    fixture.writeFile("home/Applications/Tool-1.0-x86_64.AppImage", AppsLinuxFixture::appImage({}, 400), 0755);
    fixture.entry("home/.local/share/applications/tool.desktop",
        "Name=Tool\nExec=" + fixture.home() + "/Applications/Tool-1.0-x86_64.AppImage\n");
    // appImage() puts the magic at byte 8, so clearing that byte leaves an ELF file whose name
    // alone claims to be an AppImage.
    std::string elf = AppsLinuxFixture::appImage({}, 100);
    elf[8] = '\0';
    fixture.writeFile("home/Downloads/Plain-1.0.AppImage", elf, 0755);
    fixture.writeFile("home/Downloads/notes.txt", "not a program");
    fixture.makeSymlink(
        fixture.home() + "/Applications/Obsidian-1.5.2-x86_64.AppImage", "home/Downloads/Link-1.0.AppImage");
    // Only the folders themselves are read, not what lies in folders below them.
    fixture.writeFile("home/Applications/old/Nested-1.0.AppImage", AppsLinuxFixture::appImage({}, 100), 0755);

    const auto scanned = AppsInventory {fixture.linuxConfiguration()}.scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_TRUE(scanned->issues.empty());
    std::map<std::string, AppsApplication> apps;
    for (const AppsApplication &app : scanned->apps)
        apps.emplace(app.id, app);

    const std::string home = fixture.home();
    struct Case {
        const char *what;
        std::string path;
        std::optional<std::string> name; // none: not listed by its file
        std::optional<std::string> updateInformation;
    };
    // A case without a name says only that no app has this path as its id. The Tool file is such a
    // case although the app is listed: its id is the path of its menu entry.
    const Case cases[] = {
        {"in ~/Applications", home + "/Applications/Obsidian-1.5.2-x86_64.AppImage", "Obsidian",
            "zsync|https://example.org/Obsidian-latest.AppImage.zsync"},
        {"in ~/Downloads", home + "/Downloads/Joplin-2.13.AppImage", "Joplin", std::nullopt},
        {"in ~/.local/bin, known by its magic", home + "/.local/bin/tracer", "tracer", std::nullopt},
        {"started by an entry", home + "/Applications/Tool-1.0-x86_64.AppImage", std::nullopt, std::nullopt},
        {"an ELF file without the magic", home + "/Downloads/Plain-1.0.AppImage", std::nullopt, std::nullopt},
        {"no program", home + "/Downloads/notes.txt", std::nullopt, std::nullopt},
        {"a link", home + "/Downloads/Link-1.0.AppImage", std::nullopt, std::nullopt},
        {"in a sub-folder", home + "/Applications/old/Nested-1.0.AppImage", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(apps.contains(c.path), c.name.has_value());
        if (!c.name)
            continue;
        const AppsApplication &app = apps.at(c.path);
        EXPECT_EQ(app.url, c.path);
        EXPECT_EQ(app.displayName, *c.name);
        EXPECT_EQ(app.source, AppsSource::appImage);
        EXPECT_EQ(app.bundleID, lastPathComponent(c.path));
        ASSERT_TRUE(app.origin);
        EXPECT_TRUE(app.origin->desktopEntry.empty());
        EXPECT_EQ(app.origin->programFiles, std::vector {c.path});
        EXPECT_EQ(app.origin->updateInformation, c.updateInformation);
        EXPECT_TRUE(app.metadataIsComplete);
        EXPECT_EQ(app.metadataDigest.value_or("").size(), 64u);
        EXPECT_EQ(app.size.state, AppsMeasurementState::complete);
        EXPECT_EQ(app.size.fileCount, 1);
        EXPECT_TRUE(app.snapshot.isComplete);
        EXPECT_FALSE(app.restriction) << app.restriction.value_or("");
    }
    // The entry's AppImage is listed once, by its entry.
    const auto byTool = std::ranges::count_if(scanned->apps, [&](const AppsApplication &app) {
        // front() needs a list that isn't empty, which holds here because each app listed is an
        // AppImage; the program comes first in it.
        return app.origin && app.origin->programFiles.front() == home + "/Applications/Tool-1.0-x86_64.AppImage";
    });
    EXPECT_EQ(byTool, 1);
    // Obsidian, Joplin and tracer by their files, Tool by its entry.
    EXPECT_EQ(scanned->apps.size(), 4u);

    // Unchanged, a second scan gives the same digest; another content of the same size does not.
    const auto again = AppsInventory {fixture.linuxConfiguration()}.scan();
    ASSERT_TRUE(again);
    const std::string joplin = home + "/Downloads/Joplin-2.13.AppImage";
    // An absent app gives std::nullopt, and two of those would compare equal; the loop above has
    // already made sure that Joplin is in the first scan with a digest.
    const auto digestOf = [&](const AppsInventoryResult &inventory) {
        const auto found = std::ranges::find(inventory.apps, joplin, &AppsApplication::id);
        return found == inventory.apps.end() ? std::nullopt : found->metadataDigest;
    };
    EXPECT_EQ(digestOf(*again), digestOf(*scanned));
    std::string changed = AppsLinuxFixture::appImage({}, 2000);
    // The file has 2214 bytes, so byte 1107 is changed. It lies in the payload, which runs from 86
    // to 2085, and headers, sections and size stay as they were.
    changed[changed.size() / 2] = 'y';
    const auto stat = sys::statAt(AT_FDCWD, joplin);
    ASSERT_TRUE(stat);
    fixture.writeFile("home/Downloads/Joplin-2.13.AppImage", changed, 0644);
    // utimensat takes the access time first and the modification time second. With the old times
    // put back and the size unchanged, neither can account for the new digest.
    const timespec times[2] = {{stat->accessedSeconds, stat->accessedNanoseconds},
        {stat->modifiedSeconds, static_cast<long>(stat->modifiedNanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, joplin.c_str(), times, 0), 0);
    const auto rewritten = AppsInventory {fixture.linuxConfiguration()}.scan();
    ASSERT_TRUE(rewritten);
    EXPECT_NE(digestOf(*rewritten), digestOf(*scanned));

    // A folder is read only as far as the discovery's budget goes, and says so.
    AppsConfiguration bounded = fixture.linuxConfiguration();
    // ~/Applications holds three entries, two AppImages and the folder old, which is one more than
    // the budget.
    bounded.maximumDiscoveryEntries = 2;
    const AppsLinuxDiscovery partial = discoverLinuxApplications(bounded, {});
    EXPECT_TRUE(partial.stopped);
    EXPECT_TRUE(std::ranges::any_of(partial.issues, [&](const AppsIssue &issue) {
        return issue.path == home + "/Applications"
            && issue.message == "The application discovery entry limit was reached.";
    }));

    // Another account's files are never listed as this one's.
    AppsConfiguration otherAccount = fixture.linuxConfiguration();
    // The files belong to the account that runs the test, so under the next uid they are
    // another's. Only the menu entry still yields a candidate; whether that app may be removed is
    // for the inspection to say.
    otherAccount.uid = ::getuid() + 1;
    const AppsLinuxDiscovery foreign = discoverLinuxApplications(otherAccount, {});
    ASSERT_EQ(foreign.candidates.size(), 1u);
    EXPECT_EQ(foreign.candidates.front().app.origin->desktopID, "tool");
}

// Its file name says little about where it keeps its data: folders of its name are offered for
// review, none is taken for it unasked.
TEST(AppsLinuxInventoryTest, AnAppImageFromItsFolderClaimsDataOfItsNameOnlyForReview)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    fixture.writeFile("home/Downloads/Obsidian-1.5.2-x86_64.AppImage", AppsLinuxFixture::appImage({}, 100), 0755);
    // One folder bears the app's name without its version. The two spelled like the ending test
    // that AppImage itself is not taken for a name, and Other must not be found at all.
    for (const char *folder : {".config/Obsidian", ".config/AppImage", ".cache/appimage", ".config/Other"})
        fixture.writeFile(std::string("home/") + folder + "/data", "payload", 0600);
    const AppsConfiguration configuration = fixture.linuxConfiguration();
    const auto inventory = AppsInventory {configuration}.scan();
    ASSERT_TRUE(inventory) << inventory.error().message();
    ASSERT_EQ(inventory->apps.size(), 1u);
    const auto related = AppsAssociatedData::collect(inventory->apps.front(), *inventory, configuration, {}, {});
    ASSERT_TRUE(related) << related.error().message();
    std::vector<std::string> found;
    for (const AppsAssociatedItem &item : related->items) {
        found.push_back(item.url);
        EXPECT_EQ(item.confidence, AppsAssociationConfidence::review) << item.url;
    }
    EXPECT_EQ(found, std::vector<std::string> {fixture.home() + "/.config/Obsidian"});
}

TEST(AppsLinuxInventoryTest, AnApplicationRunsWhenOneOfTheUsersProcessesBelongsToIt)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    fixture.entry("usr/share/applications/firefox-esr.desktop", "Name=Firefox\nExec=firefox-esr %u\n");
    fixture.writeFile("usr/lib/firefox-esr/firefox-esr", "elf", 0755);
    // Linux reports a process's executable with links resolved, so the command found in usr/bin
    // has to be followed to usr/lib before the two can match.
    fixture.makeSymlink(fixture / "usr/lib/firefox-esr/firefox-esr", "usr/bin/firefox-esr");
    fixture.package("firefox-esr", "115", 200000, "/usr/share/applications/firefox-esr.desktop\n");
    fixture.flatpak("home/.local/share/flatpak", "org.example.Maps", "Name=Maps\n", "3.2", "m");
    // Built once for all cases: scan() has to ask for the running processes anew each time, since
    // setRunning changes them between scans.
    const AppsInventory inventory {fixture.linuxConfiguration()};

    struct Case {
        const char *what;
        AppsRunningApplication process;
        const char *running; // the desktop id that runs, or ""
    };
    // Either clue is enough: a desktop or sandbox id without a path, or a path without an id. The
    // path /app/bin/maps exists only inside the sandbox, so for the Flatpak the id has to do.
    const Case cases[] = {
        {"nothing of ours", {std::nullopt, "org.other.App", 10, "/usr/bin/other"}, ""},
        {"scope's desktop id", {std::nullopt, "firefox-esr", 11, std::nullopt}, "firefox-esr"},
        {"its executable, links resolved",
            {std::nullopt, std::nullopt, 12, fixture / "usr/lib/firefox-esr/firefox-esr"}, "firefox-esr"},
        {"the link itself is no executable a process has",
            {std::nullopt, std::nullopt, 13, fixture / "usr/bin/firefox-esr"}, ""},
        {"flatpak sandbox id", {std::nullopt, "org.example.Maps", 14, "/app/bin/maps"}, "org.example.Maps"},
    };
    for (const Case &c : cases) {
        fixture.setRunning({c.process});
        const auto scanned = inventory.scan();
        ASSERT_TRUE(scanned) << c.what;
        for (const AppsApplication &app : scanned->apps) {
            const bool running = app.origin->desktopID == c.running;
            EXPECT_EQ(app.isRunning, running) << c.what << " " << app.origin->desktopID;
            EXPECT_EQ(app.restriction == "Quit this app before uninstalling it.", running) << c.what;
        }
    }
}

// The entries of one package are one application, running while any of them runs, and a
// package is as large as what its removal takes: itself and what can no longer stay.
TEST(AppsLinuxInventoryTest, OnePackageIsOneApplicationAsLargeAsWhatItsRemovalFrees)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    const std::string installed = "install ok installed";
    fixture.xterm();
    fixture.entry("usr/share/applications/vim.desktop", "Name=Vim\nExec=vim\n");
    fixture.package("vim-common", "2:9.0", 245, "/usr/share/applications/vim.desktop\n");
    // vim depends on vim-common, vim-runtime and libc6. Removal spreads to packages that need the
    // removed one, not to those it needs, so vim-runtime stays when vim goes.
    fixture.package("vim", "2:9.0", 3650, "", installed,
        "Depends: vim-common (= 2:9.0), vim-runtime (= 2:9.0), libc6 (>= 2.34)\nProvides: editor\n");
    fixture.package("vim-runtime", "2:9.0", 36406, "");
    fixture.package("libc6", "2.36", 12000, "");
    fixture.package("nano", "7.2", 800, "", installed, "Provides: editor\n");
    // Each row is one rule of what goes with vim-common.
    fixture.package("vim-addons", "1", 30, "", installed, "Pre-Depends: vim:any\n"); // through vim
    fixture.package("sensible", "1", 40, "", installed, "Depends: vim-common | nano\n"); // nano still stands
    fixture.package("any-editor", "1", 50, "", installed, "Depends: editor\n"); // nano still provides it
    // Alternatives count as lost only when none of them is left: vim goes and vim-tiny was never
    // installed. The [amd64] behind the name must not hide the match.
    fixture.package("vim-only", "1", 60, "", installed, "Depends: libc6, vim [amd64] | vim-tiny\n");
    fixture.package("leftover", "1", 70, "", "deinstall ok config-files", "Depends: vim-common\n");

    const auto database = AppsDpkgDatabase::read(fixture / "var/lib/dpkg", fixture.root());
    EXPECT_EQ(database.removedWith("vim-common"),
        (std::vector<std::string> {"vim", "vim-addons", "vim-common", "vim-only"}));
    // vim and vim-only need libc6 directly, vim-addons through vim. vim-common states no
    // dependency and stays.
    EXPECT_EQ(database.removedWith("libc6"), (std::vector<std::string> {"libc6", "vim", "vim-addons", "vim-only"}));
    // sensible still has vim-common, and any-editor still has vim as a provider of editor, so nano
    // goes alone.
    EXPECT_EQ(database.removedWith("nano"), (std::vector<std::string> {"nano"}));
    EXPECT_EQ(database.removedWith("leftover"), std::vector<std::string> {});

    const AppsInventory inventory {fixture.linuxConfiguration()};
    struct Case {
        const char *what;
        std::optional<std::string> executable;
        std::optional<std::string> restriction; // XTerm's row
    };
    // The row stands for the package, so a process of either entry blocks it, and the message
    // names the entry that runs rather than the joined name "XTerm, UXTerm".
    const Case cases[] = {
        {"nothing runs", std::nullopt, std::nullopt},
        {"the row's own entry runs", fixture / "usr/bin/xterm", "Quit XTerm before uninstalling it."},
        {"the other entry runs", fixture / "usr/bin/uxterm", "Quit UXTerm before uninstalling it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixture.setRunning({{std::nullopt, std::nullopt, 20, c.executable}});
        const auto scanned = inventory.scan();
        ASSERT_TRUE(scanned) << scanned.error().message();
        const auto apps = byEntry(*scanned);
        ASSERT_EQ(apps.size(), 2u);
        ASSERT_TRUE(apps.contains("debian-xterm"));
        const AppsApplication &xterm = apps.at("debian-xterm");
        EXPECT_EQ(xterm.displayName, "XTerm, UXTerm");
        EXPECT_EQ(xterm.size.allocatedBytes, 2456 * 1024);
        for (const char *name : {"UXTerm", "debian-uxterm", "xterm"})
            EXPECT_NE(std::ranges::find(xterm.searchNames, name), xterm.searchNames.end()) << name;
        EXPECT_EQ(xterm.isRunning, c.executable.has_value());
        EXPECT_EQ(xterm.restriction, c.restriction);
        // The sum covers vim-common, vim, vim-addons and vim-only, the same packages that
        // removedWith returns: 3985 KiB or 4080640 bytes. vim-runtime and libc6 are not in it
        // because they stay.
        EXPECT_EQ(apps.at("vim").size.allocatedBytes, (245 + 3650 + 30 + 60) * 1024);
    }
}

TEST(AppsLinuxInventoryTest, AProgramInTheHomeKeepsTheSnapshotTheRemovalChecksAgain)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    fixture.writeFile("home/opt/tool/tool", "x", 0755);
    fixture.entry(
        "home/.local/share/applications/tool.desktop", "Name=Tool\nExec=" + fixture.home() + "/opt/tool/tool\n");
    const auto scanned = AppsInventory {fixture.linuxConfiguration()}.scan();
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->apps.size(), 1u);
    const AppsApplication &tool = scanned->apps.front();
    EXPECT_FALSE(tool.restriction);
    ASSERT_TRUE(tool.snapshot.root());
    EXPECT_EQ(tool.snapshot.root()->uid, ::getuid());
    // The folder opt/tool and the file in it; the menu entry is not part of the snapshot.
    EXPECT_EQ(tool.snapshot.records.size(), 2u);

    // The program this process runs from is never offered, wherever its entry is.
    AppsConfiguration running = fixture.linuxConfiguration();
    running.environment.selfApplicationURL = fixture.home() + "/opt/tool/tool";
    const auto own = AppsInventory {running}.scan();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->apps.front().restriction, "Quarnvel can't uninstall itself.");

    // Files in the home that are another account's are never moved to this one's Trash.
    const AppsLinuxDiscovery discovered = discoverLinuxApplications(fixture.linuxConfiguration(), {});
    ASSERT_EQ(discovered.candidates.size(), 1u);
    AppsConfiguration otherAccount = fixture.linuxConfiguration();
    otherAccount.uid = ::getuid() + 1;
    std::vector<AppsIssue> issues;
    const auto foreign = inspectLinuxApplication(discovered.candidates.front(), otherAccount, true, issues, {});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(
        foreign->restriction, "The application manifest is incomplete or contains files owned by another account.");
}

TEST(AppsLinuxInventoryTest, ProductionWiringReadsTheSessionsPlacesAndFixturesStayInside)
{
    TemporaryFolder temporary;
    // The data folder is set apart from the home's usual .local/share, so paths that ignore this
    // choice would show up below.
    const HomeLayout layout
        = HomeLayout::forHome(temporary.path(), ::getuid(), {}, XdgHomes {{}, temporary / "data", {}, {}});
    // The session's data folders, as a desktop without Flatpak and as Flatpak's profile script leaves them.
    struct Session {
        std::optional<std::string> dataFolders;
        std::vector<std::string> applicationFolders;
    };
    const std::string home = temporary / "data/applications",
                      homeFlatpak = temporary / "data/flatpak/exports/share/applications";
    const std::string local = "/usr/local/share/applications", shared = "/usr/share/applications",
                      flatpak = "/var/lib/flatpak/exports/share/applications";
    // Without XDG_DATA_DIRS the usual two system folders stand in and both Flatpak export folders
    // are added at the end. When the session already names the system's export folder, it keeps
    // its place there and is not added again; the home's data folder stays first either way.
    const Session sessions[] = {
        {std::nullopt, {home, local, shared, homeFlatpak, flatpak}},
        {"/var/lib/flatpak/exports/share:/usr/local/share:/usr/share", {home, flatpak, local, shared, homeFlatpak}},
    };
    for (const Session &session : sessions) {
        const ScopedEnvironment dataFolders("XDG_DATA_DIRS", session.dataFolders);
        EXPECT_EQ(AppsConfiguration::production(layout).linuxPlaces.applicationFolders, session.applicationFolders)
            << session.dataFolders.value_or("(not set)");
    }
    const AppsConfiguration production = AppsConfiguration::production(layout);
    const AppsLinuxPlaces &places = production.linuxPlaces;
    EXPECT_EQ(places.dpkgFolder, "/var/lib/dpkg");
    // Paths from the dpkg lists are looked up with this in front. On the machine itself they are
    // already whole, so it is empty; a fixture has its own folder here.
    EXPECT_EQ(places.systemRoot, "");
    EXPECT_EQ(places.userFlatpak, temporary / "data/flatpak");
    EXPECT_EQ(places.homeProgramRoots,
        (std::vector<std::string> {temporary / ".local", temporary / "opt", temporary / "Applications"}));
    // A home that is not the account's own is refused before anything is read.
    if (::getuid() != 0) {
        EXPECT_FALSE(AppsFS::validateContext(production));
    }

    const AppsLinuxSession session {"/srv/a:relative:/srv/b", "KDE", "pt_BR.UTF-8", "/bin"};
    const AppsLinuxPlaces custom = AppsLinuxPlaces::forSession(HomePlaces::forHome("/h"), session, {"/d", "/f", "/r"});
    // The home's folder leads, the session's follow in their order, the Flatpak ones close the
    // list. `relative` is dropped, since a data folder has to be an absolute path.
    EXPECT_EQ(custom.applicationFolders,
        (std::vector<std::string> {"/h/.local/share/applications", "/srv/a/applications", "/srv/b/applications",
            "/h/.local/share/flatpak/exports/share/applications", "/f/exports/share/applications"}));
    EXPECT_EQ(custom.desktopNames, std::vector<std::string> {"KDE"});
    EXPECT_EQ(custom.languages, (std::vector<std::string> {"pt_BR", "pt"}));
    EXPECT_EQ(AppsLinuxPlaces::forSession(HomePlaces::forHome("/h"), {}, {}).applicationFolders[1],
        "/usr/local/share/applications");

    // A fixture whose system roots leave its namespace is refused, as a root outside it is.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsLinuxFixture fixture;
    EXPECT_TRUE(AppsFS::validateContext(fixture.linuxConfiguration()));
    AppsConfiguration escaped = fixture.linuxConfiguration();
    // The roots and the other places still lie inside; this single folder is enough to have the
    // whole configuration refused.
    escaped.linuxPlaces.dpkgFolder = "/var/lib/dpkg";
    EXPECT_EQ(AppsFS::validateContext(escaped).error(),
        AppsError::refused("The fixture configuration escaped its namespace."));
    // The Linux places take part in the identity: the two configurations were made alike but for
    // dpkgFolder.
    EXPECT_NE(escaped.namespaceIdentity(), fixture.linuxConfiguration().namespaceIdentity());
}

} // namespace
} // namespace quarnvel::test
