/*
 * Exercises the plan that yields an account's maintenance helper, its sudoers rule and the command
 * lines around them. The first two tests compare values built from the production layout and start
 * no process. The others run the installer script and the helper text as real child processes over
 * a fixture's private root, then compare exit codes, output and the files left behind. Installed
 * files have to exist before the match check can hold, so tampering starts from a completed
 * install. Cases that damage the tree or the installer's arguments get a fixture of their own,
 * which keeps one row's damage away from the next.
 */
#include "OptimizeHelperFixture.h"
#include "foundation/Base64.h"
#include "foundation/Sha256.h"
#include "privileged/AdministratorInstaller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::OptimizeHelperFixture;
using test::ProgramResult;
using test::runProgram;
using Operation = OptimizePrivilegedOperation;

// The name is pasted unquoted into the sudoers rule, so a blank or a newline in it could add words
// or a whole second line there. A dot and a hyphen pass inside a name, as in "a.b-c_d", but not as
// its first character; an underscore passes in both places.
TEST(OptimizeHelperPlan, AcceptsOnlyPlainAccountNames)
{
    struct Case {
        const char *name;
        std::uint32_t uid;
        bool accepted;
    };
    // A refused row differs from an accepted one in a single respect. The row with uid 0 keeps the
    // good name "alice", so its refusal can come from the uid alone.
    const Case cases[] = {
        {"alice", 501, true},
        {"a.b-c_d", 501, true},
        {"_maintenance", 501, true},
        {"alice", 0, false},
        {"", 501, false},
        {"al ice", 501, false},
        {"al'ice", 501, false},
        {"al/ice", 501, false},
        {"1alice", 501, false},
        {"-alice", 501, false},
        {".alice", 501, false},
        {"alice\n", 501, false},
    };
    for (const Case &c : cases) {
        const auto plan = OptimizeHelperPlan::make(c.name, c.uid, HelperLayout::production());
        EXPECT_EQ(plan.has_value(), c.accepted) << c.name;
        if (!plan) {
            // The refusals share one error, so it does not tell whether the name or the uid was at
            // fault.
            EXPECT_EQ(plan.error(), ChildCommandError::refused(std::string(OptimizeHelperPlan::unverifiedAccount)));
        }
    }
}

