/*
 * Checks a helper plan from its policy text, through the command lines built from it, to the files
 * its installer leaves behind. The text tests build plans over the production layout and compare
 * them with literal strings. The installer tests run the script in a private tree: each takes the
 * plan's fallback command, may disturb the tree or the arguments first, and then judges exit code,
 * output and files. The policy digest ties these together, since the plan, the staged copy and the
 * installed executable must agree on it.
 */
#include "CleanSystemPlanFixture.h"
#include "clean/system/CleanSystemHelperPlan.h"
#include "foundation/Base64.h"
#include "platform/HomeLayout.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/RootFileTrust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <elf.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::HelperLayoutFixture;
using Operation = CleanSystemWire::Operation;

// Sixty-four lowercase characters is the shape the policy accepts; the cases below show 63, 65 and
// uppercase ones refused.
const std::string digestA(64, 'a');

// Fixes version, uid and bundle identifier at accepted values, so a refusal in a test comes from
// the name or the digest it passed in.
CleanSystemHelperPolicy policyFor(std::string username, std::string digest = digestA)
{
    return {1, 1000, std::move(username), std::move(digest), "com.quarnvel.app"};
}

using PlanFixture = test::CleanSystemPlanFixture;

TEST(CleanSystemHelperPlan, PolicyValidationAndBytes)
{
    // Each refused row departs from an accepted policy in one respect, so a wrong result points at
    // a single rule. The rows vary the name, then the digest, then the uid, the version and the
    // bundle identifier.
    struct Case {
        CleanSystemHelperPolicy policy;
        bool valid;
    };
    const Case cases[] = {
        {policyFor("alice"), true},
        {policyFor("a.b-c_1"), true},
        {policyFor("_svc"), true},
        {policyFor("1alice"), false},
        {policyFor("al ice"), false},
        {policyFor("al/ice"), false},
        {policyFor(""), false},
        {policyFor("alice\n"), false},
        {policyFor("alice", std::string(64, 'A')), false},
        {policyFor("alice", std::string(63, 'a')), false},
        {policyFor("alice", std::string(65, 'a')), false},
        {{1, 0, "alice", digestA, "com.quarnvel.app"}, false},
        {{2, 1000, "alice", digestA, "com.quarnvel.app"}, false},
        {{1, 1000, "alice", digestA, "com.quarnvel.app.QA"}, true},
        {{1, 1000, "alice", digestA, "com.quarnvel.App"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.policy.validate().has_value(), c.valid) << c.policy.username << " " << c.policy.bundleIdentifier;

    const CleanSystemHelperPolicy policy = policyFor("alice");
    // The bytes must be exact, with sorted keys and no spaces, because the installer receives this
    // text encoded and the installed policy file is compared with it again.
    EXPECT_EQ(policy.data(),
        R"({"binarySHA256":")" + digestA + R"(","bundleIdentifier":"com.quarnvel.app","uid":1000,"username":"alice","version":1})");
    EXPECT_EQ(CleanSystemHelperPolicy::fromData(policy.data()), policy);
    // The first text lacks the bundle identifier and the second has a negative uid; both are valid
    // JSON, so the refusal has to come from reading the fields.
    EXPECT_FALSE(CleanSystemHelperPolicy::fromData(R"({"binarySHA256":"x","uid":1000,"username":"a","version":1})"));
    EXPECT_FALSE(CleanSystemHelperPolicy::fromData(R"({"binarySHA256":"x","bundleIdentifier":"b","uid":-1,"username":"a","version":1})"));
}

TEST(CleanSystemHelperPlan, RuleAndCommandLines)
{
    // The production layout only supplies path strings here, which lets the expected lines be
    // written out literally.
    const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(
        HelperLayout::production(), policyFor("alice"), "/run/user/1000/QuarnvelAdminStage", "/usr/bin/quarnvel");
    const std::string helper = "/opt/quarnvel/QuarnvelCleanAdmin.bundle/Contents/MacOS/Quarnvel";
    // The rule spells out four complete command lines, one for each verb, so sudo grants the
    // helper with these arguments and not with others.
    EXPECT_EQ(plan.rule(),
        "alice ALL=(root) NOPASSWD: " + helper + " --quarnvel-clean-admin-v1 version, " + helper
            + " --quarnvel-clean-admin-v1 inspect, " + helper + " --quarnvel-clean-admin-v1 remove, " + helper
            + " --quarnvel-clean-admin-v1 revoke\n");
    const ChildCommand version = plan.command(std::nullopt);
    EXPECT_EQ(version, (ChildCommand {"/usr/bin/sudo",
                           {"-n", "--", helper, "--quarnvel-clean-admin-v1", "version"}, 5, 4096, std::nullopt}));
    // The limit 67,108,864 is 64 * 1024 * 1024; the next test shows that an input one byte longer
    // is no longer recognized.
    EXPECT_EQ(plan.command(Operation::remove, "frame"),
        (ChildCommand {"/usr/bin/sudo", {"-n", "--", helper, "--quarnvel-clean-admin-v1", "remove"}, 300,
            67'108'864, "frame"}));
    EXPECT_EQ(plan.revokeCommand().arguments.back(), "revoke");
    const ChildCommand fallback = plan.fallback();
    EXPECT_EQ(fallback.executable, "/usr/bin/pkexec");
    ASSERT_EQ(fallback.arguments.size(), 13u);
    EXPECT_EQ(fallback.arguments[2], AdministratorInstaller::script());
    // The script is argument 2 and its values begin at argument 4, which leaves 13 - 4 = 9 of
    // them. The refusal test further down edits arguments by these positions: 7 is the owner pair,
    // 10 the digest and 12 the encoded rule.
    const std::vector<std::string> values(fallback.arguments.begin() + 4, fallback.arguments.end());
    EXPECT_EQ(values,
        (std::vector<std::string> {"", "opt/quarnvel", "etc/sudoers.d", "0:0", "clean",
            "/run/user/1000/QuarnvelAdminStage/quarnvel", digestA, base64Encode(plan.policyData()),
            base64Encode(plan.rule())}));
}

TEST(CleanSystemHelperPlan, RecognizesOnlyItsOwnCommandLines)
{
    const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(
        HelperLayout::production(), policyFor("alice"), "/run/user/1000/QuarnvelAdminStage", "/usr/bin/quarnvel");
    // Differs from the first plan in the account name alone. The sudo command lines carry no
    // account, so the fallback, whose policy and rule name it, is what tells the two plans apart.
    const CleanSystemHelperPlan other = CleanSystemHelperPlan::make(
        HelperLayout::production(), policyFor("bob"), "/run/user/1000/QuarnvelAdminStage", "/usr/bin/quarnvel");
    // Takes the command by value, so a row changes its own copy and the plan's command stays as
    // built.
    const auto with = [](ChildCommand command, std::function<void(ChildCommand &)> change) {
        change(command);
        return command;
    };
    struct Case {
        const char *name;
        ChildCommand command;
        bool recognized;
    };
    // Inspect and remove need a non-empty input within the bound, while version and fallback must
    // have none. The oversized row is 67,108,864 + 1 bytes long. The reordered row swaps "-n" and
    // "--", so the same words in another order are refused too.
    const Case cases[] = {
        {"version", plan.command(std::nullopt), true},
        {"revoke", plan.revokeCommand(), true},
        {"inspect with a frame", plan.command(Operation::inspect, "x"), true},
        {"remove with a frame", plan.command(Operation::remove, "x"), true},
        {"fallback", plan.fallback(), true},
        {"inspect without input", plan.command(Operation::inspect), false},
        {"inspect with empty input", plan.command(Operation::inspect, ""), false},
        {"inspect over the bound", plan.command(Operation::inspect, std::string(67'108'865, 'x')), false},
        {"version with input", plan.command(std::nullopt, "x"), false},
        {"arguments reordered",
            with(plan.command(std::nullopt), [](auto &c) { std::swap(c.arguments[0], c.arguments[1]); }), false},
        {"extra argument", with(plan.command(std::nullopt), [](auto &c) { c.arguments.push_back("x"); }), false},
        {"other sudo path", with(plan.command(std::nullopt), [](auto &c) { c.executable = "/bin/sudo"; }), false},
        {"fallback of another account", other.fallback(), false},
        {"fallback with input", with(plan.fallback(), [](auto &c) { c.standardInput = "x"; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plan.recognizes(c.command), c.recognized) << c.name;
}

TEST(CleanSystemHelperPlan, CurrentPlanIsTheRunningProgramForThisAccount)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the plan is refused to root by design; runs as the unprivileged test user";
    test::TemporaryFolder runtime;
    const auto plan = CleanSystemHelperPlan::current(HelperLayout::production(), runtime.path());
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->policy().uid, ::getuid());
    EXPECT_EQ(plan->stagedExecutable(), runtime.path() + "/QuarnvelAdminStage/quarnvel");
    // Computes the digest afresh from the running file, so a policy that carried a digest from
    // elsewhere would fail here.
    EXPECT_EQ(plan->policy().binarySHA256, RootFileTrust::digest(plan->runningExecutable()));
    // Without a runtime folder the copy is staged below the home folder.
    const test::TemporaryFolder home;
    const auto belowHome = privateStagingFolder(HomeLayout::forHome(home.path(), ::getuid()));
    ASSERT_TRUE(belowHome);
    const auto stagedAtHome = CleanSystemHelperPlan::current(HelperLayout::production(), *belowHome);
    ASSERT_TRUE(stagedAtHome) << stagedAtHome.error().message();
    EXPECT_EQ(stagedAtHome->stagedExecutable(), home.path() + "/.cache/Quarnvel/tmp/QuarnvelAdminStage/quarnvel");
    // No private folder at all: no staging in a shared one.
    const auto shared = CleanSystemHelperPlan::current(HelperLayout::production(), std::nullopt);
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error(), CleanSystemError::refused("Invalid source application."));
    // Looks at the production paths. The policy holds the digest of the test program itself, which
    // no installation on the machine is expected to match.
    EXPECT_FALSE(plan->installedFilesMatch());
}

TEST(CleanSystemHelperPlan, InstallerScriptInstallsAndLeavesNothingBehind)
{
    PlanFixture fixture;
    ::rmdir((fixture / "opt/quarnvel").c_str()); // created by the script
    const test::ProgramResult result = fixture.runInstaller();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Splits the output at newlines and drops empty lines. The exchange hands over the finished
    // line and empties the buffer in one step. Text after the last newline is not kept:
    // "a\n\nb\nc" gives "a" and "b".
    const auto lines = [&] {
        std::vector<std::string> all;
        std::string line;
        for (const char c : result.output) {
            if (c != '\n')
                line += c;
            else if (!line.empty())
                all.push_back(std::exchange(line, {}));
        }
        return all;
    }();
    // Finds the traced command that starts the script's cleanup. The success mark has to be the
    // line directly before it, so success is reported once the work is done and before the
    // temporary files go.
    const auto boundary = std::ranges::find_if(lines, [](const std::string &l) { return l.starts_with("+ /bin/rm -rf "); });
    ASSERT_NE(boundary, lines.end()) << result.output;
    // Without this check the step back to the previous line would leave the vector when the
    // cleanup is the first line.
    ASSERT_NE(boundary, lines.begin());
    EXPECT_EQ(*(boundary - 1), "__QUARNVEL_CLEAN_INSTALL_OK__");
    EXPECT_TRUE(fixture.leftovers().empty());

    struct stat info {};
    ASSERT_EQ(::stat((fixture / "opt/quarnvel").c_str(), &info), 0);
    // The mask 07777 drops the file type but keeps the set-user, set-group and sticky bits, so
    // equality with 0755 also proves that none of those is set.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const std::string installed = fixture.plan.installedExecutable();
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(fixture.folder.readFile("root/" + fixture.layout.policy()), fixture.plan.policyData());
    EXPECT_EQ(fixture.folder.readFile("root/" + fixture.layout.rule()), fixture.plan.rule());
    ASSERT_EQ(::stat((fixture / fixture.layout.rule()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0440u);
    EXPECT_TRUE(fixture.plan.installedFilesMatch());

    // A second installation replaces the first in place.
    ASSERT_EQ(fixture.runInstaller().exitCode, 0);
    EXPECT_TRUE(fixture.plan.installedFilesMatch());
    EXPECT_TRUE(fixture.leftovers().empty());

    struct Tamper {
        const char *name;
        std::function<void(PlanFixture &)> apply;
    };
    // Each change spoils one property of a finished installation and leaves the rest in place, so
    // the comparison has to look at mode, length and content separately.
    const Tamper tampers[] = {
        {"policy mode 0644", [](auto &f) { ::chmod((f / f.layout.policy()).c_str(), 0644); }},
        {"rule one byte longer",
            [](auto &f) {
                ::chmod((f / f.layout.rule()).c_str(), 0640);
                // An installed rule has mode 0440, which its owner cannot open for writing, hence
                // the chmod before this line. The one after it restores 0440, so the extra byte is
                // the sole difference left.
                f.folder.writeFile("root/" + f.layout.rule(), f.plan.rule() + "#", 0440);
                ::chmod((f / f.layout.rule()).c_str(), 0440);
            }},
        {"other executable", [](auto &f) {
             ::chmod(f.plan.installedExecutable().c_str(), 0755);
             // Another tag in the same layout gives a file of equal size and mode, so just its
             // content can reveal the change.
             f.folder.writeFile("root/" + f.layout.executable(), test::elfWithDynamicTag(DT_SONAME), 0755);
         }},
    };
    for (const Tamper &tamper : tampers) {
        // A new fixture for each row, because a tampered installation would carry its damage into
        // the next one.
        PlanFixture tampered;
        ASSERT_EQ(tampered.runInstaller().exitCode, 0);
        tamper.apply(tampered);
        EXPECT_FALSE(tampered.plan.installedFilesMatch()) << tamper.name;
    }
}

TEST(CleanSystemHelperPlan, InstallerScriptRefusesUnsafeStateBeforeReplacingAnything)
{
    // A row may prepare the tree with arrange, edit the installer's arguments with change, or
    // leave either one empty. The script answers 77 for a wrong caller, 64 for a missing argument,
    // 1 for a rule that fails the syntax check and 78 for the other states listed.
    struct Case {
        const char *name;
        std::function<void(PlanFixture &)> arrange;
        std::function<void(ChildCommand &)> change;
        int exitCode;
    };
    const std::string policyFile = "opt/quarnvel/quarnvel-clean-admin-policy.json";
    const Case cases[] = {
        {"another caller than the owner", {}, [](auto &c) { c.arguments[7] = std::to_string(::getuid() + 1) + ":0"; },
            77},
        {"helper folder is a link",
            [](auto &f) {
                ::rmdir((f / "opt/quarnvel").c_str());
                // The existing folder has to be removed first, since a link cannot be made over
                // it. The link's target is a proper 0755 folder, so being a link is the one thing
                // wrong.
                f.folder.makeFolder("root/elsewhere", 0755);
                f.folder.makeSymlink(f / "elsewhere", "root/opt/quarnvel");
            },
            {}, 78},
        {"helper folder writable by its group", [](auto &f) { ::chmod((f / "opt/quarnvel").c_str(), 0775); }, {}, 78},
        {"ancestor writable by others", [](auto &f) { ::chmod((f / "etc").c_str(), 0757); }, {}, 78},
        {"dangling link where the sudoers folder goes",
            [](auto &f) {
                ::rmdir((f / "etc/sudoers.d").c_str());
                f.folder.makeSymlink(f / "missing", "root/etc/sudoers.d");
            },
            {}, 78},
        {"policy file with two links",
            [&](auto &f) {
                // The link made next gives this file a second name in the same folder. Its link
                // count becomes 2 while it remains a regular file.
                f.folder.writeFile("root/" + policyFile, "{}", 0444);
                ::link((f / policyFile).c_str(), (f / "opt/quarnvel/other").c_str());
            },
            {}, 78},
        {"rule file is a link", [](auto &f) { f.folder.makeSymlink("/etc/passwd", "root/etc/sudoers.d/quarnvel-clean"); },
            {}, 78},
        {"bundle writable by others",
            [](auto &f) { f.folder.makeFolder("root/opt/quarnvel/QuarnvelCleanAdmin.bundle", 0777);
                ::chmod((f / "opt/quarnvel/QuarnvelCleanAdmin.bundle").c_str(), 0777); },
            {}, 78},
        {"digest mismatch", {}, [](auto &c) { c.arguments[10] = std::string(64, '0'); }, 78},
        {"staged copy is a link",
            [](auto &f) {
                // The staged bytes are still reachable through the link and their digest still
                // fits, so the refusal must come from the link itself.
                const std::string staged = f.plan.stagedExecutable();
                ::rename(staged.c_str(), (staged + ".real").c_str());
                ::symlink((staged + ".real").c_str(), staged.c_str());
            },
            {}, 78},
        {"rule that fails the syntax check", {}, [](auto &c) { c.arguments[12] = base64Encode("not a rule\n"); }, 1},
        {"missing argument", {}, [](auto &c) { c.arguments.pop_back(); }, 64},
    };
    for (const Case &c : cases) {
        PlanFixture fixture;
        // Calling an empty std::function throws, so rows without a preparation are skipped here;
        // runInstaller guards the change in the same way.
        if (c.arrange)
            c.arrange(fixture);
        const test::ProgramResult result = fixture.runInstaller(c.change);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        EXPECT_EQ(result.output.find("__QUARNVEL_CLEAN_INSTALL_OK__\n"), std::string::npos) << c.name;
        EXPECT_TRUE(fixture.leftovers().empty()) << c.name;
        struct stat info {};
        // Uses lstat so that a link at the helper path, even a dangling one, would count as
        // something installed.
        EXPECT_NE(::lstat(fixture.plan.installedExecutable().c_str(), &info), 0) << c.name;
        // The rule path may still hold what a row put there, such as its link, so absence is not
        // demanded. The check fails just for a regular file with one link and mode 0440, the form
        // an installation leaves. When stat fails, the first operand ends the expression before
        // info is read.
        EXPECT_NE(::stat((fixture / "etc/sudoers.d/quarnvel-clean").c_str(), &info) == 0 && S_ISREG(info.st_mode)
                && info.st_nlink == 1 && (info.st_mode & 07777) == 0440,
            true)
            << c.name;
    }
}

} // namespace
} // namespace quarnvel
