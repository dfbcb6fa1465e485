/*
 * Lays out bundles, executables and desktop entries in temporary folders and checks which
 * applications are reported as running or installed. For running ones, addProcess records a pid,
 * user ids and an executable path, ProcessTable reads that folder, and the queries turn paths into
 * identifiers for one user. For installed ones, InstalledApplications takes the bundle and desktop
 * entry folders and answers by identifier. One test reads the real /proc instead, to show that the
 * same lookup works on a live child process.
 */
#include "platform/ApplicationIdentity.h"

#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::addBundle;
using test::addProcess;

// The identifier comes from the bundle around the executable, and the user id selects the
// processes. Pid 100 passes both tests, pid 101 belongs to no bundle, and pid 102 belongs to user
// 2000.
TEST(ApplicationIdentity, RunningApplicationsOfOneUser)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Mine.app", "com.example.mine");
    addBundle(root, "Applications/Theirs.app", "com.example.theirs");
    root.writeFile("bin/tool", "");
    addProcess(proc, 100, "main", 1, "1000\t1000\t1000\t1000", root / "Applications/Mine.app/Contents/MacOS/Main");
    addProcess(proc, 101, "tool", 2, "1000\t1000\t1000\t1000", root / "bin/tool");
    addProcess(proc, 102, "main", 3, "2000\t2000\t2000\t2000", root / "Applications/Theirs.app/Contents/MacOS/Main");
    const ProcessTable table(proc.path());
    EXPECT_EQ(runningBundleIdentifiers(table, 1000), std::set<std::string> {"com.example.mine"});
    // A user without processes gets an empty set.
    EXPECT_EQ(runningBundleIdentifiers(table, 3000), std::set<std::string> {});
}

// Two bundles share one identifier but have different names. Pid 300 is added before pid 200, yet
// "Mine" from pid 200 is the expected name, so the order of adding does not decide.
TEST(ApplicationIdentity, RunningApplicationNamesTakeTheFirstProcessOfAnIdentifier)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Mine.app", "com.example.mine");
    addBundle(root, "Other/Mine Copy.app", "com.example.mine");
    addBundle(root, "Applications/Tool.app", "com.example.tool");
    addProcess(proc, 300, "copy", 1, "1000\t1000\t1000\t1000", root / "Other/Mine Copy.app/Contents/MacOS/Main");
    addProcess(proc, 200, "main", 2, "1000\t1000\t1000\t1000", root / "Applications/Mine.app/Contents/MacOS/Main");
    addProcess(proc, 400, "tool", 3, "1000\t1000\t1000\t1000", root / "Applications/Tool.app/Contents/MacOS/Tool");
    // The same application run by user 2000 adds nothing to the map of user 1000.
    addProcess(proc, 500, "theirs", 4, "2000\t2000\t2000\t2000", root / "Applications/Tool.app/Contents/MacOS/Tool");
    const ProcessTable table(proc.path());
    const std::map<std::string, std::string> expected {{"com.example.mine", "Mine"}, {"com.example.tool", "Tool"}};
    EXPECT_EQ(runningApplicationNames(table, 1000), expected);
    EXPECT_TRUE(runningApplicationNames(table, 3000).empty());
}

// A browser outside a bundle is identified by the file name of its executable, whatever folder it
// lies in. The whole name has to match.
TEST(ApplicationIdentity, BrowsersWithoutBundleAreKnownByTheirExecutable)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Mine.app", "com.example.mine");
    struct Case {
        pid_t pid;
        const char *executable;
    };
    const Case cases[] = {
        {100, "usr/lib/firefox-esr/firefox-esr"},
        {101, "opt/google/chrome/chrome"},
        {102, "opt/brave.com/brave/brave"},
        {103, "usr/bin/bash"}, // no browser
        {104, "usr/bin/firefox.sh"}, // a name that only begins like one
        {105, "Applications/Mine.app/Contents/MacOS/Main"},
    };
    // Each executable is written empty, so the result can rest on its path but not on its
    // contents.
    for (const Case &c : cases) {
        root.writeFile(c.executable, "");
        addProcess(proc, c.pid, "p", 1, "1000\t1000\t1000\t1000", root / c.executable);
    }
    const ProcessTable table(proc.path());
    // Pids 103 and 104 leave no trace: an unknown executable is dropped, not reported under its
    // own name.
    EXPECT_EQ(runningBundleIdentifiers(table, 1000),
        (std::set<std::string> {"brave", "chrome", "com.example.mine", "firefox-esr"}));
    // With no bundle to supply a display name, the executable's name serves as one.
    EXPECT_EQ(runningApplicationNames(table, 1000).at("chrome"), "chrome");
}

