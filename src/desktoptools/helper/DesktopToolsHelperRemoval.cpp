/*
 * Withdraws the helper's root access: the administrator rule, the recovery unit, the executable
 * and the guardian's record. perform() restores the requesting client's leases, compares the files
 * with what belongs to this helper, stops the guardian, moves the files into private stages and
 * deletes them there. A failure before the deletions puts captured files back where it can; a
 * later one reports what remains. The lease journal is read again between the stages, because a
 * control begun meanwhile would lose the helper that has to restore it. In a fixture the same
 * steps run on paths below the fixture's folder.
 */
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"

#include "desktoptools/helper/DesktopHelperCapture.h"
#include "desktoptools/helper/DesktopToolCommand.h"
#include "desktoptools/helper/DesktopToolsCommandPolicy.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/FixtureNamespace.h"
#include "foundation/SystemTools.h"
#include "platform/Sys.h"
#include "privileged/RootFileTrust.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

using Entry = DesktopHelperRemovalEntry;
using Captures = std::vector<std::unique_ptr<DesktopHelperCapturedFile>>;

// 128 MiB, the size limit for the helper executable.
constexpr std::int64_t helperBound = 134'217'728;
constexpr std::string_view nothingRemoved
    = "Turn everything off in Fan & Battery and close any other copy of Quarnvel, "
      "then choose Uninstall\u2026 again. Nothing was removed.";
// Ends an error raised after the guardian was stopped and before the deletions began; rollBack()
// has already run by then.
constexpr std::string_view incompleteSuffix
    = " Removal did not complete. The recovery service is stopped; retry removal or repair the helper before "
      "starting a control.";
// Ends an error raised once the deletions have begun; from there nothing is put back.
constexpr std::string_view revokedSuffix = " Access paths were revoked; a private captured artifact may remain. "
                                           "Inspect or repair the helper before another install.";
constexpr std::string_view success = "The captured control states were restored and the helper, administrator "
                                     "permission and recovery service were removed. Empty private coordination "
                                     "metadata is retained.";

