#include "platform/ApplicationIdentity.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

// A /proc entry as the kernel lays it out: stat, status and an exe link.
void addProcess(const test::TemporaryFolder &proc, pid_t pid, uid_t uid, const std::string &executable)
{
    const std::string folder = std::to_string(pid);
    std::string stat = folder + " (main) S";
    for (int field = 4; field <= 22; ++field)
        stat += " " + std::to_string(field);
    proc.writeFile(folder + "/stat", stat + "\n");
    const std::string uids = std::to_string(uid);
    proc.writeFile(folder + "/status",
        "Name:\tmain\nUid:\t" + uids + "\t" + uids + "\t" + uids + "\t" + uids + "\nGid:\t1\t1\t1\t1\n");
    proc.makeSymlink(executable, folder + "/exe");
}

void addBundle(const test::TemporaryFolder &root, const std::string &bundle, const std::string &identifier)
{
    root.writeFile(bundle + "/Contents/MacOS/main", "");
    root.writeFile(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
            + "</string></dict></plist>");
}

TEST(ApplicationIdentity, RunningApplicationsOfOneUser)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Mine.app", "com.example.mine");
    addBundle(root, "Applications/Theirs.app", "com.example.theirs");
    root.writeFile("bin/tool", "");
    addProcess(proc, 100, 1000, root / "Applications/Mine.app/Contents/MacOS/main");
    addProcess(proc, 101, 1000, root / "bin/tool");
    addProcess(proc, 102, 2000, root / "Applications/Theirs.app/Contents/MacOS/main");
    const ProcessTable table(proc.path());
    EXPECT_EQ(runningBundleIdentifiers(table, 1000), std::set<std::string> {"com.example.mine"});
    EXPECT_EQ(runningBundleIdentifiers(table, 3000), std::set<std::string> {});
}

TEST(ApplicationIdentity, InstalledByBundleOrDesktopEntry)
{
    test::TemporaryFolder root;
    addBundle(root, "Applications/Tool.app", "org.example.Tool");
    root.makeSymlink(root / "Applications/Tool.app", "Applications/Linked.app");
    addBundle(root, "elsewhere/Hidden.app", "org.example.Hidden");
    root.makeSymlink(root / "elsewhere/Hidden.app", "Applications/Hidden.app");
    root.writeFile("share/applications/org.gnome.Files.desktop", "[Desktop Entry]\n");
    root.makeFolder("share/applications/org.example.Folder.desktop");
    const InstalledApplications installed({root / "Applications", root / "missing"}, {root / "share/applications"});
    struct Case {
        std::string identifier;
        bool installed;
    };
    const Case cases[] = {
        {"org.example.Tool", true},
        {"org.gnome.Files", true},
        {"org.example.Hidden", false},
        {"org.example.Folder", false},
        {"org.example.tool", false},
        {"../applications/org.gnome.Files", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(installed.contains(c.identifier), c.installed) << c.identifier;
}

} // namespace
} // namespace quarnvel