// The kernel reports the path of the file actually executed, so a copy of sleep stored as
// "firefox" looks like the browser to the process table.
TEST(ApplicationIdentity, ARealProcessNamedLikeABrowser)
{
    test::TemporaryFolder folder;
    const std::string firefox = folder / "firefox";
    {
        // The inner block closes the output stream before the fork. This flushes the copy, and
        // Linux refuses to execute a file that is still open for writing.
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::ofstream out(firefox, std::ios::binary);
        out << in.rdbuf();
    }
    // A file written through a stream has no execute permission, so exec would fail without this.
    ASSERT_EQ(::chmod(firefox.c_str(), 0755), 0);
    const pid_t child = ::fork();
    // If exec fails, _exit ends the child at once, without running the test program's exit
    // handlers or flushing its buffers a second time.
    if (child == 0) {
        ::execl(firefox.c_str(), "firefox", "1000", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Only this child is read, once its exec has happened.
    const ProcessTable table("/proc");
    std::optional<ProcessInfo> process;
    // Until exec happens, the child still shows the test program's path, so the lookup repeats
    // until the copy's path appears. A failed exec ends the loop too, because the child stays a
    // zombie until it is waited for.
    while (!process || (process->executablePath != firefox && !process->zombie))
        process = table.find(child);
    ASSERT_FALSE(process->zombie) << "the copy did not start";
    // Taken while the child sleeps for its 1000 seconds; the kill ends it and waitpid reaps it
    // before the comparison.
    const std::string identity = applicationIdentity(*process);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(identity, "firefox");
}

TEST(ApplicationIdentity, InstalledByBundleOrDesktopEntry)
{
    test::TemporaryFolder root;
    addBundle(root, "Applications/Tool.app", "org.example.Tool");
    root.makeSymlink(root / "Applications/Tool.app", "Applications/Linked.app");
    addBundle(root, "elsewhere/Hidden.app", "org.example.Hidden");
    // This bundle is reachable only through a link in the searched folder, which does not count as
    // installed. Tool.app has a link as well, but also lies there itself.
    root.makeSymlink(root / "elsewhere/Hidden.app", "Applications/Hidden.app");
    root.writeFile("share/applications/org.gnome.Files.desktop", "[Desktop Entry]\n");
    root.makeFolder("share/applications/org.example.Folder.desktop");
    // A search folder that does not exist is tolerated and contributes nothing.
    const InstalledApplications installed({root / "Applications", root / "missing"}, {root / "share/applications"});
    struct Case {
        std::string identifier;
        bool installed;
    };
    // Identifiers are case-sensitive and must not act as paths: "../applications/org.gnome.Files"
    // plus ".desktop" would otherwise lead back to the existing entry.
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

// Links are accepted in an exports folder if they end at a regular file inside the same
// installation.
TEST(ApplicationIdentity, FlatpakEntriesAreLinksIntoTheInstallation)
{
    test::TemporaryFolder root;
    const std::string exports = "flatpak/exports/share/applications/";
    const std::string app = "flatpak/app/org.example.Viewer/current/active/export/share/applications/";
    root.writeFile(app + "org.example.Viewer.desktop", "[Desktop Entry]\n");
    // The target is relative to the link's folder: three steps up from
    // flatpak/exports/share/applications is flatpak, where app begins.
    root.makeSymlink(
        "../../../app/org.example.Viewer/current/active/export/share/applications/org.example.Viewer.desktop",
        exports + "org.example.Viewer.desktop");
    root.writeFile("elsewhere/org.example.Outside.desktop", "[Desktop Entry]\n");
    root.makeSymlink(root / "elsewhere/org.example.Outside.desktop", exports + "org.example.Outside.desktop");
    root.makeFolder(app + "org.example.Folder.desktop");
    root.makeSymlink(root / (app + "org.example.Folder.desktop"), exports + "org.example.Folder.desktop");
    root.makeSymlink(root / (app + "missing.desktop"), exports + "org.example.Dangling.desktop");
    // The target is a valid entry, so only the folder holding the link can be the reason for
    // refusing it.
    root.makeSymlink(root / (app + "org.example.Viewer.desktop"), "share/applications/org.example.Plain.desktop");

    const InstalledApplications installed({}, {root / exports, root / "share/applications"});
    struct Case {
        std::string identifier;
        bool installed;
    };
    const Case cases[] = {
        {"org.example.Viewer", true}, {"org.example.Outside", false}, // points out of the installation
        {"org.example.Folder", false}, {"org.example.Dangling", false},
        {"org.example.Plain", false}, // a link in an ordinary folder is never followed
    };
    for (const Case &c : cases)
        EXPECT_EQ(installed.contains(c.identifier), c.installed) << c.identifier;
}

} // namespace
} // namespace quarnvel