// Returns a view into the argument, so the caller's string must outlive it. Text that is all blank
// gives an empty view.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blank = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::optional<std::string> accountName(std::uint32_t uid)
{
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16'384);
    // An unknown uid is no error to getpwuid_r: it returns 0 and leaves found null. The name
    // points into buffer, so it is copied before returning.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::string journalFolder(const DesktopToolsRemovalConfiguration &configuration)
{
    return configuration.path(DesktopToolsLayout::production().stateFolder);
}

// A reviewed file with exactly these permission bits, or the refusal.
DesktopToolsResult<Entry> reviewed(
    const std::string &path, std::uint32_t uid, std::int64_t maximum, std::uint32_t mode, std::string_view refusal)
{
    auto entry = Entry::review(path, uid, maximum);
    // A failed check keeps its own error; the caller's refusal sentence is used for differing
    // permission bits.
    if (entry && (entry->record.mode & 0777) != mode)
        return std::unexpected(DesktopToolsError::refused(std::string(refusal)));
    return entry;
}

// Changes nothing on disk. The result is the rule, the unit, the helper and, if there is one, the
// guardian record, in that order; perform() relies on the count and on the record being last. The
// digest and owner files are compared but not returned, so they are not removed.
DesktopToolsResult<std::vector<Entry>> reviewedEntries(
    const DesktopToolsRemovalConfiguration &configuration, std::uint32_t ownerUID)
{
    const std::uint32_t uid = configuration.expectedUID;
    const std::string journal = journalFolder(configuration);
    const std::string helperPath = configuration.path(DesktopToolsLayout::helperExecutable());
    auto helper = reviewed(
        helperPath, uid, helperBound, 0755, "The helper executable permissions differ from the installed artifact.");
    if (!helper)
        return std::unexpected(helper.error());
    // Linux has no code signature: the copy is bound by the digest the installer recorded,
    // and it must not load libraries from a run path.
    constexpr std::string_view unsigned_ = "The installed helper signature does not match Quarnvel.";
    // 65 bytes hold the 64 hexadecimal digits of a SHA-256 and a line break, which trimmed() drops
    // before the comparison.
    auto recorded = reviewed(journal + "/client.sha256", uid, 65, 0600, unsigned_);
    if (!recorded)
        return std::unexpected(recorded.error());
    if (trimmed(recorded->data) != helper->hash || !RootFileTrust::signatureMatches(helperPath))
        return std::unexpected(DesktopToolsError::refused(std::string(unsigned_)));
    const auto account = accountName(ownerUID);
    if (!account)
        return std::unexpected(DesktopToolsError::refused("The installed helper owner account cannot be verified."));
    constexpr std::string_view foreignRule
        = "The administrator permission file has changed or contains other rules; it was kept.";
    auto rule = reviewed(configuration.path(DesktopToolsLayout::rule()), uid, 4096, 0440, foreignRule);
    if (!rule)
        return std::unexpected(rule.error());
    // An installer before the quiet inspection wrote the rule line alone.
    const std::string_view ruleData = trimmed(rule->data);
    // The whole content has to match one of the two forms, so a file with one more rule in it
    // counts as foreign and is kept.
    if (ruleData != trimmed(DesktopToolsLayout::ruleText(*account)) && ruleData != DesktopToolsLayout::ruleLine(*account))
        return std::unexpected(DesktopToolsError::refused(std::string(foreignRule)));
    constexpr std::string_view foreignUnit = "The recovery service definition differs from this helper; it was kept.";
    auto unit = reviewed(configuration.path(DesktopToolsLayout::guardianUnit()), uid, 16'384, 0644, foreignUnit);
    if (!unit)
        return std::unexpected(unit.error());
    // Compared byte for byte, without trimming, so even an additional line break makes the unit
    // foreign.
    if (unit->data != DesktopToolsLayout::guardianUnitText())
        return std::unexpected(DesktopToolsError::refused(std::string(foreignUnit)));
    constexpr std::string_view foreignOwner = "The helper coordination owner differs from the requesting account.";
    // 12 bytes are enough for the longest 32-bit uid, 4294967295, with its ten digits and a line
    // break.
    const auto owner = reviewed(journal + "/owner", uid, 12, 0600, foreignOwner);
    if (!owner)
        return std::unexpected(owner.error());
    if (trimmed(owner->data) != std::to_string(ownerUID))
        return std::unexpected(DesktopToolsError::refused(std::string(foreignOwner)));
    std::vector<Entry> entries;
    // capture() follows this order, so the administrator permission leaves its path first, while
    // rollBack() restores it last.
    entries.push_back(std::move(*rule));
    entries.push_back(std::move(*unit));
    entries.push_back(std::move(*helper));

    // The heartbeat lives in the runtime folder, which a guardian that never ran never made.
    const std::string runtime = configuration.path(DesktopToolsLayout::production().runtimeFolder);
    // Only ENOENT stands for a folder that was not made. Any other failure goes on to the open
    // below instead of passing as absence.
    const auto runtimeFolder = sys::statAt(AT_FDCWD, runtime);
    if (!runtimeFolder && runtimeFolder.error().code == ENOENT)
        return entries;
    const auto folder = DesktopHelperParent::open(runtime, uid);
    if (!folder)
        return std::unexpected(folder.error());
    const auto record = sys::statAt((*folder)->fd(), "guardian.json");
    if (!record && record.error().code != ENOENT)
        return std::unexpected(DesktopToolsError::failed("The guardian coordination identity could not be inspected."));
    if (record) {
        constexpr std::string_view unverified = "The guardian coordination identity is unverified.";
        auto guardian = reviewed(runtime + "/guardian.json", uid,
            static_cast<std::int64_t>(DesktopToolsFileLeaseStore::maximumGuardianSize), 0600, unverified);
        if (!guardian)
            return std::unexpected(guardian.error());
        const auto decoded = DesktopToolsFileLeaseStore::Guardian::decode(guardian->data);
        // The floors match those of recordGuardian(). The age is not judged, because a stale
        // record can still name a process that is running.
        if (!decoded || decoded->pid < 2 || decoded->startMicroseconds == 0 || !std::isfinite(decoded->recordedAt))
            return std::unexpected(DesktopToolsError::refused(std::string(unverified)));
        entries.push_back(std::move(*guardian));
    }
    if (auto verified = (*folder)->verify(); !verified)
        return std::unexpected(verified.error());
    return entries;
}

// The error's sentence, the captures that stayed in their stages, and what it means now.
DesktopToolsError withCaptures(const DesktopToolsError &error, const Captures &captures, std::string_view suffix)
{
    std::string message = error.sentence;
    std::string preserved;
    for (const auto &capture : captures) {
        // Only captures that can still be confirmed are listed: marked as captured, with a
        // verified stage and a regular file of the expected owner in it. The rest are left out of
        // the message.
        if (!capture->captured() || !capture->verifyStage())
            continue;
        const auto stat = sys::statAt(capture->directory(), "artifact");
        if (!stat || !stat->isRegular() || stat->owner != capture->entry().parent->uid())
            continue;
        preserved += (preserved.empty() ? "" : ", ") + capture->url();
    }
    if (!preserved.empty())
        message += " Preserved private capture locations (contents may require verification): " + preserved;
    // The kind becomes failed whatever it was before; the original sentence is kept at the front.
    return DesktopToolsError::failed(message + std::string(suffix));
}

// Puts every captured file back where its path is still free, the last one first.
void rollBack(Captures &captures)
{
    for (auto capture = captures.rbegin(); capture != captures.rend(); ++capture) {
        DesktopHelperCapturedFile &file = **capture;
        if (!file.captured() || !file.verify())
            continue;
        const DesktopHelperParent &parent = *file.entry().parent;
        // If something else has taken the path, it is left alone. The capture then stays in its
        // stage, where withCaptures() can name it.
        const auto source = sys::statAt(parent.fd(), file.entry().name);
        if (source || source.error().code != ENOENT)
            continue;
        // RENAME_NOREPLACE makes the kernel refuse if the name was taken after the check above, so
        // a newer file is not overwritten.
        if (sys::renameat2(file.directory(), "artifact", parent.fd(), file.entry().name, RENAME_NOREPLACE)) {
            file.setCaptured(false);
            (void)::fsync(parent.fd());
        }
    }
}

// A journal that cannot be loaded is an error too, so success means that an empty list was really
// read. The given sentence is for leases that were found.
DesktopToolsResult<void> noLeases(DesktopToolsLeaseStoring &store, std::string_view sentence)
{
    const auto leases = store.load();
    if (!leases)
        return std::unexpected(leases.error());
    if (!leases->empty())
        return std::unexpected(DesktopToolsError::failed(std::string(sentence)));
    return {};
}

// The captures go into the caller's list one by one. When a later step fails, those already made
// are still there for perform() to roll back.
DesktopToolsResult<void> capture(std::vector<Entry> entries, Captures &captures,
    const std::function<DesktopToolsResult<void>(const std::string &)> &after)
{
    for (Entry &entry : entries) {
        auto captured = DesktopHelperCapturedFile::capture(std::move(entry));
        if (!captured)
            return std::unexpected(captured.error());
        // Stored before it is verified, so that a capture failing the check is also in the list
        // for rollBack() and withCaptures().
        captures.push_back(std::move(*captured));
        if (auto verified = captures.back()->verify(); !verified)
            return verified;
        if (after) {
            if (auto hooked = after(captures.back()->url()); !hooked)
                return hooked;
        }
    }
    // The early captures are checked a second time, since the later ones and the hook ran after
    // their first check.
    for (const auto &file : captures) {
        if (auto verified = file->verify(); !verified)
            return verified;
    }
    return {};
}

// Stops at the first failure. Files deleted before it are gone, and the remaining ones stay in
// their stages, still marked as captured.
DesktopToolsResult<void> deleteCaptured(Captures &captures)
{
    for (const auto &file : captures) {
        if (auto verified = file->verify(); !verified)
            return verified;
        // Two folders are synced: the stage, which loses the file now, and the original parent,
        // which lost the name at the capture. The mark is cleared only after both succeed.
        if (!sys::unlinkat(file->directory(), "artifact", 0) || ::fsync(file->directory()) != 0
            || ::fsync(file->entry().parent->fd()) != 0)
            return std::unexpected(
                DesktopToolsError::failed("The captured helper artifact could not be durably removed."));
        file->setCaptured(false);
    }
    return {};
}

} // namespace

DesktopToolsResult<void> DesktopToolsRemovalConfiguration::validate() const
{
    // Both the real and the effective user must be root, so a process that merely runs with root's
    // effective uid is refused.
    if (!fixture) {
        if (expectedUID != 0 || ::getuid() != 0 || ::geteuid() != 0)
            return std::unexpected(
                DesktopToolsError::refused("Only the installed authorized helper can revoke its root access."));
        return {};
    }
    if (const auto refusal = FixtureNamespace::refusal(*fixture))
        return std::unexpected(DesktopToolsError::refused(*refusal));
    // A fixture is tied to the account that runs it, whose uid takes the place of root's in the
    // ownership checks.
    if (expectedUID != ::getuid())
        return std::unexpected(DesktopToolsError::refused("The helper-removal fixture belongs to another account."));
    return {};
}

std::string DesktopToolsRemovalConfiguration::path(const std::string &production) const
{
    // The production path brings its own leading slash: "/tmp/f" with "/etc/x" gives
    // "/tmp/f/system/etc/x".
    return fixture ? *fixture + "/system" + production : production;
}

namespace DesktopToolsHelperRemoval {

DesktopToolsResult<DesktopToolsReceipt> perform(std::uint32_t ownerUID, std::int32_t clientPID,
    DesktopToolsLeaseManager &manager, DesktopToolsLeaseStoring &store,
    const DesktopToolsRemovalConfiguration &configuration, const Hooks &hooks)
{
    if (auto valid = configuration.validate(); !valid)
        return std::unexpected(valid.error());
    // The afterCapture hook is accepted with a fixture alone, so a removal on the real system
    // cannot have it run between two captures.
    if (ownerUID == 0 || clientPID <= 1 || (hooks.afterCapture && !configuration.fixture))
        return std::unexpected(DesktopToolsError::refused("Invalid helper revocation context."));

    const auto leases = store.load();
    if (!leases)
        return std::unexpected(leases.error());
    for (const DesktopToolsLease &lease : *leases) {
        // Leases of another owner or client are not restored here. They remain in the journal, and
        // the noLeases() call after the loop then ends the removal before any file is touched.
        if (lease.ownerUID != ownerUID || lease.clientPID != clientPID)
            continue;
        const auto restored = manager.restore(lease.id, ownerUID);
        if (!restored)
            return std::unexpected(restored.error());
        // The call can succeed and still answer false. The removal stops then as well, with the
        // helper in place.
        if (!*restored)
            return std::unexpected(DesktopToolsError::failed(std::string(nothingRemoved)));
    }
    if (auto none = noLeases(store, nothingRemoved); !none)
        return std::unexpected(none.error());

    // Done before the guardian is stopped, so a foreign or altered file ends the removal while the
    // recovery service can go on running.
    auto entries = reviewedEntries(configuration, ownerUID);
    if (!entries)
        return std::unexpected(entries.error());
    const auto stopped = hooks.stopGuardian();
    if (!stopped)
        return std::unexpected(stopped.error());
    if (!*stopped)
        return std::unexpected(DesktopToolsError::failed(
            "The recovery guardian could not be confirmed stopped. Hardware access files were kept."));
    // Four entries mean that a guardian record was found, and it is the last; with three there is
    // no recorded process to ask about. A new kind of entry in reviewedEntries() has to keep this
    // count and position true.
    if (entries->size() == 4) {
        const auto guardian = DesktopToolsFileLeaseStore::Guardian::decode(entries->back().data);
        if (guardian && hooks.guardianMayBeRunning(guardian->pid, guardian->startMicroseconds))
            return std::unexpected(DesktopToolsError::failed("The recorded recovery guardian is still running or "
                                                             "could not be confirmed stopped. Hardware access files "
                                                             "were kept."));
    }
    // Read again because a control may have started while the files were compared and the guardian
    // was stopped.
    if (auto none = noLeases(store, "A control lease appeared before revocation; the helper was kept."); !none)
        return std::unexpected(none.error());

    Captures captures;
    auto captured = capture(std::move(*entries), captures, hooks.afterCapture);
    // Read once more with the files out of their paths. A lease that slipped in before the capture
    // is found here, while the files can still be put back.
    if (captured)
        captured = noLeases(store, "A control lease appeared during revocation; the helper was kept.");
    if (!captured) {
        rollBack(captures);
        return std::unexpected(withCaptures(captured.error(), captures, incompleteSuffix));
    }
    // The last point at which everything could be restored has passed: from here an error is
    // reported without a rollback.
    if (auto deleted = deleteCaptured(captures); !deleted)
        return std::unexpected(withCaptures(deleted.error(), captures, revokedSuffix));
    if (hooks.reloadUnits)
        hooks.reloadUnits();
    // Every capture has lost its mark by now, so withCaptures() finds none to list and adds just
    // the suffix.
    if (!accessArtifactsAbsent(configuration))
        return std::unexpected(
            withCaptures(DesktopToolsError::failed("A hardware access artifact reappeared during removal."), captures,
                revokedSuffix));
    return DesktopToolsReceipt {
        true, std::string(success), std::nullopt, false, false, DesktopFanMode::automatic, DesktopBatteryMode::off};
}

// After one trailing line break is dropped, the text must be exactly one of the two words.
// "deactivating", empty output, a timeout or truncated output count as not stopped.
bool guardianStopped(const ChildCommandResult &state)
{
    if (state.exitCode != 0 || state.timedOut || state.cancelled || state.truncated)
        return false;
    std::string_view text = state.standardOutput;
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    return text == "inactive" || text == "failed";
}

DesktopToolsResult<bool> stopGuardian(const ChildProcessRunning &runner, const std::string &serviceManagerMarker)
{
    // Comes before the check for the service manager, so without root even a system that has none
    // gets the refusal.
    if (::geteuid() != 0)
        return std::unexpected(DesktopToolsError::refused("Only the authorized helper can stop its recovery service."));
    // Without systemd no unit runs, the guardian's included; a guardian started by hand
    // shows in its heartbeat, which the removal checks next.
    if (!DesktopToolsLayout::serviceManagerRuns(serviceManagerMarker))
        return true;
    const std::string systemctl(systemTool("/usr/bin/systemctl").value_or(""));
    const std::string unit(DesktopToolsLayout::guardianUnitName);
    (void)runDesktopTool(runner, {systemctl, "disable", "--now", unit});
    // The outcome of the disable command is not used; the state asked for afterwards decides. If
    // no state can be obtained, the answer is false and perform() keeps the files.
    const auto state = runDesktopTool(runner, {systemctl, "show", "-p", "ActiveState", "--value", unit});
    return state && guardianStopped(*state);
}

// True means that the process may still be the guardian, so doubt keeps the files. For a record of
// pid 4242 with start 900, a process 4242 started at 900 gives true, and one started at 1500 is a
// reused pid and gives false.
bool guardianIsUnconfirmed(std::int32_t pid, std::uint64_t startMicroseconds)
{
    if (pid <= 1 || startMicroseconds == 0)
        return true;
    if (const auto start = DesktopToolsProcessIdentity::production().startMicroseconds(pid, 0))
        return *start == startMicroseconds;
    // Signal 0 delivers nothing and just tests for the process. ESRCH proves that it is gone;
    // another error, such as EPERM, leaves the question to the check below.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    // A process of another account is not the root guardian.
    struct stat process { };
    // Only a successful stat that shows another owner clears the process. If /proc cannot be read,
    // the result is true.
    return !(::stat(("/proc/" + std::to_string(pid)).c_str(), &process) == 0 && process.st_uid != 0);
}

// Absence has to be shown: a parent folder that cannot be opened or verified gives false, as does
// a lookup error other than ENOENT. The guardian record is not among the paths checked.
bool accessArtifactsAbsent(const DesktopToolsRemovalConfiguration &configuration)
{
    for (const std::string &production :
        {DesktopToolsLayout::helperExecutable(), DesktopToolsLayout::rule(), DesktopToolsLayout::guardianUnit()}) {
        const std::string path = configuration.path(production);
        const auto parent = DesktopHelperParent::open(path.substr(0, path.rfind('/')), configuration.expectedUID);
        if (!parent)
            return false;
        const auto stat = sys::statAt((*parent)->fd(), path.substr(path.rfind('/') + 1));
        if (stat || stat.error().code != ENOENT || !(*parent)->verify())
            return false;
    }
    return true;
}

Hooks Hooks::production()
{
    // Runs when a hook is called, not when the hooks are built. The rule is registered before the
    // runner is made, so that the allow list knows the systemctl commands by the time they are
    // run.
    const auto runner = [] {
        DesktopToolsCommandPolicy::registerRule(*CommandAllowList::shared());
        return std::make_shared<const ChildProcessRunner>(ChildProcessRunner::production());
    };
    // The last hook, afterCapture, stays empty, since perform() refuses it without a fixture.
    return {[runner] {
                return DesktopToolsHelperRemoval::stopGuardian(
                    *runner(), std::string(DesktopToolsLayout::serviceManagerMarker));
            },
        [](std::int32_t pid, std::uint64_t start) { return guardianIsUnconfirmed(pid, start); },
        [runner] {
            (void)runDesktopTool(
                *runner(), {std::string(systemTool("/usr/bin/systemctl").value_or("")), "daemon-reload"});
        },
        {}};
}

} // namespace DesktopToolsHelperRemoval

} // namespace quarnvel
