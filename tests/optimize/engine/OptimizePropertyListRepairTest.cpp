/*
 * Exercises the maintenance tasks that move damaged settings, a damaged recent items list and
 * stale startup agents out of the way. The tests fill a temporary home, run a task through
 * userMaintenance and compare the reported outcome, mostly along with the files left on disk.
 * Assess-only runs report how many files would be handled. The environment's clock, Trash sink and
 * path status can be replaced, which lets a test change a file in the middle of a run, catch what
 * is trashed or pretend that a volume is mounted.
 */
#include "UserTaskFixture.h"
#include "platform/PropertyList.h"
#include "support/FileChecks.h"

#include <dirent.h>

namespace quarnvel {
namespace {

using Dictionary = PlistValue::Dictionary;

// Breaks off after the first key with dict and plist still open, so it starts like an XML property
// list but cannot be parsed as one.
const std::string damagedXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";
// The length is 8 bytes of header plus 3 more, 11 in all. A binary property list ends with a
// 32-byte trailer, so this one cannot be complete.
const std::string damagedBinary = std::string("bplist00\xd1\x01\x02", 11);

// Encodes as little-endian UTF-16 with a byte order mark: "<" becomes the bytes 3C 00. Adding a
// zero byte after each character is right for ASCII input only.
std::string utf16(const std::string &ascii)
{
    std::string encoded = "\xFF\xFE";
    for (char c : ascii) {
        encoded += c;
        // Added as a char, because appending the literal "\0" as a C string would add nothing.
        encoded += '\0';
    }
    return encoded;
}

// Files that are valid in some format, which a repair must never touch.
std::vector<std::pair<std::string, std::string>> neverTouched()
{
    // The last two, an empty file and plain text, are not property lists at all. They show that
    // failing to parse is not enough for a file to count as damaged.
    return {
        {"org.example.xml.plist", serializePropertyList(Dictionary {{"a", 1}}, PropertyListFormat::xml)},
        {"org.example.binary.plist", serializePropertyList(Dictionary {{"a", 1}}, PropertyListFormat::binary)},
        {"org.example.openstep.plist", "{ a = b; list = (1, 2); }"},
        {"org.example.utf16.plist", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict/></plist>")},
        {"org.example.empty.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"org.example.zero.plist", ""},
        {"org.example.text.plist", "not a property list at all"},
    };
}

// The names in a folder that start with prefix.
std::vector<std::string> namesStarting(const std::string &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like a folder without a match. The
    // callers expect exactly one name, so neither can pass for success.
    if (DIR *stream = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(stream)) {
            if (std::string(entry->d_name).starts_with(prefix))
                names.emplace_back(entry->d_name);
        }
        ::closedir(stream);
    }
    return names;
}

// Two damaged files lie among valid ones and protected names. The assess-only run comes first and
// must change nothing, or the real run after it could not report the same two files.
TEST(OptimizePropertyListRepair, DamagedSettingsAreSetAsideAndEverythingElseStays)
{
    test::TemporaryFolder home;
    const std::string preferences = home / "Library/Preferences";
    home.makeFolder("Library/Preferences/ByHost");
    for (const auto &[name, content] : neverTouched())
        home.writeFile("Library/Preferences/" + name, content);
    // These hold the same damaged text as the file that is set aside, so only their names can save
    // them. The upper-case COM.APPLE name shows that the prefix counts in any letter case, and the
    // last one lacks the .plist ending.
    const std::vector<std::string> protectedNames {"com.apple.finder.plist", "COM.APPLE.dock.plist",
        ".GlobalPreferences.plist", "LoginWindow.plist", "org.example.damaged.txt"};
    for (const std::string &name : protectedNames)
        home.writeFile("Library/Preferences/" + name, damagedXml);
    home.writeFile("Library/Preferences/org.example.broken.plist", damagedXml);
    // Lies one folder deeper and uses the binary format, so the count of 2 needs both the
    // subfolder and both formats.
    home.writeFile("Library/Preferences/ByHost/org.example.host.ABCD.plist", damagedBinary);

    const auto environment = test::fixtureEnvironment();
    EXPECT_EQ(test::userMaintenance(home.path(), environment, OptimizeExecutionMode::assessOnly)
                  .run(TuneUpTask::replaceDamagedSettings)
                  .reason,
        OptimizeUserMaintenance::checkOnlyReason(2));
    // Each file set aside is named with where it is now, as it is not in Recover.
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::replaceDamagedSettings),
        test::outcome(TuneUpTask::replaceDamagedSettings, OptimizeTaskStatus::completed,
            "Kept each damaged file in its folder under a new name: ~/Library/Preferences/org.example.broken.plist "
            "is now org.example.broken.plist.damaged-20260921T141320Z; "
            "~/Library/Preferences/ByHost/org.example.host.ABCD.plist is now "
            "org.example.host.ABCD.plist.damaged-20260921T141320Z.",
            2));

