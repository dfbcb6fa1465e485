/*
 * Installs the cleaning helper as root inside a private mount namespace and drives it through sudo
 * as the account nobody, from installation to revocation. Bind mounts lay folders of a temporary
 * tree over /opt, /etc/sudoers.d and /var/log, so the helper runs on its production paths while
 * its changes there land in the fixture. The test is one long sequence in which later steps use
 * what earlier ones left, such as the inspected snapshot that a remove request has to carry. Each
 * refusal step changes a single owner or group and puts it back before the next step.
 */
#include "clean/system/CleanSystemHelperPlan.h"
#include "clean/system/CleanSystemWire.h"
#include "privileged/HelperLayoutFixture.h"
#include "privileged/RootFileTrust.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using CleanSystemWire::Operation;
using Source = CleanSystemSourceID;
using test::AccountRun;
using test::runAs;

// The target must already exist and be of the same kind, since a file can only be bound over a
// file and a folder over a folder.
bool bindOver(const std::string &source, const char *target)
{
    return ::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

// Sets both the access and the modification time to that many seconds before now. A link would be
// dated itself, not what it points to. The function returns void because ASSERT_EQ needs that.
void age(const std::string &path, std::int64_t seconds)
{
    const timespec when {::time(nullptr) - seconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(CleanSystemHelperEndToEnd, InstalledHelperServesOneAccountThroughSudoUntilRevoked)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "installs a helper as root; runs only in the root suite";
    const passwd *account = ::getpwnam("nobody");
    // Root is ruled out because sudo started by root would prove nothing about the rule installed
    // for one account.
    if (!account || account->pw_uid == 0)
        GTEST_SKIP() << "no unprivileged account named nobody";
    // journalctl has to exist even though its real program is not run, because the script below is
    // bound over that path.
    for (const char *tool : {"/usr/bin/sudo", "/usr/sbin/visudo", "/usr/bin/journalctl", "/usr/bin/objcopy"}) {
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is not installed";
    }
    // Mounts made after this point are seen by this process and its children only, so the
    // machine's own folders stay as they are.
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace available";

    test::TemporaryFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    folder.makeFolder("opt", 0755);
    folder.makeFolder("sudoers.d", 0755);
    folder.makeFolder("log/journal", 0755);
    // Mode 0700 keeps the staged executable out of other accounts' reach between taking its digest
    // and installing it.
    folder.makeFolder("stage", 0700);
    // Only old.log.1 may be found eligible: fresh.log.1 has a rotated name but is new, notes.txt
    // is old but has no rotated name, and the journal file is neither.
    folder.writeFile("log/old.log.1", "old", 0640);
    folder.writeFile("log/fresh.log.1", "fresh", 0640);
    folder.writeFile("log/notes.txt", "kept", 0640);
    folder.writeFile("log/journal/system.journal", "journal", 0640);
    age(folder / "log/old.log.1", 30 * 86'400);
    age(folder / "log/notes.txt", 30 * 86'400);
    // The script records its arguments in the file erased, so the journal step can be checked by
    // its command line without a real journal.
    folder.writeFile("journalctl", "#!/bin/sh\necho \"$@\" > " + (folder / "erased") + "\n", 0755);
    // All four binds have to be in place before the install command runs, or it would write to the
    // machine's real folders.
    ASSERT_TRUE(bindOver(folder / "opt", "/opt"));
    ASSERT_TRUE(bindOver(folder / "sudoers.d", "/etc/sudoers.d"));
    ASSERT_TRUE(bindOver(folder / "log", "/var/log"));
    ASSERT_TRUE(bindOver(folder / "journalctl", "/usr/bin/journalctl"));

    // The application's helper entry, stripped of its symbols, stands in for a release build.
    const test::ProgramResult stripped
        = test::runProgram({"/usr/bin/objcopy", "--strip-all", QUARNVEL_HELPER_ENTRY, folder / "stage/quarnvel"});
    ASSERT_EQ(stripped.exitCode, 0) << stripped.output;
    // Stripping changes the bytes, so the digest is taken from the stripped file, the one the plan
    // installs.
    const auto digest = RootFileTrust::digest(folder / "stage/quarnvel");
    ASSERT_TRUE(digest) << digest.error().message();
    const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(HelperLayout::production(),
        {1, account->pw_uid, account->pw_name, *digest, "com.quarnvel.app"}, folder / "stage",
        folder / "stage/quarnvel");

    const test::ProgramResult installed = test::runProgram(plan.fallback().arguments);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_TRUE(plan.installedFilesMatch());

    const std::string helper = plan.installedExecutable();
    // With -n sudo fails instead of asking for a password, so a call succeeds only when a rule
    // lets this account run exactly such a command without one.
    const auto sudo = [&](const std::string &word, const std::string &input = {}) {
        return runAs(account->pw_uid, account->pw_gid,
            {"/usr/bin/sudo", "-n", "--", helper, "--quarnvel-clean-admin-v1", word}, input);
    };
    // Encodes a request, sends it under the command word for the same operation and decodes the
    // reply. The checks are EXPECT because ASSERT cannot leave a lambda that returns a value; a
    // reply that does not decode becomes a default Response, so callers test snapshot or receipt
    // before using it.
    const auto exchange = [&](Operation operation, Source source, std::optional<CleanSystemSnapshot> expected = {}) {
        const auto frame = CleanSystemWire::encode(
            CleanSystemWire::Request {1, account->pw_uid, operation, source, std::move(expected)});
        const AccountRun run = sudo(std::string(CleanSystemWire::toString(operation)), frame.value_or(""));
        EXPECT_EQ(run.exitCode, 0) << run.error;
        const auto response = CleanSystemWire::decodeResponse(run.output);
        EXPECT_TRUE(response) << run.output << run.error;
        return response.value_or(CleanSystemWire::Response {});
    };

    const AccountRun version = sudo("version");
    ASSERT_EQ(version.exitCode, 0) << version.error;
    EXPECT_EQ(version.output, "quarnvel-clean-v1\n");

    const CleanSystemWire::Response logs = exchange(Operation::inspect, Source::systemLogs);
    ASSERT_TRUE(logs.snapshot) << logs.error.value_or("");
    ASSERT_EQ(logs.snapshot->eligibleRecords.size(), 1u);
    EXPECT_EQ(logs.snapshot->eligibleRecords[0].relativePath(), "old.log.1");
    const CleanSystemWire::Response removed = exchange(Operation::remove, Source::systemLogs, logs.snapshot);
    ASSERT_TRUE(removed.receipt) << removed.error.value_or("");
    EXPECT_EQ(removed.receipt->removedEntries, 1);

    const CleanSystemWire::Response journal = exchange(Operation::inspect, Source::unifiedLogs);
    ASSERT_TRUE(journal.snapshot) << journal.error.value_or("");
    const CleanSystemWire::Response erased = exchange(Operation::remove, Source::unifiedLogs, journal.snapshot);
    ASSERT_TRUE(erased.receipt) << erased.error.value_or("");
    // echo joins its arguments with single spaces and adds the newline, so this compares the whole
    // argument list the helper passed.
    EXPECT_EQ(folder.readFile("erased"), "--rotate --vacuum-time=1s\n");

    struct stat info { };
    EXPECT_NE(::lstat((folder / "log/old.log.1").c_str(), &info), 0);
    for (const char *kept : {"log/fresh.log.1", "log/notes.txt", "log/journal/system.journal"})
        EXPECT_EQ(::lstat((folder / kept).c_str(), &info), 0) << kept;

    // Another account's request is refused before anything is read from disk.
    const auto foreign = CleanSystemWire::encode(
        CleanSystemWire::Request {1, account->pw_uid + 1, Operation::inspect, Source::systemLogs, {}});
    // The caller is still nobody; only the uid inside the frame is one higher, so the mismatch
    // between the two is what gets refused.
    const AccountRun refused = sudo("inspect", foreign.value_or(""));
    EXPECT_EQ(refused.exitCode, 77);
    EXPECT_EQ(refused.output, "");

    // A root-owned folder on the way whose group is not root's makes every operation refuse.
    const std::string helperFolder = folder / "opt/quarnvel";
    // The owner stays root and only the group changes, so the refusal below can have no other
    // cause. The plan's own check has to notice the same change.
    ASSERT_EQ(::chown(helperFolder.c_str(), 0, 20), 0);
    const AccountRun foreignGroup = sudo("version");
    EXPECT_EQ(foreignGroup.exitCode, 77);
    EXPECT_EQ(foreignGroup.error, "Root administrator ancestor is writable or foreign-owned.\n");
    EXPECT_FALSE(plan.installedFilesMatch());
    ASSERT_EQ(::chown(helperFolder.c_str(), 0, 0), 0);
    EXPECT_TRUE(plan.installedFilesMatch());

    // A rule file that root does not own is left alone.
    const std::string rule = folder / "sudoers.d/quarnvel-clean";
    ASSERT_EQ(::chown(rule.c_str(), account->pw_uid, 0), 0);
    // sudo no longer reads such a rule, so the helper is started as sudo would start it.
    const AccountRun foreignRule = runAs(0, 0, {helper, "--quarnvel-clean-admin-v1", "revoke"}, {},
        {"SUDO_UID=" + std::to_string(account->pw_uid), "SUDO_USER=" + std::string(account->pw_name)});
    EXPECT_EQ(foreignRule.exitCode, 78) << foreignRule.error;
    EXPECT_EQ(foreignRule.output, "");
    EXPECT_EQ(::lstat(rule.c_str(), &info), 0);
    // Root gets the rule file back because the last step goes through sudo again and needs the
    // rule to be read.
    ASSERT_EQ(::chown(rule.c_str(), 0, 0), 0);

    const AccountRun revoked = sudo("revoke");
    EXPECT_EQ(revoked.exitCode, 0) << revoked.error;
    EXPECT_EQ(revoked.output, "revoked\n");
    EXPECT_NE(::lstat((folder / "sudoers.d/quarnvel-clean").c_str(), &info), 0);
    // Revoking deletes the rule but leaves the executable in place. The next version call
    // therefore fails for want of a rule, and the plan no longer matches because one of its files
    // is gone.
    EXPECT_EQ(::lstat(helper.c_str(), &info), 0);
    EXPECT_NE(sudo("version").exitCode, 0);
    EXPECT_FALSE(plan.installedFilesMatch());
}

} // namespace
} // namespace quarnvel
