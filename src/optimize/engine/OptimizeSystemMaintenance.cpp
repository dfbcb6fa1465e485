/*
 * Decides whether a root-level maintenance task has work, and only then hands one operation to the
 * privilege object. Control enters at run, which checks the stop, the account and the skip list,
 * and then goes one of two ways. Login items are audited in this process from a text inventory,
 * and nothing is changed. Other tasks go through eligibility, which asks the probes in the state
 * struct and turns their answer into an operation or a reason. live() binds those probes to the
 * real system, so different probes can be passed in without touching the decisions.
 */
#include "optimize/engine/OptimizeSystemMaintenance.h"

#include "apps/startup/AppsStartupBackgroundItems.h"
#include "foundation/FileUrl.h"
#include "foundation/Plural.h"
#include "platform/HomeLayout.h"
#include "platform/MemoryPressure.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

using Operation = OptimizePrivilegedOperation;
using Status = OptimizeTaskStatus;

// Seven days of 86,400 seconds. The comparison in eligibility includes the limit, so a run exactly
// a week old still counts as recent.
constexpr auto week = std::chrono::seconds(604'800);
constexpr std::string_view unreadableLoginItems = "Couldn't read the login items";
// An inventory of exactly this size is still audited. A larger one is refused whole rather than
// cut, since a cut could hide entries or shorten a path into one that looks missing.
constexpr std::size_t maximumInventoryBytes = 1'048'576;

// The tool each task's Linux stand-in replaces.
std::string_view toolOf(Operation operation)
{
    // With no default label, a compiler can warn when an operation is added without a tool. The
    // periodic case leaves the switch to share the return below, which a function with a result
    // needs in any case.
    switch (operation) {
    case Operation::releaseMemory:
        return "/usr/sbin/purge";
    case Operation::repairUserPermissions:
        return "/usr/sbin/diskutil";
    case Operation::periodicMaintenance:
        break;
    }
    return "/usr/sbin/periodic";
}

// "file://" + host + path: the host, and the path as written (still percent-encoded).
struct UrlParts {
    std::string host;
    std::string path;
};

std::optional<UrlParts> splitFileUrl(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return UrlParts {std::string(url.substr(0, slash)), std::string(url.substr(slash))};
}

// The decoded path of a file URL, "." and ".." resolved by their names alone.
std::optional<std::string> standardizedPath(std::string_view url)
{
    const auto parts = splitFileUrl(url);
    if (!parts)
        return std::nullopt;
    // The host is left out here, so this path says nothing about which machine is meant.
    // readLoginPath is where a foreign host is turned away.
    const auto decoded = FileUrl::fromText("file://" + parts->path);
    if (!decoded)
        return std::nullopt;
    std::vector<std::string> kept;
    // Works on names only and never touches the disk: "/a/./b/../c" becomes "/a/c", and a ".." at
    // the root is dropped, so "/../x" becomes "/x". Where "b" is a link, the file system could
    // lead elsewhere, which is why the audit uses this path to filter and to name entries but
    // probes the original URL.
    for (const std::string &part : nofollow::pathComponents(decoded->path)) {
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (part != ".") {
            kept.push_back(part);
        }
    }
    std::string path;
    for (const std::string &part : kept)
        path += "/" + part;
    return path.empty() ? "/" : path;
}

// For outcomes that carry a reason. run builds the completed outcome itself, because that one has
// none.
OptimizeTaskOutcome outcome(TuneUpTask task, Status status, std::string_view reason)
{
    return {task, status, std::string(reason), 0};
}

// A program a login item starts, and the name the list gives the item (empty when it gives none).
struct LoginItemTarget {
    std::string url;
    std::string name;
};

// Every "file://" URL anywhere in the text, as the background-task dump writes them: "file://"
// and the characters up to a blank, "<", ">" or a quotation mark. A scan, not a regular
// expression, so that no length of text can exhaust the stack.
void addFileUrls(std::string_view text, std::vector<LoginItemTarget> &urls)
{
    constexpr std::string_view scheme = "file://";
    const auto ends = [](char c) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // can hold for bytes of non-ASCII text.
        return std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == '"' || c == '\'';
    };
    for (std::size_t at = text.find(scheme); at != std::string_view::npos; at = text.find(scheme, at + 1)) {
        std::size_t end = at + scheme.size();
        while (end < text.size() && !ends(text[end]))
            ++end;
        if (end > at + scheme.size())
            urls.push_back({std::string(text.substr(at, end - at)), {}});
    }
}