    EXPECT_FALSE(test::exists(preferences + "/org.example.broken.plist"));
    const auto aside = namesStarting(preferences, "org.example.broken.plist.damaged-");
    ASSERT_EQ(aside.size(), 1u) << "set aside, not deleted";
    // The content has to be unchanged under the new name, so the user can still recover something
    // from it.
    EXPECT_EQ(home.readFile("Library/Preferences/" + aside.front()), damagedXml);
    EXPECT_EQ(namesStarting(preferences + "/ByHost", "org.example.host.ABCD.plist.damaged-").size(), 1u);
    for (const auto &[name, content] : neverTouched())
        EXPECT_EQ(home.readFile("Library/Preferences/" + name), content) << name;
    for (const std::string &name : protectedNames)
        EXPECT_EQ(home.readFile("Library/Preferences/" + name), damagedXml) << name;
    // Both files are still damaged, but their names now end in the time stamp and no longer in
    // .plist.
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::replaceDamagedSettings).reason,
        "Nothing to fix")
        << "a file set aside is passed over later";
}

TEST(OptimizePropertyListRepair, TheRecentItemsListIsSetAsideOnlyWhenItIsDamagedXbel)
{
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"><bookmark "
                              "href=\"file:///tmp/a\" added=\"2026-01-01T00:00:00Z\"/></xbel>";
    struct Case {
        const char *what;
        std::string content;
        bool damaged;
    };
    // Empty content and plain text stay, while broken XML and XML with another root are set aside.
    // The valid text has 127 characters, so the row cut short keeps 63 and ends inside the
    // bookmark tag with xbel still open.
    const Case cases[] = {
        {"valid", valid, false},
        {"valid without a declaration", "<xbel version=\"1.0\"/>", false},
        {"empty, as the desktop leaves it before writing", "", false},
        {"not XML at all", "not a list", false},
        {"cut short", valid.substr(0, valid.size() / 2), true},
        {"another document", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", true},
        {"a property list is not read as one", damagedXml, true},
    };
    for (const Case &c : cases) {
        test::TemporaryFolder home;
        home.writeFile(".local/share/recently-used.xbel", c.content);
        // Files beside it are never the list, whatever they hold.
        home.writeFile(".local/share/recently-used.xbel.bak", damagedXml);
        home.writeFile(".local/share/com.apple.LSSharedFileList.RecentDocuments.sfl2", damagedBinary);
        const OptimizeTaskOutcome outcome
            = test::userMaintenance(home.path(), test::fixtureEnvironment()).run(TuneUpTask::repairRecentLists);
        if (c.damaged) {
            // The whole outcome is compared, so the old path, the new name and the count of 1 must
            // all be right.
            EXPECT_EQ(outcome,
                test::outcome(TuneUpTask::repairRecentLists, OptimizeTaskStatus::completed,
                    "Kept each damaged file in its folder under a new name: ~/.local/share/recently-used.xbel is now "
                    "recently-used.xbel.damaged-20260921T141320Z.",
                    1))
                << c.what;
            EXPECT_FALSE(test::exists(home / ".local/share/recently-used.xbel")) << c.what;
            EXPECT_EQ(home.readFile(".local/share/recently-used.xbel.damaged-20260921T141320Z"), c.content) << c.what;
        } else {
            EXPECT_EQ(outcome.reason, "Nothing to fix") << c.what;
            EXPECT_EQ(home.readFile(".local/share/recently-used.xbel"), c.content) << c.what;
        }
        EXPECT_EQ(home.readFile(".local/share/recently-used.xbel.bak"), damagedXml) << c.what;
        EXPECT_TRUE(test::exists(home / ".local/share/com.apple.LSSharedFileList.RecentDocuments.sfl2")) << c.what;
    }
}

TEST(OptimizePropertyListRepair, TheRecentItemsListIsReadInTheDataFolderTheEnvironmentNames)
{
    test::TemporaryFolder home;
    // Both folders hold a damaged list, so a count of 1 shows that only one of them was looked at.
    home.writeFile(".local/share/recently-used.xbel", damagedXml);
    home.writeFile("data/recently-used.xbel", damagedXml);
    OptimizeUserMaintenance maintenance = test::userMaintenance(home.path(), test::fixtureEnvironment());
    // Changed after the object was built, so run has to read the folder from the configuration
    // each time it is called.
    maintenance.configuration.xdg.data = home / "data";
    EXPECT_EQ(maintenance.run(TuneUpTask::repairRecentLists).changedCount, 1);
    EXPECT_FALSE(test::exists(home / "data/recently-used.xbel"));
    EXPECT_EQ(home.readFile(".local/share/recently-used.xbel"), damagedXml) << "not the list of this environment";

    // A data folder outside the home is not this account's to repair.
    test::TemporaryFolder elsewhere;
    elsewhere.writeFile("recently-used.xbel", damagedXml);
    // The list in .local/share is still damaged at this point, so "Nothing to fix" also shows that
    // the task does not fall back to that folder.
    maintenance.configuration.xdg.data = elsewhere.path();
    EXPECT_EQ(maintenance.run(TuneUpTask::repairRecentLists).reason, "Nothing to fix");
    EXPECT_EQ(elsewhere.readFile("recently-used.xbel"), damagedXml);
}

// A file is selected first and renamed later, and its owner may write to it in between. The task
// has to notice that, report failure with a count of 0 and leave the new content under the old
// name.
TEST(OptimizePropertyListRepair, AFileChangedAfterSelectionIsPreserved)
{
    test::TemporaryFolder home;
    home.makeFolder("Library/Preferences");
    home.writeFile("Library/Preferences/org.example.broken.plist", damagedXml);
    auto environment = test::fixtureEnvironment();
    // The clock is read right before the change: the application rewrites its file then.
    environment.now = [&home] {
        // The longer text is damaged as well, so the refusal can only come from the file having
        // changed, not from it having become valid.
        home.writeFile("Library/Preferences/org.example.broken.plist", damagedXml + "<key>b</key>");
        return test::fixedNow;
    };
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::replaceDamagedSettings),
        test::outcome(TuneUpTask::replaceDamagedSettings, OptimizeTaskStatus::failed,
            "File changed during inspection: org.example.broken.plist Completed repairs are not rolled back.", 0));
    EXPECT_EQ(home.readFile("Library/Preferences/org.example.broken.plist"), damagedXml + "<key>b</key>");
}

