#include "../DesktopInstallFixture.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::DesktopInstallFixture;

struct Installed {
    unsigned mode = 0;
    unsigned uid = 1;
    std::string bytes;
};

Installed installed(const DesktopInstallFixture &fixture, const std::string &path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    Installed result {static_cast<unsigned>(info.st_mode & 07777), info.st_uid, {}};
    if (S_ISREG(info.st_mode))
        result.bytes = fixture.root.folder.readFile(path.substr(fixture.root.folder.path().size() + 1));
    return result;
}

AdministratorInstaller::Answer answer(const test::ProgramResult &result)
{
    return AdministratorInstaller::read(OptimizeCommandResult {result.exitCode, result.output, {}, false, false, false},
        DesktopToolsHelperPlan::marker);
}

// systemd stand-in: records each call and keeps the guardian's state in a file.
struct StubSystemd {
    test::TemporaryFolder folder;
    bool bound = false;

    StubSystemd()
    {
        folder.writeFile("systemctl",
            "#!/bin/sh\necho \"$*\" >> " + (folder / "calls") + "\nstate=" + (folder / "active")
                + "\ncase \"$1\" in\n  enable) [ -f " + (folder / "refuse") + " ] || touch \"$state\" ;;\n"
                  "  disable) rm -f \"$state\" ;;\n  is-active) [ -f \"$state\" ] ;;\nesac\n",
            0755);
        bound = ::mount((folder / "systemctl").c_str(), "/usr/bin/systemctl", nullptr, MS_BIND, nullptr) == 0;
    }
    [[nodiscard]] std::string calls() const
    {
        struct stat info { };
        return ::stat((folder / "calls").c_str(), &info) == 0 ? folder.readFile("calls") : "";
    }
};

TEST(DesktopToolsInstallRoot, InstallsReinstallsOverARunningGuardianAndKeepsTheJournal)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs root files; runs only in the root suite";
    if (::access("/usr/sbin/visudo", X_OK) != 0)
        GTEST_SKIP() << "visudo is not installed";
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";
    StubSystemd systemd;
    ASSERT_TRUE(systemd.bound);
    // A quote in the source path reaches the script as a value, never as shell text.
    DesktopInstallFixture fixture("quarn'vel it");
    const std::string unit(DesktopToolsLayout::guardianUnitName);

    const test::ProgramResult first = fixture.run();
    ASSERT_EQ(answer(first).kind, AdministratorInstaller::Answer::Kind::installed) << first.output;
    const auto expect = [&](const std::string &path, unsigned mode, const std::string &bytes) {
        const Installed file = installed(fixture, path);
        EXPECT_EQ(file.mode, mode) << path;
        EXPECT_EQ(file.uid, 0u) << path;
        EXPECT_EQ(file.bytes, bytes) << path;
    };
    expect(fixture.helper(), 0755, test::elfWithDynamicTag(DT_NEEDED));
    expect(fixture.rule(), 0440, DesktopToolsLayout::ruleLine("alice") + "\n");
    expect(fixture.unit(), 0644, DesktopToolsLayout::guardianUnitText());
    expect(fixture.journal(), 0700, "");
    expect(fixture.journal() + "/owner", 0600, "1000\n");
    expect(fixture.journal() + "/client.sha256", 0600, fixture.digest + "\n");
    EXPECT_EQ(installed(fixture, fixture / "var/lib/quarnvel").mode, 0755u);
    EXPECT_EQ(systemd.calls(),
        "disable --now " + unit + "\ndaemon-reload\nenable --now " + unit + "\nis-active --quiet " + unit + "\n");
    EXPECT_TRUE(fixture.leftovers().empty());

    // Over a running guardian and an empty journal: stopped, replaced, started again.
    fixture.root.folder.writeFile("root/var/lib/quarnvel/desktop-tools/leases.json", " [ ] \n", 0600);
    fixture.root.folder.writeFile("root/var/lib/quarnvel/desktop-tools/guardian.json", "{}", 0600);
    const test::ProgramResult again = fixture.run();
    ASSERT_EQ(answer(again).kind, AdministratorInstaller::Answer::Kind::installed) << again.output;
    EXPECT_EQ(systemd.calls().find("disable --now " + unit, 1) != std::string::npos, true);
    EXPECT_EQ(fixture.root.folder.readFile("root/var/lib/quarnvel/desktop-tools/leases.json"), " [ ] \n");
    EXPECT_EQ(fixture.root.folder.readFile("root/var/lib/quarnvel/desktop-tools/guardian.json"), "{}");
    EXPECT_TRUE(fixture.leftovers().empty());

    // A guardian that does not come up is no installation.
    systemd.folder.writeFile("refuse", "", 0644);
    const test::ProgramResult dead = fixture.run();
    EXPECT_NE(dead.exitCode, 0);
    EXPECT_EQ(answer(dead).kind, AdministratorInstaller::Answer::Kind::failed) << dead.output;
}

} // namespace
} // namespace quarnvel
