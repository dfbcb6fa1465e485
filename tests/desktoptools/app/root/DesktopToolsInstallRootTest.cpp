#include "../../helper/LeaseManagerHarness.h"
#include "../DesktopInstallFixture.h"
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <pwd.h>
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
                + "\ncase \"$1\" in\n  enable) [ -f " + (folder / "refuse")
                + " ] || touch \"$state\" ;;\n"
                  "  disable) rm -f \"$state\" ;;\n  is-active) [ -f \"$state\" ] ;;\n"
                  "  show) if [ -f \"$state\" ]; then echo active; else echo inactive; fi ;;\nesac\n",
            0755);
        bound = test::bindOver(folder / "systemctl", "/usr/bin/systemctl");
    }
    ~StubSystemd()
    {
        if (bound)
            ::umount2("/usr/bin/systemctl", MNT_DETACH);
    }
    StubSystemd(const StubSystemd &) = delete;
    StubSystemd &operator=(const StubSystemd &) = delete;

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

// The application's own wiring over private copies of the system folders: the installer
// behind the shared prompt step, then the helper's production removal.
TEST(DesktopToolsInstallRoot, ProductionInstallThenRemovalLeavesOnlyTheJournal)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs root files; runs only in the root suite";
    const passwd *account = ::getpwnam("nobody");
    if (!account || account->pw_uid == 0 || ::access("/usr/sbin/visudo", X_OK) != 0)
        GTEST_SKIP() << "needs visudo and an unprivileged account named nobody";
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";
    StubSystemd systemd;
    ASSERT_TRUE(systemd.bound);
    test::TemporaryFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    for (const char *name : {"opt", "sudoers.d", "system", "lib"})
        folder.makeFolder(name, 0755);
    ASSERT_TRUE(test::bindOver(folder / "opt", "/opt"));
    ASSERT_TRUE(test::bindOver(folder / "sudoers.d", "/etc/sudoers.d"));
    ASSERT_TRUE(test::bindOver(folder / "system", "/etc/systemd/system"));
    ASSERT_TRUE(test::bindOver(folder / "lib", "/var/lib"));
    folder.writeFile("quarnvel", test::elfWithDynamicTag(DT_NEEDED), 0755);
    folder.writeFile("prompt", "#!/bin/sh\nexec \"$@\"\n", 0755);

    CleanSystemHelperLayout admin = CleanSystemHelperLayout::production();
    admin.prompt = folder / "prompt";
    const auto installer = DesktopToolsHelperPlan::installer(
        admin, folder / "quarnvel", sha256Hex(test::elfWithDynamicTag(DT_NEEDED)), account->pw_uid, account->pw_name);
    ASSERT_TRUE(installer);
    const auto answer = AdministratorInstaller::prompt(
        test::executingRunner(), *installer, std::string(DesktopToolsHelperPlan::marker), {}, {});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, AdministratorInstaller::Answer::Kind::installed) << answer->lines.size();
    const DesktopToolsRemovalConfiguration production = DesktopToolsRemovalConfiguration::production();
    EXPECT_FALSE(DesktopToolsHelperRemoval::accessArtifactsAbsent(production));

    auto session = DesktopToolsJournalSession::open(DesktopToolsLayout::production());
    ASSERT_TRUE(session) << session.error().sentence;
    test::ManualTime time;
    test::ScriptedBackend backend(time);
    DesktopToolsLeaseManager manager = DesktopToolsLeaseManager::forSession(*session, backend);
    const auto receipt
        = DesktopToolsHelperRemoval::perform(account->pw_uid, ::getpid(), manager, session->store(), production);
    ASSERT_TRUE(receipt) << receipt.error().sentence;
    EXPECT_TRUE(receipt->succeeded);
    EXPECT_TRUE(DesktopToolsHelperRemoval::accessArtifactsAbsent(production));
    const std::string unit(DesktopToolsLayout::guardianUnitName);
    EXPECT_NE(
        systemd.calls().find("disable --now " + unit + "\nshow -p ActiveState --value " + unit + "\ndaemon-reload\n"),
        std::string::npos)
        << systemd.calls();
    std::vector<std::string> journal;
    for (const auto &entry : std::filesystem::directory_iterator("/var/lib/quarnvel/desktop-tools"))
        journal.push_back(entry.path().filename().string());
    std::ranges::sort(journal);
    EXPECT_EQ(journal, (std::vector<std::string> {"client.sha256", "lock", "owner"}));
    EXPECT_TRUE(std::filesystem::is_empty("/opt/quarnvel/PrivilegedHelperTools"));
    EXPECT_TRUE(std::filesystem::is_empty("/etc/sudoers.d"));
    EXPECT_TRUE(std::filesystem::is_empty("/etc/systemd/system"));
}

} // namespace
} // namespace quarnvel