// A launchd agent names its program either under Program or as the first item of ProgramArguments.
// asArguments selects the second form, with a flag after the program that is not part of the path.
std::string agent(const std::string &label, const std::string &program, bool asArguments = false)
{
    Dictionary plist {{"Label", label}};
    if (asArguments)
        plist["ProgramArguments"] = PlistValue::Array {program, "--flag"};
    else
        plist["Program"] = program;
    return serializePropertyList(plist, PropertyListFormat::xml);
}

TEST(OptimizePropertyListRepair, OrphanAgentsGoToTheInjectedTrash)
{
    test::TemporaryFolder home;
    home.makeFolder("Library/LaunchAgents");
    home.writeFile("bin/present", "#!/bin/sh\n", 0755);
    const auto add = [&home](const std::string &name, const std::string &content) {
        home.writeFile("Library/LaunchAgents/" + name, content);
    };
    // The first two agents are the stale ones, one for each way of naming the program.
    add("org.example.gone.plist", agent("org.example.gone", home / "bin/gone"));
    add("org.example.args.plist", agent("org.example.args", home / "bin/gone-too", true));
    // From here on each agent has a reason to stay: its program exists, its path is relative, its
    // label starts with com.apple, its label names a vendor although its file name does not, its
    // program is on a removable volume, or the file cannot be parsed.
    add("org.example.present.plist", agent("org.example.present", home / "bin/present"));
    add("org.example.relative.plist", agent("org.example.relative", "bin/gone"));
    add("com.apple.thing.plist", agent("com.apple.thing", home / "bin/gone"));
    add("org.example.vpn.plist", agent("com.tailscale.helper", home / "bin/gone"));
    add("org.example.usb.plist", agent("org.example.usb", "/media/alice/USB/tool"));
    add("org.example.damaged.plist", damagedXml);

    auto environment = test::fixtureEnvironment();
    // With no sink in the environment the task must fail and move nothing, not turn to a real
    // Trash. The second run below finds both stale agents still in place.
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::removeOrphanAgents),
        test::outcome(TuneUpTask::removeOrphanAgents, OptimizeTaskStatus::failed,
            "Fixture LaunchAgent cleanup requires an injected contained Trash sink.", 0));

    home.makeFolder("trash");
    std::vector<std::string> trashed;
    // Records each path and moves the file into a folder of the same temporary home. It captures
    // home and trashed by reference, so both must live as long as the environment is used.
    environment.trashItem
        = [&](int, const std::string &, const std::string &path, std::stop_token) -> OptimizeUserResult<void> {
        trashed.push_back(path);
        // Keeps what follows the last slash, so .../LaunchAgents/org.example.gone.plist becomes
        // trash/org.example.gone.plist. A rename that fails is handed back as an error with its
        // errno.
        if (::rename(path.c_str(), (home / "trash/").append(path.substr(path.rfind('/') + 1)).c_str()) != 0)
            return std::unexpected(OptimizeUserError::posix(path, errno));
        return {};
    };
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::removeOrphanAgents),
        test::outcome(TuneUpTask::removeOrphanAgents, OptimizeTaskStatus::completed,
            "Moved stale startup files to the Trash (org.example.args.plist, org.example.gone.plist); no service was "
            "stopped.",
            2));
    // The gone agent was written before the args agent, yet args is expected first: the task works
    // in name order, not in order of creation.
    EXPECT_EQ(trashed,
        (std::vector<std::string> {home / "Library/LaunchAgents/org.example.args.plist",
            home / "Library/LaunchAgents/org.example.gone.plist"}));
    // The com.apple agent does not fit this name pattern; that it stays follows from the two paths
    // recorded above.
    for (const std::string kept : {"present", "relative", "vpn", "usb", "damaged"})
        EXPECT_TRUE(test::exists(home / ("Library/LaunchAgents/org.example." + kept + ".plist"))) << kept;
}