// The programs the Linux records start, as Startup finds them (a bare name on the PATH).
void addRecordPrograms(
    std::string_view text, const std::vector<std::string> &programFolders, std::vector<LoginItemTarget> &urls)
{
    // Both values are carried from line to line until a Type line uses them, so a record's Name
    // and URL must come before its Type.
    std::string name;
    std::string url;
    while (!text.empty()) {
        // The last line may lack a newline. find then gives npos, which min turns into the text's
        // length, and the second min keeps the removal from running past the end: for "ab", end is
        // 2 and 2 characters are removed, not 3.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A line of blanks only is emptied by the same clamp and then matches no prefix. Only
        // spaces are stripped, so a line indented with tabs is not recognised.
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (line.starts_with("Name: ")) {
            name = line.substr(6);
            continue;
        }
        if (line.starts_with("URL: ")) {
            url = line.substr(5);
            continue;
        }
        if (!line.starts_with("Type: ") || !url.starts_with('/'))
            continue;
        const std::string_view type = line.substr(6);
        const AppsStartupKind kind = type == "login item" ? AppsStartupKind::loginItem
            : type == "agent"                             ? AppsStartupKind::launchAgent
                                                          : AppsStartupKind::unknown;
        // The path is turned back into a file URL so that entries from both sources pass through
        // the same decoding, filtering and probing. Only entries added here can carry a name.
        if (const auto program = AppsStartupProgram::ofRecord(kind, std::string(url), programFolders))
            urls.push_back({FileUrl::file(*program).text(), name});
        url.clear();
        name.clear();
    }
}

// The order matters when both scans yield the same URL: the audit keeps the first, which is the
// nameless one from addFileUrls, so such an entry is reported by its path.
std::vector<LoginItemTarget> loginItemTargets(std::string_view inventory, const std::vector<std::string> &programFolders)
{
    std::vector<LoginItemTarget> urls;
    addFileUrls(inventory, urls);
    addRecordPrograms(inventory, programFolders, urls);
    return urls;
}

} // namespace

OptimizeSystemMaintenanceState OptimizeSystemMaintenanceState::live()
{
    // Readers with default arguments are wrapped in lambdas, because a function pointer does not
    // carry its defaults. readPermissions has none and can be passed directly.
    return {[] { return readMemoryPressure(); }, &readPermissions, [] { return readPeriodicLog(); },
        [] { return std::chrono::system_clock::now(); }, [](std::string_view url) { return readLoginPath(url); },
        [](const std::string &home, std::uint32_t uid, std::stop_token stop) {
            // Looked up on each audit, while the program folders below are taken once, when live()
            // is called.
            const XdgHomes xdg = XdgHomes::fromEnvironment();
            return AppsStartupBackgroundItems::render(
                AppsStartupBackgroundItems::Sources::forHome(uid, home, xdg.config, xdg.data), stop)
                .text;
        },
        AppsStartupProgram::sessionProgramFolders()};
}

std::optional<bool> OptimizeSystemMaintenanceState::readMemoryPressure(const std::string &procRoot)
{
    const auto reading = MemoryPressure(procRoot).read();
    if (!reading)
        return std::nullopt;
    return memoryPressureLevel(*reading) != MemoryPressureLevel::normal;
}

// True means repair is needed, false that all is well, and none that it cannot be told. A missing
// ".config" gives none, so it is never taken as a reason to ask for root.
std::optional<bool> OptimizeSystemMaintenanceState::readPermissions(const std::string &home, std::uint32_t uid)
{
    const auto homeStat = sys::statAt(AT_FDCWD, home);
    const std::string config = home + "/.config";
    const auto configStat = sys::statAt(AT_FDCWD, config);
    if (!homeStat || !configStat || !homeStat->isDirectory() || !configStat->isDirectory())
        return std::nullopt;
    if (homeStat->owner != uid || configStat->owner != uid)
        return true;
    // access judges by the real user of this process, not by the uid passed in. run has made sure
    // that the two agree before it gets here.
    return ::access(config.c_str(), W_OK) != 0;
}

OptimizePeriodicLog OptimizeSystemMaintenanceState::readPeriodicLog(const std::string &path)
{
    using Kind = OptimizePeriodicLog::Kind;
    const auto stat = sys::statAt(AT_FDCWD, path);
    // Only ENOENT means that maintenance never left a stamp, which eligibility treats as due. Any
    // other error, such as a folder that may not be searched, leaves the answer unknown.
    if (!stat)
        return {stat.error().code == ENOENT ? Kind::missing : Kind::unavailable, {}};
    if (!stat->isRegular())
        return {Kind::unavailable, {}};
    // The parts are added at full precision and then cast, since the clock's own tick may be
    // coarser than a nanosecond and would not convert implicitly.
    const auto modified
        = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stat->modifiedSeconds) + std::chrono::nanoseconds(stat->modifiedNanoseconds)));
    return {Kind::modified, modified};
}

