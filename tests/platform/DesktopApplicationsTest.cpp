/*
 * Checks how desktop entries become a name and an icon, first from plain text and then through
 * lookups by identifier. DesktopApplications gets an ordered list of data folders, searches the
 * applications folder in each, and remembers what it found. The same parsing rules therefore
 * decide whether a file that was found counts as an application.
 */
#include "platform/DesktopApplications.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel {
namespace {

using test::TemporaryFolder;

TEST(DesktopApplications, ReadsTheNameAndIconOfAnApplicationEntry)
{
    struct Case {
        const char *text;
        std::optional<DesktopApplication> application;
    };
    // The unlocalized Name is used, the first of two equal keys wins, and an empty Icon means
    // none. In "Spaced\sName " the escape becomes a space and the trailing blank is dropped,
    // giving "Spaced Name". Nothing is returned for another Type, a hidden entry, a missing Name,
    // an unknown escape, keys before the group header, or bytes that are not UTF-8.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\nIcon=org.gnome.TextEditor\n",
            DesktopApplication {"Text Editor", "org.gnome.TextEditor"}},
        {"# comment\n[Desktop Entry]\r\nType = Application\r\nName = Spaced\\sName \r\n",
            DesktopApplication {"Spaced Name", {}}},
        {"[Desktop Entry]\nType=Application\nName=First\nName=Second\nIcon=/opt/app/icon.png\n",
            DesktopApplication {"First", "/opt/app/icon.png"}},
        {"[Desktop Action new]\nName=New Window\n[Desktop Entry]\nType=Application\nName=Browser\nIcon=\n",
            DesktopApplication {"Browser", {}}},
        {"[Desktop Entry]\nType=Link\nName=A link\n", std::nullopt},
        {"[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nType=Application\nIcon=nameless\n", std::nullopt},
        {"[Desktop Entry]\nType=Application\nName=Bad\\escape\n", std::nullopt},
        {"Type=Application\nName=Outside a group\n", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopApplications::read(c.text), c.application) << c.text;
}

TEST(DesktopApplications, TheFirstFolderWinsAndEachIdIsReadOnce)
{
    TemporaryFolder home;
    TemporaryFolder system;
    const std::string entry = "[Desktop Entry]\nType=Application\nName=";
    home.writeFile("applications/org.example.Notes.desktop", entry + "My Notes\n");
    system.writeFile("applications/org.example.Notes.desktop", entry + "Notes\n");
    system.writeFile("applications/org.example.Paint.desktop", entry + "Paint\nIcon=paint\n");
    // Order is precedence here: home comes before system, so "My Notes" hides "Notes". The missing
    // folder in front is passed over.
    DesktopApplications applications({home / "missing", home.path(), system.path()});

    EXPECT_EQ(applications.find("org.example.Notes"), (DesktopApplication {"My Notes", {}}));
    EXPECT_EQ(applications.find("org.example.Paint"), (DesktopApplication {"Paint", "paint"}));
    EXPECT_EQ(applications.find("org.example.Gone"), std::nullopt);
    // Joined to the folder and ".desktop", this would reach the existing Paint entry, so an
    // identifier containing a path has to be refused.
    EXPECT_EQ(applications.find("../applications/org.example.Paint"), std::nullopt);
    EXPECT_EQ(applications.find(""), std::nullopt);
    // Kept: the next sample does not read the folders again.
    std::filesystem::remove(home / "applications/org.example.Notes.desktop");
    EXPECT_EQ(applications.find("org.example.Notes"), (DesktopApplication {"My Notes", {}}));
}

TEST(DesktopApplications, FlatpakExportsAreFollowedIntoTheirInstallationOnly)
{
    TemporaryFolder root;
    const std::string installed = "flatpak/app/org.example.Draw/x86_64/stable/active/export/share/applications/";
    root.writeFile(installed + "org.example.Draw.desktop",
        "[Desktop Entry]\nType=Application\nName=Draw\nIcon=org.example.Draw\n");
    root.writeFile("elsewhere/org.example.Other.desktop", "[Desktop Entry]\nType=Application\nName=Other\n");
    root.makeFolder("flatpak/exports/share/applications");
    // Three steps up from the link's folder lead to flatpak, so the target stays within the
    // installation.
    root.makeSymlink(
        "../../../app/org.example.Draw/x86_64/stable/active/export/share/applications/org.example.Draw.desktop",
        "flatpak/exports/share/applications/org.example.Draw.desktop");
    // This target is a valid application entry too; only its place outside flatpak makes the
    // lookup fail.
    root.makeSymlink(
        root / "elsewhere/org.example.Other.desktop", "flatpak/exports/share/applications/org.example.Other.desktop");
    DesktopApplications applications({root / "flatpak/exports/share"});
    EXPECT_EQ(applications.find("org.example.Draw"), (DesktopApplication {"Draw", "org.example.Draw"}));
    EXPECT_EQ(applications.find("org.example.Other"), std::nullopt);
}

} // namespace
} // namespace quarnvel