// Vendor words count in the agent's own names, never in the folders above them: a home named
// "surgeon" or "mdm-lab" hides none of its stale agents.
TEST(OptimizePropertyListRepair, VendorWordsCountOnlyInTheAgentsOwnNames)
{
    for (const std::string place : {"plain", "surgeon", "mdm-lab"}) {
        test::TemporaryFolder root;
        const std::string home = root / place;
        const auto add = [&](const std::string &label, const std::string &program) {
            // The program path starts with the home, so the name of the place is part of every
            // path the task sees. No program file is created, which leaves all four agents without
            // their program.
            root.writeFile(place + "/Library/LaunchAgents/" + label + ".plist", agent(label, home + program));
        };
        add("org.example.notes", "/bin/notes");
        add("com.jamfsoftware.task", "/bin/task");
        add("org.example.helper", "/bin/tailscaled");
        add("org.example.nosurge", "/bin/nosurge");
        // The two counted are notes and nosurge. A vendor name in the label keeps the second agent
        // and one in the program name keeps the third, while nosurge merely contains such a word
        // inside a longer one. The count must be the same for all three places.
        EXPECT_EQ(test::userMaintenance(home, test::fixtureEnvironment(), OptimizeExecutionMode::assessOnly)
                      .run(TuneUpTask::removeOrphanAgents)
                      .reason,
            OptimizeUserMaintenance::checkOnlyReason(2))
            << place;
    }
}

// A program missing from a volume that is not mounted may only be out of reach, so its agent
// stays. Once the volume is there, the same missing program makes the agent stale: the count goes
// from 0 to 2.
TEST(OptimizePropertyListRepair, AnAgentOnAnUnmountedVolumeStays)
{
    test::TemporaryFolder home;
    home.makeFolder("Library/LaunchAgents");
    home.writeFile("Library/LaunchAgents/org.example.usb.plist", agent("org.example.usb", "/media/alice/USB/bin/tool"));
    home.writeFile("Library/LaunchAgents/org.example.mac.plist", agent("org.example.mac", "/Volumes/Disk/tool"));
    for (const bool mounted : {false, true}) {
        auto environment = test::fixtureEnvironment();
        // Only the status of the volume folders changes between the passes, and the programs are
        // missing in both. The volume is /media/alice/USB for /media/alice/USB/bin/tool, but
        // /Volumes/Disk for /Volumes/Disk/tool, one level less.
        test::injectPathStatus(environment, [mounted](const std::string &path) {
            if (path == "/media/alice/USB" || path == "/Volumes/Disk")
                return mounted ? OptimizeNativePathStatus::exists : OptimizeNativePathStatus::missing;
            return OptimizeNativePathStatus::missing;
        });
        EXPECT_EQ(test::userMaintenance(home.path(), environment, OptimizeExecutionMode::assessOnly)
                      .run(TuneUpTask::removeOrphanAgents)
                      .reason,
            OptimizeUserMaintenance::checkOnlyReason(mounted ? 2 : 0));
    }
}

} // namespace
} // namespace quarnvel