OptimizeLoginPathState OptimizeSystemMaintenanceState::readLoginPath(std::string_view url, const std::string &root)
{
    const auto parts = splitFileUrl(url);
    if (!parts || (!parts->host.empty() && parts->host != "localhost"))
        return AppsStartupProgramState::unavailable;
    const auto decoded = FileUrl::fromText("file://" + parts->path);
    if (!decoded)
        return AppsStartupProgramState::unavailable;
    return AppsStartupProgram::state(decoded->path, root);
}

OptimizeSystemMaintenance::OptimizeSystemMaintenance(OptimizeEngineConfiguration configuration,
    std::shared_ptr<OptimizePrivilegeAuthorizing> privilege, OptimizeSystemMaintenanceState state,
    std::function<bool(std::string_view)> toolAvailable)
    : m_configuration(std::move(configuration))
    , m_privilege(std::move(privilege))
    , m_state(std::move(state))
    , m_toolAvailable(std::move(toolAvailable))
{
}

// Checks the skip list first, then the task's probe, and the tool last, so a missing tool is
// mentioned only when there is work for it. It starts nothing privileged. A result without an
// operation takes the default status, skipped, unless the probe had no answer or the tool is
// absent.
OptimizeSystemMaintenance::Eligibility OptimizeSystemMaintenance::eligibility(TuneUpTask task) const
{
    if (m_configuration.skippedTasks.contains(task))
        return {std::nullopt, std::string(OptimizeReason::skippedBySettings)};
    std::optional<Operation> operation;
    switch (task) {
    case TuneUpTask::releaseMemory: {
        const auto needed = m_state.memoryNeedsPurge();
        if (!needed)
            return {std::nullopt, "Couldn't read memory use.", Status::notRun};
        if (!*needed)
            return {std::nullopt, "Memory use is normal"};
        operation = Operation::releaseMemory;
        break;
    }
    case TuneUpTask::repairHomePermissions: {
        const auto needed = m_state.permissionsNeedRepair(m_configuration.home, m_configuration.uid);
        if (!needed)
            return {std::nullopt, "Couldn't check home folder permissions.", Status::notRun};
        if (!*needed)
            return {std::nullopt, std::string(OptimizeReason::nothingToFix)};
        operation = Operation::repairUserPermissions;
        break;
    }
    case TuneUpTask::runSystemScripts: {
        const OptimizePeriodicLog log = m_state.periodicLog();
        if (log.kind == OptimizePeriodicLog::Kind::unavailable)
            return {std::nullopt, "Couldn't tell when maintenance last ran.", Status::notRun};
        // A missing log passes both tests and counts as due. A stamp 6 days old ends here and one
        // 8 days old goes on; a stamp in the future gives a negative age and also ends here.
        if (log.kind == OptimizePeriodicLog::Kind::modified && m_state.now() - log.modified <= week)
            return {std::nullopt, std::string(OptimizeReason::nothingToFix)};
        operation = Operation::periodicMaintenance;
        break;
    }
    case TuneUpTask::removeOrphanLoginItems:
        // Audited in this process, as this account: nothing privileged to run.
        return {std::nullopt, std::nullopt};
    default:
        return {std::nullopt, "This adapter does not handle the selected task."};
    }
    const std::string_view tool = toolOf(*operation);
    // The message shows only the name after the last slash, so "/usr/sbin/purge" is reported as
    // "purge".
    if (!m_toolAvailable(tool))
        return {std::nullopt, std::string(tool.substr(tool.rfind('/') + 1)) + " is not available on this computer",
            Status::notRun};
    return {operation, std::nullopt};
}

