#include "../../helper/LeaseManagerHarness.h"
#include "../DesktopInstallFixture.h"
#include "desktoptools/helper/DesktopToolsCLI.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    return AdministratorInstaller::read(ChildCommandResult {result.exitCode, result.output, {}, false, false, false},
        DesktopToolsHelperPlan::marker);
}

// systemd stand-in: records each call and keeps the guardian's state in a file; with a file
// "refuse" the guardian does not start, with "broken" every call fails.
struct StubSystemd {
    test::TemporaryFolder folder;
    bool bound = false;

    StubSystemd()
    {
        folder.writeFile("systemctl",
            "#!/bin/sh\necho \"$*\" >> " + (folder / "calls") + "\n[ ! -f " + (folder / "broken")
                + " ] || exit 1\nstate=" + (folder / "active") + "\ncase \"$1\" in\n  enable) [ -f "
                + (folder / "refuse")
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

// Private copies of the folders an installation writes, bound over the real ones, and
// the installer run through the application's prompt step.
struct SystemFolders {
    static constexpr std::pair<const char *, const char *> targets[] = {{"opt", "/opt"},
        {"sudoers.d", "/etc/sudoers.d"}, {"system", "/etc/systemd/system"}, {"lib", "/var/lib"}, {"run", "/run"}};
    test::TemporaryFolder folder;
    bool bound = false;

    SystemFolders()
    {
        ::chmod(folder.path().c_str(), 0755);
        for (const auto &[name, target] : targets)
            folder.makeFolder(name, 0755);
        // systemd runs here, as far as its folder says.
        folder.makeFolder("run/systemd", 0755);
        folder.makeFolder("run/systemd/system", 0755);
        folder.writeFile("prompt", "#!/bin/sh\nexec \"$@\"\n", 0755);
        bound = true;
        for (const auto &[name, target] : targets)
            bound = bound && test::bindOver(folder / name, target);
    }
    // The next test binds over the same folders, which must not be left on removed copies.
    ~SystemFolders()
    {
        for (const auto &[name, target] : targets)
            (void)::umount2(target, MNT_DETACH);
    }
    SystemFolders(const SystemFolders &) = delete;
    SystemFolders &operator=(const SystemFolders &) = delete;
    // Installs the file "quarnvel" of the folder for account.
    [[nodiscard]] AdministratorInstaller::Answer::Kind install(const passwd &account) const
    {
        HelperLayout admin = HelperLayout::production();
        admin.prompt = folder / "prompt";
        const auto installer = DesktopToolsHelperPlan::installer(
            admin, folder / "quarnvel", sha256Hex(folder.readFile("quarnvel")), account.pw_uid, account.pw_name);
        if (!installer)
            return AdministratorInstaller::Answer::Kind::failed;
        const auto answer = AdministratorInstaller::prompt(
            test::executingRunner(), *installer, std::string(DesktopToolsHelperPlan::marker), {}, {});
        return answer ? answer->kind : AdministratorInstaller::Answer::Kind::failed;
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
    // Without iw only Wi-Fi Low Latency cannot work: the fan and battery controls install.
    test::TemporaryFolder tools;
    tools.writeFile("iw", "", 0644);
    const bool iwHidden = ::access("/usr/sbin/iw", F_OK) != 0 || test::bindOver(tools / "iw", "/usr/sbin/iw");
    ASSERT_TRUE(iwHidden);
    struct Unbind {
        ~Unbind() { (void)::umount2("/usr/sbin/iw", MNT_DETACH); }
    } unbind;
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
    expect(fixture.rule(), 0440, DesktopToolsLayout::ruleText("alice"));
    expect(fixture.unit(), 0644, DesktopToolsLayout::guardianUnitText());
    expect(fixture.journal(), 0700, "");
    expect(fixture.journal() + "/owner", 0600, "1000\n");
    expect(fixture.journal() + "/client.sha256", 0600, fixture.digest + "\n");
    EXPECT_EQ(installed(fixture, fixture / "var/lib/quarnvel").mode, 0755u);
    EXPECT_EQ(systemd.calls(),
        "is-active --quiet " + unit + "\ndisable --now " + unit + "\ndaemon-reload\nenable --now " + unit
            + "\nis-active --quiet " + unit + "\n");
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

    // A guardian that does not come up is no installation: the one before is put back.
    const auto before = [&] {
        std::vector<Installed> files;
        for (const std::string &path : {fixture.helper(), fixture.rule(), fixture.unit(), fixture.journal() + "/owner",
                 fixture.journal() + "/client.sha256"})
            files.push_back(installed(fixture, path));
        return files;
    };
    const std::vector<Installed> previous = before();
    systemd.folder.writeFile("refuse", "", 0644);
    const test::ProgramResult dead = fixture.run();
    EXPECT_NE(dead.exitCode, 0);
    const auto refused = answer(dead);
    EXPECT_EQ(refused.kind, AdministratorInstaller::Answer::Kind::failed) << dead.output;
    EXPECT_EQ(DesktopToolsHelperPlan::failureSentence(refused.lines),
        "The fan and battery guardian service didn't start, so the installation was taken back. Nothing was changed.");
    const std::vector<Installed> after = before();
    for (std::size_t at = 0; at < previous.size(); ++at) {
        EXPECT_EQ(after[at].bytes, previous[at].bytes) << at;
        EXPECT_EQ(after[at].mode, previous[at].mode) << at;
    }
    EXPECT_TRUE(fixture.leftovers().empty());
}

// An installation that stops, on a computer without systemd or at a guardian that does not
// start, leaves nothing it wrote behind: no sudoers rule, no helper, no unit, no folder.
TEST(DesktopToolsInstallRoot, AFailedInstallTakesBackEverythingItWrote)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs root files; runs only in the root suite";
    if (::access("/usr/sbin/visudo", X_OK) != 0)
        GTEST_SKIP() << "visudo is not installed";
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";
    StubSystemd systemd;
    ASSERT_TRUE(systemd.bound);
    struct Case {
        const char *name;
        std::function<void(DesktopInstallFixture &)> prepare;
        std::string sentence;
        bool systemdAsked;
    };
    const Case cases[] = {
        {"systemd does not run", [](DesktopInstallFixture &f) { std::filesystem::remove(f / "run/systemd/system"); },
            "Fan and battery controls need systemd, which isn't running on this computer. Nothing was changed.", false},
        {"the guardian does not start", [&](DesktopInstallFixture &) { systemd.folder.writeFile("refuse", "", 0644); },
            "The fan and battery guardian service didn't start, so the installation was taken back. Nothing was "
            "changed.",
            true},
        {"systemctl fails", [&](DesktopInstallFixture &) { systemd.folder.writeFile("broken", "", 0644); },
            "The fan and battery guardian service didn't start, so the installation was taken back. Nothing was "
            "changed.",
            true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *flag : {"refuse", "broken", "calls"})
            std::filesystem::remove(systemd.folder / flag);
        DesktopInstallFixture fixture;
        c.prepare(fixture);
        const test::ProgramResult result = fixture.run(1000);
        EXPECT_NE(result.exitCode, 0);
        const auto failed = answer(result);
        EXPECT_EQ(failed.kind, AdministratorInstaller::Answer::Kind::failed) << result.output;
        EXPECT_EQ(DesktopToolsHelperPlan::failureSentence(failed.lines), c.sentence) << result.output;
        EXPECT_EQ(!systemd.calls().empty(), c.systemdAsked) << systemd.calls();
        for (const std::string &path : {fixture.helper(), fixture.rule(), fixture.unit(), fixture / "var/lib/quarnvel"})
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_TRUE(fixture.leftovers().empty());
    }
}

// The application's own wiring over private copies of the system folders: the installer
// behind the shared prompt step, then the helper's production removal; also of a helper
// whose guardian never ran (installed where systemd does not run, as an earlier installer
// allowed): without systemd no unit can be running.
TEST(DesktopToolsInstallRoot, ProductionInstallThenRemovalLeavesOnlyTheJournal)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs root files; runs only in the root suite";
    const passwd *account = ::getpwnam("nobody");
    if (!account || account->pw_uid == 0 || ::access("/usr/sbin/visudo", X_OK) != 0)
        GTEST_SKIP() << "needs visudo and an unprivileged account named nobody";
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";
    for (const bool systemdRuns : {true, false}) {
        SCOPED_TRACE(systemdRuns ? "systemd runs" : "systemd never ran");
        StubSystemd systemd;
        ASSERT_TRUE(systemd.bound);
        SystemFolders system;
        ASSERT_TRUE(system.bound);
        system.folder.writeFile("quarnvel", test::elfWithDynamicTag(DT_NEEDED), 0755);
        ASSERT_EQ(system.install(*account), AdministratorInstaller::Answer::Kind::installed);
        const DesktopToolsRemovalConfiguration production = DesktopToolsRemovalConfiguration::production();
        EXPECT_FALSE(DesktopToolsHelperRemoval::accessArtifactsAbsent(production));
        if (!systemdRuns) {
            std::filesystem::remove_all(system.folder / "run/systemd");
            systemd.folder.writeFile("broken", "", 0644); // every systemctl call fails
        }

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
        if (systemdRuns) {
            EXPECT_NE(systemd.calls().find(
                          "disable --now " + unit + "\nshow -p ActiveState --value " + unit + "\ndaemon-reload\n"),
                std::string::npos)
                << systemd.calls();
        }
        std::vector<std::string> journal;
        for (const auto &entry : std::filesystem::directory_iterator("/var/lib/quarnvel/desktop-tools"))
            journal.push_back(entry.path().filename().string());
        std::ranges::sort(journal);
        EXPECT_EQ(journal, (std::vector<std::string> {"client.sha256", "lock", "owner"}));
        EXPECT_TRUE(std::filesystem::is_empty("/opt/quarnvel/PrivilegedHelperTools"));
        EXPECT_TRUE(std::filesystem::is_empty("/etc/sudoers.d"));
        EXPECT_TRUE(std::filesystem::is_empty("/etc/systemd/system"));
    }
}

// Runs command with sh as account from a session that holds a terminal of its own, so
// sudo's use_pty puts the command on a new terminal; standard output and error go to
// files of their own. Gives both.
std::pair<std::string, std::string> runOnTerminal(const passwd &account, const std::string &command)
{
    test::TemporaryFolder folder;
    const int output = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int error = ::open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (output < 0 || error < 0 || terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        return {"(no terminal)", ""};
    const std::string name = ::ptsname(terminal);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int own = ::open(name.c_str(), O_RDWR); // the session's controlling terminal
        if (own < 0 || ::ioctl(own, TIOCSCTTY, 0) != 0 || ::dup2(own, STDIN_FILENO) < 0
            || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0 || ::setgid(account.pw_gid) != 0
            || ::setuid(account.pw_uid) != 0)
            ::_exit(126);
        char *environment[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
        ::execle("/bin/sh", "sh", "-c", command.c_str(), nullptr, environment);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(output);
    ::close(error);
    ::close(terminal);
    return {folder.readFile("out"), folder.readFile("err")};
}

// The installed helper answers the installing account through sudo -n; a start is let
// through only for a client whose running code the journal approves, with a living guardian.
TEST(DesktopToolsInstallRoot, SudoRequestsReachTheInstalledHelper)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs root files; runs only in the root suite";
    const passwd *account = ::getpwnam("nobody");
    if (!account || account->pw_uid == 0)
        GTEST_SKIP() << "no unprivileged account named nobody";
    for (const char *tool : {"/usr/bin/sudo", "/usr/sbin/visudo", "/usr/bin/objcopy"}) {
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is not installed";
    }
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";
    StubSystemd systemd;
    ASSERT_TRUE(systemd.bound);
    SystemFolders system;
    ASSERT_TRUE(system.bound);
    // The application's helper entry, stripped of its symbols, stands in for a release build.
    const test::ProgramResult stripped
        = test::runProgram({"/usr/bin/objcopy", "--strip-all", QUARNVEL_HELPER_ENTRY, system.folder / "quarnvel"});
    ASSERT_EQ(stripped.exitCode, 0) << stripped.output;
    ASSERT_EQ(system.install(*account), AdministratorInstaller::Answer::Kind::installed);

    // The account's shell is the client: it names itself and waits for sudo.
    const auto requestLine = [](const std::string &action) {
        return "/usr/bin/sudo -n " + DesktopToolsLayout::helperExecutable() + " --quarnvel-desktop-request " + action
            + " 6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2B $$ 86400 0";
    };
    const auto request = [&](const std::string &action) {
        const test::AccountRun run
            = test::runAs(account->pw_uid, account->pw_gid, {"/bin/sh", "-c", requestLine(action)});
        EXPECT_EQ(run.error, "") << action;
        const auto receipt = DesktopToolsReceipt::decode(run.output);
        EXPECT_TRUE(receipt) << action << ": " << run.output;
        EXPECT_EQ(receipt && receipt->succeeded, run.exitCode == 0) << action;
        return std::pair {run.exitCode, receipt.value_or(DesktopToolsReceipt {})};
    };
    const auto [inspected, inspection] = request("inspect");
    EXPECT_EQ(inspected, 0) << inspection.message;
    EXPECT_EQ(inspection.awakeActive, false);
    EXPECT_EQ(inspection.fanMode, DesktopFanMode::automatic);
    EXPECT_EQ(request("restoreAll").first, 0);
    // From a caller with a terminal, as in a shell: the reply keeps its own stream, byte for byte.
    const auto [onTerminal, errorsOnTerminal] = runOnTerminal(*account, requestLine("inspect"));
    EXPECT_EQ(errorsOnTerminal, "");
    EXPECT_EQ(onTerminal, inspection.replyText());

    const std::string unapproved = "Only the Quarnvel app that installed hardware access can start this control. "
                                   "After updating Quarnvel, click Update\u2026 in Fan & Battery.";
    EXPECT_EQ(request("awakeStart"), std::pair(78, DesktopToolsReceipt::failure(unapproved)));

    // Approve what the shell runs: the walk from the helper through sudo reaches it.
    std::ifstream shell("/bin/sh", std::ios::binary);
    const std::string shellBytes {std::istreambuf_iterator<char>(shell), {}};
    system.folder.writeFile("lib/quarnvel/desktop-tools/client.sha256", sha256Hex(shellBytes) + "\n", 0600);
    const auto [unguarded, waiting] = request("awakeStart");
    EXPECT_EQ(unguarded, 78);
    EXPECT_NE(waiting.message.find("still starting"), std::string::npos) << waiting.message;
    // With a terminal sudo adds its monitor process: shell, sudo, sudo, helper still fits.
    const std::string throughMonitor = runOnTerminal(*account, requestLine("awakeStart")).first;
    EXPECT_NE(throughMonitor.find("still starting"), std::string::npos) << throughMonitor;

    // One guardian turn by this root process; the start now gets past both checks and
    // fails only where this machine has no logind to hold the sleep lock.
    const DesktopToolsCLI::Context guardian = DesktopToolsCLI::Context::production();
    const auto guardianTurn = [&] {
        return DesktopToolsCLI::withStore(
            guardian, [&](DesktopToolsCLI::Held &held) { return DesktopToolsCLI::guardianTurn(guardian, held); });
    };
    ASSERT_TRUE(guardianTurn());
    const auto [started, receipt] = request("awakeStart");
    EXPECT_NE(receipt.message, unapproved);
    EXPECT_EQ(receipt.message.find("still starting"), std::string::npos) << receipt.message;

    // A boost of a fixture fan for a client that stays after its reply; once the client
    // has died, one guardian turn puts the fan back under automatic control.
    test::TemporaryFolder machine;
    const test::SysfsTree tree {machine};
    const std::string chip = tree.addChip("hwmon1", "platform/it87.2656", "it8728");
    tree.set(chip, "fan1_input", "1500\n");
    tree.set(chip, "fan1_min", "600\n");
    tree.set(chip, "fan1_max", "5000\n");
    tree.set(chip, "pwm1", "77\n", 0644);
    tree.set(chip, "pwm1_enable", "2\n", 0644);
    ASSERT_TRUE(test::bindOver(tree.root(), "/sys"));
    struct Unbind {
        ~Unbind() { (void)::umount2("/sys", MNT_DETACH); }
    } unbind;
    ASSERT_TRUE(guardianTurn());
    const int reply = ::open((machine / "reply").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t client = ::fork();
    if (client == 0) {
        if (::dup2(reply, STDOUT_FILENO) < 0 || ::setgid(account->pw_gid) != 0 || ::setuid(account->pw_uid) != 0)
            ::_exit(126);
        char *environment[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
        const std::string command = requestLine("fanMax") + "; exec sleep 60";
        ::execle("/bin/sh", "sh", "-c", command.c_str(), nullptr, environment);
        ::_exit(127);
    }
    ::close(reply);
    std::string boosted;
    for (int wait = 0; wait < 300 && !boosted.ends_with('\n'); ++wait) {
        ::usleep(50'000);
        boosted = machine.readFile("reply");
    }
    const auto boost = DesktopToolsReceipt::decode(boosted);
    ASSERT_TRUE(boost && boost->succeeded) << boosted;
    EXPECT_EQ(boost->fanMode, DesktopFanMode::max);
    EXPECT_EQ(std::stoi(tree.get(chip, "pwm1_enable")), 1) << "under manual control";
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    ASSERT_TRUE(guardianTurn());
    EXPECT_EQ(std::stoi(tree.get(chip, "pwm1_enable")), 2) << "automatic control as the kernel had it";
    auto store = DesktopToolsFileLeaseStore::open(DesktopToolsLayout::production().stateFolder, 0);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->load(), std::vector<DesktopToolsLease> {});
}

} // namespace
} // namespace quarnvel