TEST(OptimizeHelperPlan, CommandLinesAndTheAllowRule)
{
    const OptimizeHelperPlan plan
        = OptimizeHelperPlan::make("alice", 501, HelperLayout::production()).value();
    const std::string helper = "/opt/quarnvel/quarnvel-admin";
    EXPECT_EQ(plan.helperPath(), helper);
    EXPECT_EQ(plan.rulePath(), "/etc/sudoers.d/quarnvel-optimize");
    EXPECT_EQ(plan.rule(), "alice ALL=(root) NOPASSWD: " + helper + "\n");
    // With no operation given, the command is the version probe. The -n option makes sudo fail
    // instead of asking for a password, so a missing rule shows up as a failed command and not as
    // a waiting prompt.
    EXPECT_EQ(plan.command(std::nullopt),
        (ChildCommand {"/usr/bin/sudo", {"-n", "--", helper, "version"}, 5, 65'536, std::nullopt}));
    // Repair carries the uid as an argument, and the helper refuses one that is not its own
    // account's; the last test passes "0" to show it.
    EXPECT_EQ(plan.command(Operation::repairUserPermissions),
        (ChildCommand {
            "/usr/bin/sudo", {"-n", "--", helper, "repair-permissions", "501"}, 300, 65'536, std::nullopt}));
    EXPECT_EQ(plan.command(Operation::releaseMemory).arguments.back(), "memory-purge");
    EXPECT_EQ(plan.command(Operation::periodicMaintenance).arguments.back(), "periodic");
    EXPECT_EQ(plan.revokeCommand(),
        (ChildCommand {"/usr/bin/sudo", {"-n", "--", helper, "revoke"}, 5, 65'536, std::nullopt}));

    const ChildCommand installer = plan.installer();
    EXPECT_EQ(installer.executable, "/usr/bin/pkexec");
    // The first three arguments are left out here; the values follow from index 3. That puts the
    // kind at index 8, the helper text at 9, its digest at 10 and the rule at 11, the positions
    // the refusal test overwrites by number. A change in this order has to be made there too.
    const std::vector<std::string> values(installer.arguments.begin() + 3, installer.arguments.end());
    EXPECT_EQ(values,
        (std::vector<std::string> {"quarnvel-install", "", "opt/quarnvel", "etc/sudoers.d", "0:0", "maintenance",
            base64Encode(plan.helper()), sha256Hex(plan.helper()), base64Encode(plan.rule())}));

    // The command is taken by value, so a row alters its own copy and the shared installer stays
    // intact for the rows after it.
    const auto with = [](ChildCommand command, const std::function<void(ChildCommand &)> &change) {
        change(command);
        return command;
    };
    struct Case {
        const char *name;
        ChildCommand command;
        bool recognized;
    };
    // Bob's repair differs from Alice's in one argument, 502 against 501. His version command
    // would not serve as a refused row, because it names no account and equals hers.
    const OptimizeHelperPlan other
        = OptimizeHelperPlan::make("bob", 502, HelperLayout::production()).value();
    // The installer is recognised whatever its time-out, while program, arguments and input have
    // to agree. Input is optional in a command, so merely setting it is enough for a refusal.
    const Case cases[] = {
        {"version", plan.command(std::nullopt), true},
        {"each operation", plan.command(Operation::periodicMaintenance), true},
        {"revoke", plan.revokeCommand(), true},
        {"installer whatever its time-out", with(installer, [](auto &c) { c.timeout = 1; }), true},
        {"version with one more argument",
            with(plan.command(std::nullopt), [](auto &c) { c.arguments.push_back("x"); }), false},
        {"installer one character different", with(installer, [](auto &c) { c.arguments[2].back() = ' '; }), false},
        {"another account's installer", other.installer(), false},
        {"another account's repair", other.command(Operation::repairUserPermissions), false},
        {"with input", with(plan.revokeCommand(), [](auto &c) { c.standardInput = ""; }), false},
        {"another program", with(plan.revokeCommand(), [](auto &c) { c.executable = "/bin/sh"; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plan.recognizes(c.command), c.recognized) << c.name;
}

TEST(OptimizeHelperPlan, InstallerWritesBothFilesAndTheCheckCatchesEveryChange)
{
    OptimizeHelperFixture fixture;
    ::rmdir((fixture / "opt/quarnvel").c_str()); // created by the installer
    // Shows that the check can fail at all, so the later positive result means something.
    EXPECT_FALSE(fixture.plan.installedFilesMatch());
    const ProgramResult installed = fixture.runInstaller();
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    const std::vector<std::string> lines = AdministratorInstaller::linesBeforeTrap(installed.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "__QUARNVEL_INSTALL_OK__");
    EXPECT_TRUE(fixture.leftovers().empty());
    // Paths given to the folder start with "root/", while the fixture's own slash operator already
    // begins inside that root. Both spellings reach the same file.
    EXPECT_EQ(fixture.folder.readFile("root/opt/quarnvel/quarnvel-admin"), fixture.plan.helper());
    EXPECT_EQ(fixture.folder.readFile("root/etc/sudoers.d/quarnvel-optimize"), fixture.plan.rule());
    EXPECT_TRUE(fixture.plan.installedFilesMatch());
    ASSERT_EQ(fixture.runInstaller().exitCode, 0); // again, in place
    // Installing over existing, matching files has to succeed and leave them matching, so a
    // repeated install does no harm.
    EXPECT_TRUE(fixture.plan.installedFilesMatch());

    struct Tamper {
        const char *name;
        std::function<void(OptimizeHelperFixture &)> apply;
    };
    const Tamper tampers[] = {
        {"one extra byte",
            [](auto &f) { f.folder.writeFile("root/opt/quarnvel/quarnvel-admin", f.plan.helper() + "\n", 0755); }},
        {"group-writable sudoers folder", [](auto &f) { ::chmod((f / "etc/sudoers.d").c_str(), 0775); }},
        {"rule 0640", [](auto &f) { ::chmod((f / "etc/sudoers.d/quarnvel-optimize").c_str(), 0640); }},
        {"helper with two links",
            [](auto &f) { ::link((f / "opt/quarnvel/quarnvel-admin").c_str(), (f / "opt/quarnvel/other").c_str()); }},
        {"helper is a link to an identical file",
            [](auto &f) {
                // The copy has the right text and mode, so what remains for the check to notice is
                // that the helper's path is a link.
                f.folder.writeFile("root/opt/copy", f.plan.helper(), 0755);
                ::unlink((f / "opt/quarnvel/quarnvel-admin").c_str());
                // The link's target comes first, as a full path; the second argument is where the
                // link is made, relative to the folder.
                f.folder.makeSymlink(f / "opt/copy", "root/opt/quarnvel/quarnvel-admin");
            }},
        {"another account's helper",
            [](auto &f) {
                // The helper text depends on the account it was made for. In a root test run the
                // plan's uid is 1000, so this one is made for 1001 and differs although its path
                // and mode are right.
                const auto other = OptimizeHelperPlan::make("someone", f.plan.uid() + 1, f.layout).value();
                f.folder.writeFile("root/opt/quarnvel/quarnvel-admin", other.helper(), 0755);
            }},
    };
    for (const Tamper &tamper : tampers) {
        OptimizeHelperFixture tampered;
        // A failed install has to end the test here. With nothing installed the match check would
        // be false anyway, and the tampering would seem to be caught.
        ASSERT_EQ(tampered.runInstaller().exitCode, 0);
        tamper.apply(tampered);
        EXPECT_FALSE(tampered.plan.installedFilesMatch()) << tamper.name;
    }
}

TEST(OptimizeHelperPlan, InstallerRefusesUnsafeStateBeforeReplacingAnything)
{
    // A row spoils either the tree, through arrange, or the installer's arguments, through change.
    // In this table 78 answers a bad tree or a wrong digest, 64 a wrong kind or argument count,
    // and 1 a rule that fails the syntax check.
    struct Case {
        const char *name;
        std::function<void(OptimizeHelperFixture &)> arrange;
        std::function<void(ChildCommand &)> change;
        int exitCode;
    };
    // Values after the kind: helper text, its digest, the rule.
    const Case cases[] = {
        {"helper folder is a link",
            [](auto &f) {
                ::rmdir((f / "opt/quarnvel").c_str());
                // The link's target is an ordinary 0755 folder, so the refusal is due to the link
                // and not to what it leads to.
                f.folder.makeFolder("root/elsewhere", 0755);
                f.folder.makeSymlink(f / "elsewhere", "root/opt/quarnvel");
            },
            {}, 78},
        {"sudoers folder writable by its group", [](auto &f) { ::chmod((f / "etc/sudoers.d").c_str(), 0775); }, {}, 78},
        {"rule is a link",
            [](auto &f) {
                ::unlink((f / "etc/sudoers.d/quarnvel-optimize").c_str());
                // This row leaves no regular file at the rule path, so the comparison with the
                // previous rule further down passes it over.
                f.folder.makeSymlink("/etc/passwd", "root/etc/sudoers.d/quarnvel-optimize");
            },
            {}, 78},
        {"helper with two links",
            [](auto &f) {
                f.folder.writeFile("root/opt/quarnvel/quarnvel-admin", "old", 0755);
                ::link((f / "opt/quarnvel/quarnvel-admin").c_str(), (f / "opt/quarnvel/other").c_str());
            },
            {}, 78},
        {"helper text that is not the digest's", {}, [](auto &c) { c.arguments[9] = base64Encode("#!/bin/sh\n"); }, 78},
        {"rule that fails the syntax check", {}, [](auto &c) { c.arguments[11] = base64Encode("not a rule\n"); }, 1},
        {"unknown kind", {}, [](auto &c) { c.arguments[8] = "other"; }, 64},
        {"one argument more", {}, [](auto &c) { c.arguments.push_back("x"); }, 64},
    };
    for (const Case &c : cases) {
        OptimizeHelperFixture fixture;
        // The old rule has to be in place before arrange runs, because one row unlinks it. It is
        // also the text that shows whether a refused install replaced anything.
        fixture.folder.writeFile("root/etc/sudoers.d/quarnvel-optimize", "previous rule\n", 0440);
        // Calling an empty std::function throws, and several rows leave arrange empty.
        if (c.arrange)
            c.arrange(fixture);
        const ProgramResult result = fixture.runInstaller(c.change);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        // The marker may not appear on a line end anywhere in the output, since it is how a
        // finished install is told from a refused one.
        EXPECT_EQ(result.output.find("__QUARNVEL_INSTALL_OK__\n"), std::string::npos) << c.name;
        EXPECT_TRUE(fixture.leftovers().empty()) << c.name;
        struct stat info { };
        // lstat looks at the path itself. With stat, the row that links to /etc/passwd would count
        // as a regular file, and that file's text would be compared with the previous rule.
        if (::lstat((fixture / "etc/sudoers.d/quarnvel-optimize").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            EXPECT_EQ(fixture.folder.readFile("root/etc/sudoers.d/quarnvel-optimize"), "previous rule\n") << c.name;
        }
        EXPECT_FALSE(fixture.plan.installedFilesMatch()) << c.name;
    }
}

// The helper run by /bin/sh; the root check is answered by a stand-in for "id" so the
// rest of the script runs unprivileged against the fixture's rule path.
TEST(OptimizeHelperPlan, HelperChecksTheCallerAndItsArguments)
{
    OptimizeHelperFixture fixture;
    const std::string text = fixture.plan.helper();
    fixture.folder.writeFile("helper", text, 0755);
    std::string asRoot = text;
    const std::string idCall = "/usr/bin/id -u";
    // If the helper stops containing this exact call, find returns npos and replace throws
    // std::out_of_range. The test then fails loudly instead of running a script whose root check
    // was never answered.
    asRoot.replace(asRoot.find(idCall), idCall.size(), "echo 0");
    fixture.folder.writeFile("helper-as-root", asRoot, 0755);
    const std::string uid = std::to_string(fixture.plan.uid());
    const std::string user = fixture.plan.username();
    const auto run = [&](const std::string &script, std::vector<std::string> arguments, const std::string &sudoUid,
                         const std::string &sudoUser) {
        // env -i empties the environment, so SUDO_UID and SUDO_USER from the tester's own session
        // cannot reach the script; it sees the values passed here.
        std::vector<std::string> argv {
            "/usr/bin/env", "-i", "SUDO_UID=" + sudoUid, "SUDO_USER=" + sudoUser, "/bin/sh", fixture.folder / script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv);
    };
    struct Case {
        const char *name;
        const char *script;
        std::vector<std::string> arguments;
        std::string sudoUid;
        std::string sudoUser;
        int exitCode;
        std::string output;
    };
    // Exit code 77 stands for a caller who is not root or not the expected account, 64 for wrong
    // arguments. Caller rows use the valid "version", so the arguments cannot be what is refused.
    // Repair with the right uid gets past the argument check and still ends with 78. Revoke
    // succeeds when there is no rule, so it can be repeated.
    const Case cases[] = {
        {"not root", "helper", {"version"}, uid, user, 77, ""},
        {"another SUDO_UID", "helper-as-root", {"version"}, std::to_string(fixture.plan.uid() + 1), user, 77, ""},
        {"another SUDO_USER", "helper-as-root", {"version"}, uid, user + "x", 77, ""},
        {"version", "helper-as-root", {"version"}, uid, user, 0, "quarnvel-v1\n"},
        {"version with an argument", "helper-as-root", {"version", "x"}, uid, user, 64, ""},
        {"no subcommand", "helper-as-root", {}, uid, user, 64, ""},
        {"unknown subcommand", "helper-as-root", {"dump-btm"}, uid, user, 64, ""},
        {"repair for another account", "helper-as-root", {"repair-permissions", "0"}, uid, user, 64, ""},
        {"repair with a third argument", "helper-as-root", {"repair-permissions", uid, "x"}, uid, user, 64, ""},
        {"repair has no safe form here", "helper-as-root", {"repair-permissions", uid}, uid, user, 78, ""},
        {"revoke without a rule", "helper-as-root", {"revoke"}, uid, user, 0, "revoked\n"},
    };
    for (const Case &c : cases) {
        // The conversion to std::string compares the text; two const char pointers would be
        // compared by address.
        if (::getuid() == 0 && c.script == std::string("helper"))
            continue; // root passes the first check
        const ProgramResult result = run(c.script, c.arguments, c.sudoUid, c.sudoUser);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        EXPECT_EQ(result.output, c.output) << c.name;
    }

    // A rule is removed; a link at the rule path is refused and left.
    fixture.folder.writeFile("root/etc/sudoers.d/quarnvel-optimize", fixture.plan.rule(), 0440);
    EXPECT_EQ(run("helper-as-root", {"revoke"}, uid, user).exitCode, 0);
    struct stat info { };
    // A non-zero result from lstat means nothing is left at the path, not even a dangling link.
    EXPECT_NE(::lstat((fixture / "etc/sudoers.d/quarnvel-optimize").c_str(), &info), 0);
    fixture.folder.writeFile("target", "kept", 0644);
    fixture.folder.makeSymlink(fixture.folder / "target", "root/etc/sudoers.d/quarnvel-optimize");
    EXPECT_EQ(run("helper-as-root", {"revoke"}, uid, user).exitCode, 78);
    // Zero means the link itself is still there, and the unchanged target shows that revoke did
    // not act through it.
    EXPECT_EQ(::lstat((fixture / "etc/sudoers.d/quarnvel-optimize").c_str(), &info), 0);
    EXPECT_EQ(fixture.folder.readFile("target"), "kept");
}

} // namespace
} // namespace quarnvel