OptimizeTaskOutcome OptimizeSystemMaintenance::run(TuneUpTask task, std::stop_token stop) const
{
    if (stop.stop_requested())
        return outcome(task, Status::notRun, OptimizeReason::stoppedBeforeTask);
    // Refuses root as the invoking account, and any account other than the one this process runs
    // as, before a probe reads that account's home.
    if (m_configuration.uid == 0 || m_configuration.uid != ::getuid())
        return outcome(task, Status::notRun, "The invoking account could not be verified.");
    // eligibility makes the same check, but the login-item audit returns before reaching it and
    // would otherwise ignore the setting.
    if (m_configuration.skippedTasks.contains(task))
        return outcome(task, Status::skipped, OptimizeReason::skippedBySettings);
    // The audit only reads what this account may read, and changes nothing, in either mode.
    if (task == TuneUpTask::removeOrphanLoginItems)
        return auditLoginItems(m_state.loginItems(m_configuration.home, m_configuration.uid, stop), stop);
    const Eligibility eligible = eligibility(task);
    if (!eligible.operation)
        return outcome(task, eligible.status, eligible.reason.value_or(""));
    // Check-only mode ends after the probes and before the privilege object is used, so it reports
    // real need without a password prompt.
    if (m_configuration.mode == OptimizeExecutionMode::assessOnly)
        return outcome(task, Status::skipped, OptimizeReason::checkOnlyReady);
    // The probes may have taken a while, so the stop is tested once more at the last point where
    // it is certain that no access was requested.
    if (stop.stop_requested())
        return outcome(task, Status::notRun, "Stopped before asking for your password.");
    // From here the task had work: one that does not run says why, never "nothing to fix".
    const OptimizePrivilegeResult result
        = m_privilege->run(*eligible.operation, m_configuration.uid, m_configuration.home, stop);
    switch (result.kind) {
    case OptimizePrivilegeResult::Kind::completed:
        return {task, Status::completed, std::nullopt, 0};
    case OptimizePrivilegeResult::Kind::unavailable:
        return outcome(task, Status::notRun, result.text);
    case OptimizePrivilegeResult::Kind::failed:
        return outcome(task, Status::failed, result.text);
    case OptimizePrivilegeResult::Kind::denied:
        return outcome(task, Status::notRun, "Your password wasn't entered");
    // Leaves the switch for the final return. A cancelled operation may already have begun, so it
    // is reported as failed with a warning, not as notRun like a denied one.
    case OptimizePrivilegeResult::Kind::cancelled:
        break;
    }
    return outcome(task, Status::failed, "Maintenance stopped after requesting access; changes may have applied.");
}

OptimizeTaskOutcome OptimizeSystemMaintenance::auditLoginItems(const std::string &inventory, std::stop_token stop) const
{
    constexpr TuneUpTask task = TuneUpTask::removeOrphanLoginItems;
    // An empty inventory is unreadable too, because all_of is true for an empty range. Silence
    // from the reader is thus never reported as "nothing to fix".
    if (inventory.size() > maximumInventoryBytes
        || std::ranges::all_of(inventory, [](unsigned char c) { return std::isspace(c); }))
        return outcome(task, Status::notRun, unreadableLoginItems);
    std::vector<std::pair<LoginItemTarget, std::string>> kept; // with the standardized path
    std::set<std::string> seen;
    for (LoginItemTarget &target : loginItemTargets(inventory, m_state.programFolders)) {
        const auto path = standardizedPath(target.url);
        if (!path || !AppsStartupProgram::judged(*path))
            continue;
        if (seen.insert(target.url).second)
            kept.emplace_back(std::move(target), *path);
    }
    // Each entry on its own: one that cannot be checked hides none of the stale ones.
    std::vector<std::string> stale;
    std::int64_t unreadable = 0;
    std::int64_t external = 0;
    for (const auto &[target, path] : kept) {
        // A stop discards the stale entries found so far; a partial list is not reported.
        if (stop.stop_requested())
            return outcome(task, Status::notRun, "Login-item audit cancelled; no login items were changed.");
        switch (m_state.loginPath(target.url)) {
        case OptimizeLoginPathState::missing:
            stale.push_back(target.name.empty() ? path : target.name);
            break;
        case OptimizeLoginPathState::unavailable:
            ++unreadable;
            break;
        case OptimizeLoginPathState::externalUnavailable:
            ++external;
            break;
        case OptimizeLoginPathState::present:
            break;
        }
    }
    // With nothing stale, an unreadable entry outweighs an external one: one of each gives notRun,
    // not skipped.
    if (stale.empty()) {
        // Entries it could not check leave the audit unfinished. One on a disk that is not
        // mounted is no stale entry and nothing to fix while the disk is away.
        if (unreadable > 0)
            return outcome(task, Status::notRun, "Login items could not be fully read; no login items were changed.");
        if (external > 0)
            return outcome(
                task, Status::skipped, "An external disk is not mounted or its login-item target cannot be verified");
        return outcome(task, Status::skipped, OptimizeReason::nothingToFix);
    }
    std::string names;
    for (const std::string &name : stale)
        names += (names.empty() ? "" : ", ") + name;
    // Here both kinds of unchecked entry are added together: two stale items, one unreadable and
    // one external give two names and a count of 2 that could not be checked.
    std::string reason = plural(static_cast<std::int64_t>(stale.size()), "stale login item") + " found: " + names;
    if (unreadable + external > 0)
        reason += "; " + plural(unreadable + external, "other") + " could not be checked";
    return outcome(
        task, Status::found, reason + ". Check the session's startup applications; nothing was changed.");
}

} // namespace quarnvel
