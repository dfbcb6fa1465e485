/*
 * Applies a switch or a removal to autostart entries and systemd user units, and reports the
 * outcome as a receipt. Autostart entries are switched by writing files in the user's autostart
 * folder and then looking the entry up again; units are switched through systemctl and then asked
 * for their state. Removal stops a unit first and then moves its file to the Trash. An error
 * return means the request was refused or a step could not be carried out, while a receipt with
 * succeeded = false reports a request that was carried out in part or could not be confirmed.
 * plan.item.entry must be set before any of these paths runs.
 */
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupSentences.h"
#include "apps/startup/AppsStartupUserFolder.h"
#include "platform/Sys.h"

#include <cerrno>

namespace quarnvel {

namespace {

// Failure receipts leave effect and status empty, so no state is claimed that was not confirmed.
AppsStartupActionResult entryReceipt(const AppsStartupPlan &plan, bool succeeded, std::string message,
    std::optional<AppsStartupEffect> effect = std::nullopt, std::optional<AppsStartupStatus> status = std::nullopt,
    std::optional<std::string> destination = std::nullopt)
{
    return {plan.item.id, plan.action, status, std::move(destination), succeeded, std::move(message), effect};
}

// Output without a newline is taken whole, since find then gives npos; "enabled\n" becomes
// "enabled".
std::string firstLine(const ChildCommandResult &result)
{
    return result.standardOutput.substr(0, result.standardOutput.find('\n'));
}

// Leaves the exit code out on purpose: is-enabled and is-active exit non-zero for a disabled or
// inactive unit, which is a valid answer here. Callers that care about the code test it
// themselves.
bool finished(const ChildCommandResult &result)
{
    return !result.timedOut && !result.cancelled && !result.truncated;
}

// systemctl --user found no manager of the user's to ask: a session started without systemd.
bool reachedNoUserManager(const ChildCommandResult &result)
{
    return result.exitCode != 0 && result.standardError.find("Failed to connect to bus") != std::string::npos;
}

// The user's autostart folder, made private when missing, reached from the home without a link.
AppsResult<AppsStartupUserFolder> userAutostartFolder(const AppsStartupBackgroundItems::Sources &sources)
{
    if (sources.userAutostart.empty())
        return std::unexpected(AppsError::refused("Your autostart folder is unknown."));
    auto opened = QV_TRY(AppsStartupUserFolder::open(sources, sources.userAutostart, true));
    if (!opened)
        return std::unexpected(AppsError::filesystem("Cannot open your autostart folder.", ENOENT));
    return std::move(*opened);
}

// The atomic replacement keeps a login from meeting a half-written entry.
AppsResult<void> writeEntry(int folder, const std::string &name, const std::string &text, mode_t mode)
{
    if (auto written = sys::writeFileAtomicallyAt(folder, name, text, mode); !written)
        return std::unexpected(AppsError::filesystem("Cannot write the startup file.", written.error().code));
    return {};
}

// The user's copy of the entry made to say on or off: the user's own entry is rewritten in
// place; a system entry is switched by a copy of it in the user's folder, which goes again
// once the system's text says the same.
AppsResult<void> writeAutostart(
    const AppsStartupEntryFile &file, bool on, const AppsStartupBackgroundItems::Sources &sources)
{
    const AppsStartupUserFolder folder = QV_TRY(userAutostartFolder(sources));
    const std::string &name = file.entry.name;
    // The user's own file keeps its permission bits, and an entry that already says the wanted
    // state is not rewritten.
    if (file.entry.own) {
        const std::string target = AppsStartupEntries::switchedAutostart(file.text, on);
        return target == file.text ? AppsResult<void> {}
                                   : writeEntry(folder.fd.get(), name, target, file.snapshot.file.mode & 0777);
    }
    // Built from the system's text, not from the present copy, so findAutostart still recognises
    // the result as a copy. If the system text has no Hidden line, off writes a copy and on gives
    // the system text back, so the copy is removed.
    const std::string target = AppsStartupEntries::switchedAutostart(file.systemText.value_or(""), on);
    if (target == file.systemText) {
        // file.path names the user's copy when there is one, otherwise the system's file; in that
        // case there is nothing to remove.
        const bool copied = deletingLastPathComponent(file.path) == folder.path;
        if (auto removed = copied ? sys::unlinkat(folder.fd.get(), name, 0) : SysResult<void> {}; !removed)
            return std::unexpected(
                AppsError::filesystem("Cannot remove your copy of the startup file.", removed.error().code));
        return {};
    }
    return writeEntry(folder.fd.get(), name, target, 0600);
}

} // namespace

// Looks the entry up afresh and returns it only if it still matches the item. The caller then
// works from the text just read, not from what an earlier scan saw.
AppsResult<AppsStartupEntryFile> AppsStartupExecution::validateEntry(const AppsStartupItem &item) const
{
    if (auto context = AppsStartupFS::validateContext(m_configuration); !context)
        return std::unexpected(context.error());
    const auto &entry = item.entry;
    // The item must be a background record that the user may change without administrator rights,
    // with the id built from its name: "a.desktop" needs "background:a.desktop".
    if (!entry || item.source != AppsStartupSource::backgroundTask || item.id != "background:" + entry->name
        || item.requiresAdministrator || item.keepReason || !item.url || !item.snapshot)
        return std::unexpected(AppsError::refused(startupOutsideFolders));
    auto found = QV_TRY(AppsStartupEntries::find(m_configuration.entries, entry->kind, entry->name));
    // Comparing the entry as well as path and snapshot catches changes outside the deciding file,
    // such as a new system text behind a user's copy.
    if (!found || found->entry != *entry || found->path != *item.url || found->snapshot != *item.snapshot)
        return std::unexpected(AppsError::refused(startupEntryChanged));
    return std::move(*found);
}

AppsResult<ChildCommandResult> AppsStartupExecution::systemctl(
    std::vector<std::string> arguments, std::stop_token stop) const
{
    return run(startupSystemctlCommand(m_configuration, std::move(arguments)), std::move(stop));
}

// For an autostart entry the order is validate, write, look up again. The write alone does not
// count as success: the receipt follows the state the folders show afterwards.
AppsResult<AppsStartupActionResult> AppsStartupExecution::toggleEntry(const AppsStartupPlan &plan, std::stop_token stop)
{
    if (plan.item.entry->kind == AppsStartupEntry::Kind::unit)
        return toggleUnit(plan, std::move(stop));
    const bool on = plan.action.enabled;
    const AppsStartupEntryFile file = QV_TRY(validateEntry(plan.item));
    if (auto written = writeAutostart(file, on, m_configuration.entries); !written)
        return std::unexpected(written.error());
    const auto now
        = AppsStartupEntries::find(m_configuration.entries, AppsStartupEntry::Kind::autostart, file.entry.name);
    // The file has been touched by now, so a failed lookup becomes a receipt asking for a refresh,
    // not an error.
    if (!now || !*now || (*now)->enabled != on)
        return entryReceipt(plan, false,
            "The startup file was written, but its state could not be confirmed. Refresh before retrying.");
    return entryReceipt(plan, true,
        on ? "Startup enabled from the next login." : "Startup disabled from the next login.",
        AppsStartupEffect::nextLogin, on ? AppsStartupStatus::enabled : AppsStartupStatus::disabled);
}

// Runs the requested change, then trusts the state systemctl reports over the exit code of the
// change. Each step ends the method with a failure receipt if its command was cut short.
AppsResult<AppsStartupActionResult> AppsStartupExecution::toggleUnit(const AppsStartupPlan &plan, std::stop_token stop)
{
    const bool on = plan.action.enabled;
    const AppsStartupEntry &entry = *plan.item.entry;
    const std::string &unit = entry.name;
    constexpr const char *incomplete
        = "The service manager request did not complete. Its state must be refreshed before retrying.";
    if (on && entry.masked) {
        // enable refuses a masked unit, so the mask has to go first. stop is copied because later
        // commands need it too.
        const ChildCommandResult unmasked = QV_TRY(systemctl({"unmask", unit}, stop));
        if (!finished(unmasked) || unmasked.exitCode != 0)
            return entryReceipt(plan, false, incomplete);
    }
    const ChildCommandResult set = QV_TRY(systemctl({on ? "enable" : "disable", "--now", unit}, stop));
    if (!finished(set))
        return entryReceipt(plan, false, incomplete);
    if (reachedNoUserManager(set))
        return entryReceipt(plan, false, "Your session runs no systemd user instance, so nothing was switched.");
    // Traced for a unit enabled system-wide: disable leaves "enabled", mask runs, and the second
    // query must say "masked". A unit enabled just for this user says "disabled" at the first
    // query and is never masked.
    ChildCommandResult state = QV_TRY(systemctl({"is-enabled", unit}, stop));
    // A unit the system enables for every user stays enabled after a disable: the user's
    // manager masks it for this account alone.
    const bool forEveryUser = !on && entry.system && finished(state) && firstLine(state) == "enabled";
    if (forEveryUser) {
        if (!finished(QV_TRY(systemctl({"mask", "--now", unit}, stop))))
            return entryReceipt(plan, false, incomplete);
        state = QV_TRY(systemctl({"is-enabled", unit}, stop));
    }
    // Any other word, such as "static", counts as unconfirmed.
    if (!finished(state) || firstLine(state) != (on ? "enabled" : forEveryUser ? "masked" : "disabled"))
        return entryReceipt(
            plan, false, "The service manager override was not confirmed. Refresh the item before retrying.");
    if (on) {
        // enable --now fails when the unit could not be started.
        if (set.exitCode != 0)
            return entryReceipt(plan, false,
                "The startup override is enabled, but loading the job could not be confirmed. Refresh before "
                "retrying.");
        return entryReceipt(plan, true, "Startup enabled; the service manager confirmed the override.",
            AppsStartupEffect::now, AppsStartupStatus::enabled);
    }
    // Being disabled does not prove the job ended, so its activity is asked separately. "failed"
    // also means it no longer runs; "deactivating" does not pass.
    const ChildCommandResult active = QV_TRY(systemctl({"is-active", unit}, stop));
    const std::string activity = firstLine(active);
    if (!finished(active) || (activity != "inactive" && activity != "failed"))
        return entryReceipt(plan, false,
            "The startup override is disabled, but stopping the job could not be confirmed. Refresh before retrying.");
    return entryReceipt(plan, true,
        forEveryUser ? "Startup disabled for your account; the service manager confirmed it. It stays on for other users."
                     : "Startup disabled; the service manager confirmed the override.",
        AppsStartupEffect::now, AppsStartupStatus::disabled);
}

// Hands moveFileToTrash two callbacks: stopUnit to run before the move and reread to validate the
// entry again. notStopped and stopped are captured by reference and carry the callback's outcome
// back out.
AppsResult<AppsStartupActionResult> AppsStartupExecution::removeEntry(
    const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim)
{
    const AppsStartupItem &item = plan.item;
    const bool unit = item.entry->kind == AppsStartupEntry::Kind::unit;
    constexpr const char *kept = "Stopping the startup job could not be confirmed. The startup file was kept.";
    // A unit is stopped and its links dropped once the Trash was found able to take the file,
    // so a Trash that refuses is a refusal with nothing changed.
    std::optional<AppsStartupActionResult> notStopped;
    bool stopped = false;
    const BeforeMove stopUnit = [&]() -> AppsResult<void> {
        if (!unit)
            return {};
        const ChildCommandResult disabled = QV_TRY(systemctl({"disable", "--now", item.entry->name}, stop));
        const ChildCommandResult active = QV_TRY(systemctl({"is-active", item.entry->name}, stop));
        const std::string activity = firstLine(active);
        if (!finished(disabled) || !finished(active) || (activity != "inactive" && activity != "failed")) {
            notStopped = entryReceipt(plan, false, kept);
            // The error is there to abort the move; the receipt in notStopped replaces it below.
            return std::unexpected(AppsError::cancelled()); // the file stays where it is
        }
        // Kept apart from the move's result, so trashOutcome learns that the unit was stopped even
        // if the move then fails.
        stopped = true;
        return {};
    };
    const Reread reread = [&]() -> AppsResult<AppsStartupFileSnapshot> { return QV_TRY(validateEntry(item)).snapshot; };
    auto moved = moveFileToTrash(*item.url, *item.snapshot, claim, m_configuration, reread,
        m_fixtureAfterTrashCapture, stop, stopUnit);
    // Must come before the move's result is used, or a job that would not stop would be reported
    // as a cancellation.
    if (notStopped)
        return std::move(*notStopped);
    if (unit && moved)
        (void)systemctl({"daemon-reload"}, stop); // the manager forgets the file; nothing depends on it
    return trashOutcome(plan, std::move(moved), stopped,
        {.moved = "Moved the startup file to Trash.", .unverified = "Startup Trash verification failed. "},
        unit ? AppsStartupEffect::now : AppsStartupEffect::nextLogin);
}

} // namespace quarnvel
