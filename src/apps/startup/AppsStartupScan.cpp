/*
 * Builds the startup inventory: one sorted list gathered from the plists in the configured
 * folders, the startup folders inside application bundles, and a dump of the background inventory.
 * Scan::run validates the configuration and reads the disabled states first, because launchdItem
 * looks them up. The disk readers then append to m_items, and addBackground goes last so that it
 * can skip records whose path is already listed. Places that cannot be read become issues or are
 * passed over, while a cancellation seen by the readers ends the scan with an error. The two disk
 * readers draw on one entry budget, counted in m_inspected.
 */
#include "apps/inventory/AppsDisplayName.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupEntries.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupProgram.h"
#include "apps/startup/AppsStartupUserFolder.h"
#include "foundation/NameCollation.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <tuple>

namespace quarnvel {

namespace {

// Both disk readers report this against the folder they were in. As the budget is shared, several
// folders of one scan can carry it.
constexpr const char *entryLimitReached = "The startup inventory entry limit was reached.";

// One folder looked for inside each application, relative to the bundle's path. The kind decides
// which entries are accepted as well as how they are listed.
struct EmbeddedRow {
    std::string_view subPath;
    AppsStartupKind kind;
    AppsStartupGroup group;
};

constexpr EmbeddedRow embeddedRows[] = {
    {"Contents/Library/LoginItems", AppsStartupKind::loginItem, AppsStartupGroup::loginItems},
    {"Contents/Library/LaunchAgents", AppsStartupKind::launchAgent, AppsStartupGroup::backgroundServices},
    {"Contents/Library/LaunchDaemons", AppsStartupKind::launchDaemon, AppsStartupGroup::backgroundServices},
    {"Contents/Library/LaunchServices", AppsStartupKind::helper, AppsStartupGroup::loginItems},
};

// Goes by the extension, except for helpers, which have no fixed one and must be regular files
// instead. The caller turns links away before asking.
bool accepted(AppsStartupKind row, const std::string &name, const RawStat &stat)
{
    switch (row) {
    case AppsStartupKind::loginItem:
        return pathExtension(name) == "app";
    case AppsStartupKind::helper:
        return stat.isRegular();
    default:
        return pathExtension(name) == "plist";
    }
}

// The names of folder, opened below its pinned parent without following a link.
AppsResult<std::vector<std::string>> listFolder(
    const AppsResult<UniqueFd> &parent, const std::string &folder, std::int64_t limit, std::stop_token stop)
{
    if (!parent)
        return std::unexpected(parent.error());
    auto opened = sys::openat(parent->get(), lastPathComponent(folder), appsDirectoryFlags);
    // The errno stays in the error because readRoot tells a missing folder (ENOENT) from one worth
    // reporting.
    if (!opened)
        return std::unexpected(AppsError::filesystem("Cannot read startup directory.", opened.error().code));
    return AppsFS::names(opened->get(), limit, stop);
}

// The "Label" text of an embedded property list, else its file name without extension.
std::string embeddedLabel(const std::string &path, const std::string &name, std::int64_t maximumBytes)
{
    // "com.example.sync.plist" gives "com.example.sync". Login items and helpers always end here,
    // as they are not property lists.
    const std::string fallback = deletingPathExtension(name);
    if (pathExtension(name) != "plist")
        return fallback;
    const auto bytes = AppsFS::readData(path, maximumBytes, std::nullopt);
    const auto parsed = bytes ? parsePropertyList(*bytes) : std::nullopt;
    // A file that cannot be read or parsed, one whose top level is not a dictionary, and a Label
    // that is not text all lead to the fallback. None of them is reported as an issue.
    const PlistValue *label = parsed && parsed->get<PlistValue::Dictionary>() ? parsed->member("Label") : nullptr;
    const std::string *text = label ? label->get<std::string>() : nullptr;
    return text ? *text : fallback;
}

// Group order, then non-embedded first, then names as a file browser compares them, then ids.
void order(std::vector<AppsStartupItem> &items)
{
    // Each collation key is computed once per item here instead of twice in every comparison of
    // the sort.
    const NameCollation collation;
    std::vector<std::pair<std::string, AppsStartupItem>> keyed;
    keyed.reserve(items.size());
    for (AppsStartupItem &item : items)
        keyed.emplace_back(collation.key(item.displayName), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // false sorts before true, which puts the non-embedded items first within a group. The id
        // settles equal names, so the order does not depend on which item was read first. The
        // views point into the pairs being compared, so no text is copied.
        const auto rank = [](const std::pair<std::string, AppsStartupItem> &keyedItem) {
            const AppsStartupItem &item = keyedItem.second;
            return std::tuple(static_cast<int>(item.group), item.source == AppsStartupSource::embedded,
                std::string_view(keyedItem.first), std::string_view(item.id));
        };
        return rank(a) < rank(b);
    });
    // The items were moved out above and only emptied shells remain, so they are dropped before
    // the sorted items return.
    items.clear();
    for (auto &[key, item] : keyed)
        items.push_back(std::move(item));
}

// One pass over all sources. It refers to the caller's AppsStartup, applications and progress
// callback without copying them, so it must not outlive them. It is meant for a single run, since
// the lists and the counter are not reset.
class Scan {
public:
    Scan(const AppsStartup &startup, const std::vector<AppsApplication> &applications,
        const AppsStartup::Progress &progress, std::stop_token stop)
        : m_startup(startup)
        , m_configuration(startup.configuration)
        , m_applications(applications)
        , m_progress(progress)
        , m_stop(std::move(stop))
    {
    }

    // An error from here is an invalid context or a cancellation; the readers turn their other
    // failures into issues and return success, so one bad folder does not cost the rest.
    AppsResult<AppsStartupScanResult> run()
    {
        if (auto context = AppsStartupFS::validateContext(m_configuration); !context)
            return std::unexpected(context.error());
        for (const AppsStartupDomain &domain : {AppsStartupDomain::gui(m_configuration.uid), AppsStartupDomain::system()}) {
            if (auto read = readDisabled(domain); !read)
                return std::unexpected(read.error());
        }
        for (const AppsStartupRoot &root : m_configuration.roots) {
            if (auto read = readRoot(root); !read)
                return std::unexpected(read.error());
        }
        if (auto read = readEmbedded(); !read)
            return std::unexpected(read.error());

        AppsStartupScanResult result;
        // An injected inventory replaces the built-in reader. Without a dump no background item is
        // added, but the access value still reaches the result.
        const auto [dump, access] = m_startup.backgroundInventory ? m_startup.backgroundInventory(m_stop)
                                                                  : m_startup.readBackgroundInventory(m_stop);
        if (dump)
            addBackground(*dump);
        // The first item with an id wins. Ids begin with their source, so "launchd:/a/x.plist" and
        // "embedded:/a/x.plist" would both stay, while two background records with one identifier
        // become one item.
        std::set<std::string> seen;
        for (AppsStartupItem &item : m_items) {
            if (seen.insert(item.id).second)
                result.items.push_back(std::move(item));
        }
        order(result.items);
        result.issues = std::move(m_issues);
        result.backgroundAccess = access;
        result.completedAt = m_configuration.now ? m_configuration.now() : systemNow();
        return result;
    }

private:
    [[nodiscard]] bool cancelled() const { return m_stop.stop_requested(); }
    // The count passed on is the running total. readRoot reports the folder itself before reading
    // it, then each plist after counting it; the embedded reader reports no progress.
    void report(const std::string &path) const
    {
        if (m_progress)
            m_progress({path, m_inspected});
    }
    void issue(const std::string &path, const std::string &message) { m_issues.push_back({path, message}); }

    // Stores the disabled states of one domain. Apart from a cancellation, each failure leaves an
    // issue and no entry in m_disabled, and launchdItem then sets no status for that domain's
    // items.
    AppsResult<void> readDisabled(const AppsStartupDomain &domain)
    {
        if (cancelled())
            return std::unexpected(AppsError::cancelled());
        const std::string target = domain.target();
        if (!m_startup.runner) {
            issue(target, "The command runner is unavailable.");
            return {};
        }
        const auto result = m_startup.runner->run(startupLaunchctlCommand(m_configuration, {"print-disabled", target}), m_stop);
        if (!result) {
            if (result.error().kind == ChildCommandError::Kind::cancelled)
                return std::unexpected(AppsError::cancelled());
            issue(target, result.error().message);
            return {};
        }
        // Incomplete output is dropped whole: a label cut off from it would look like one without
        // a recorded state, and the plist's own flag would be believed instead.
        if (startupCommandIncomplete(*result)) {
            issue(target, "The service manager's disabled-state inventory could not be verified.");
            return {};
        }
        // An empty but verified list is stored too. It means that no state is recorded, which
        // differs from a domain that could not be read.
        auto states = AppsStartup::verifiedDisabled(result->standardOutput);
        if (!states)
            issue(target, states.error().message());
        else
            m_disabled.emplace(target, std::move(*states));
        return {};
    }

    // Reads the plists lying directly in one root folder. A plist that fails costs only itself,
    // and a folder that fails costs only its own items.
    AppsResult<void> readRoot(const AppsStartupRoot &root)
    {
        if (cancelled())
            return std::unexpected(AppsError::cancelled());
        report(root.url);
        auto names = listFolder(AppsFS::openDirectory(deletingLastPathComponent(root.url), m_stop), root.url,
            m_configuration.maximumEntries + 1, m_stop);
        if (!names) {
            const AppsError &error = names.error();
            if (error.isCancelled())
                return std::unexpected(error);
            // A root that does not exist simply has no items, so it raises no issue; other
            // failures are reported, and the scan goes on with the next root.
            if (!(error.kind == AppsError::Kind::filesystem && error.code == ENOENT))
                issue(root.url, error.message());
            return {};
        }
        for (const std::string &name : *names) {
            // Names skipped here do not use up the budget, unlike in readEmbeddedRow, where each
            // visible entry counts.
            if (!name.ends_with(".plist") || name.starts_with('.'))
                continue;
            if (cancelled())
                return std::unexpected(AppsError::cancelled());
            // With a maximum of 3 and 3 entries inspected, the fourth plist is not read and the
            // rest of the folder is left out. The items found so far are kept.
            if (m_inspected >= m_configuration.maximumEntries) {
                issue(root.url, entryLimitReached);
                return {};
            }
            const std::string path = appendingPath(root.url, name);
            // Counted before the read, so an unreadable plist uses up budget as well.
            ++m_inspected;
            report(path);
            auto plist = AppsStartupFS::readPlist(path, root, m_configuration);
            if (!plist) {
                if (plist.error().isCancelled())
                    return std::unexpected(plist.error());
                issue(path, plist.error().message());
                continue;
            }
            m_items.push_back(launchdItem(path, root, std::move(*plist)));
        }
        return {};
    }

    // Combines the plist with the domain's disabled states, the protection rules, a query about
    // the running service and the owning application. The states of the domain must have been read
    // before.
    AppsStartupItem launchdItem(const std::string &path, const AppsStartupRoot &root, AppsStartupFS::Plist plist) const
    {
        const std::string target = root.domain.target();
        AppsStartupItem item;
        item.id = "launchd:" + path;
        item.url = path;
        item.label = plist.label;
        item.kind = root.domain.kind == AppsStartupDomain::Kind::system ? AppsStartupKind::launchDaemon
                                                                         : AppsStartupKind::launchAgent;
        // The service manager's record outranks the plist: a plist marked disabled whose label is
        // recorded as false is enabled. Without a record for the label, the plist's own flag
        // decides.
        if (const auto states = m_disabled.find(target); states != m_disabled.end()) {
            const auto state = states->second.find(plist.label);
            const bool disabled = state != states->second.end() ? state->second : plist.disabled;
            item.status = disabled ? AppsStartupStatus::disabled : AppsStartupStatus::enabled;
        }
        item.source = AppsStartupSource::launchd;
        item.domain = root.domain;
        item.group = AppsStartupGroup::backgroundServices;
        const bool validLabel = AppsStartupFS::validLabel(plist.label);
        // The first reason stands, so an unusual label is named only when no protection rule
        // applies. Either reason switches off both toggling and removal below.
        item.keepReason = AppsStartupFS::protection(path, plist.label, plist.program.value_or(std::string()));
        if (!item.keepReason && !validLabel)
            item.keepReason = "Unusual service name";
        item.requiresAdministrator = root.domain.kind == AppsStartupDomain::Kind::system;
        item.canToggle = item.canRemove = !item.keepReason;
        // Runs one command per plist. The label becomes part of the argument, so an invalid one is
        // not queried, and neither is a fixture.
        if (validLabel && !m_configuration.isFixture() && m_startup.runner) {
            // A failed or cancelled query only leaves the runtime state unknown.
            const auto printed = m_startup.runner->run(
                startupLaunchctlCommand(m_configuration, {"print", target + "/" + plist.label}), m_stop);
            // Only a complete and successful printout is read for the process id and exit code;
            // otherwise both fields are left untouched.
            if (printed && printed->exitCode == 0 && !printed->timedOut && !printed->truncated) {
                item.runningPID = AppsStartup::integerField("pid", printed->standardOutput);
                item.lastExitCode = AppsStartup::integerField("last exit code", printed->standardOutput);
            }
        }
        // Only an absolute path is looked up, since a relative one would be resolved against this
        // process's working directory. Links are followed, so a link to a file that is gone counts
        // as missing.
        if (plist.program && plist.program->starts_with('/')) {
            item.programURL = *plist.program;
            item.programMissing = !sys::statFollowingLinks(AT_FDCWD, *plist.program);
        }
        const auto owner = AppsStartup::owner(plist.program, m_applications);
        item.displayName = AppsStartup::displayName(plist.label, plist.program, owner);
        if (owner)
            item.associatedAppURL = owner->url;
        // moveToTrash later compares the file on disk with this snapshot and refuses when they
        // differ.
        item.snapshot = std::move(plist.snapshot);
        return item;
    }

    AppsResult<void> readEmbedded()
    {
        // Sorts a copy, leaving the caller's list as it is. Sorting by path makes the order in
        // which applications spend the budget independent of the order they were passed in.
        std::vector<AppsApplication> applications = m_applications;
        std::stable_sort(applications.begin(), applications.end(),
            [](const AppsApplication &a, const AppsApplication &b) { return a.url < b.url; });
        for (const AppsApplication &application : applications) {
            if (cancelled())
                return std::unexpected(AppsError::cancelled());
            for (const EmbeddedRow &row : embeddedRows) {
                if (auto read = readEmbeddedRow(application, row); !read)
                    return read;
            }
        }
        return {};
    }

    // Lists what one embedded folder of one application holds. Its only error is a cancellation,
    // so readEmbedded can pass an error straight on.
    AppsResult<void> readEmbeddedRow(const AppsApplication &application, const EmbeddedRow &row)
    {
        const std::string folder = appendingPath(application.url, row.subPath);
        // The folder is split into parent and last name below, so a path that offers no usable
        // absolute pair is skipped.
        if (folder == "/" || !AppsFS::validAbsolute(folder) || lastPathComponent(folder).empty())
            return {};
        // A missing, linked or unreadable folder, as any failure here, is passed over silently.
        const auto parent = AppsFS::openDirectory(deletingLastPathComponent(folder), m_stop);
        if (!parent)
            return {};
        const auto folderFd = sys::openat(parent->get(), lastPathComponent(folder), appsDirectoryFlags);
        if (!folderFd)
            return {};
        const auto names = AppsFS::names(folderFd->get(), m_configuration.maximumEntries + 1, m_stop);
        if (!names)
            return {}; // a cancellation here is caught at the next check
        // Looked up at the first accepted entry and reused for the later ones, so a folder with
        // nothing to list costs no lookup.
        std::string displayName;
        for (const std::string &name : *names) {
            if (name.starts_with('.'))
                continue;
            if (m_inspected >= m_configuration.maximumEntries) {
                issue(folder, entryLimitReached);
                return {};
            }
            if (cancelled())
                return std::unexpected(AppsError::cancelled());
            // Counts every visible entry, accepted or not, because each one costs a stat.
            ++m_inspected;
            // Examined through the open folder without following a link, so an entry pointing
            // elsewhere is recognised as a link and skipped.
            const auto stat = sys::statAt(folderFd->get(), name);
            if (!stat || stat->isSymlink() || !accepted(row.kind, name, *stat))
                continue;
            const std::string path = appendingPath(folder, name);
            if (displayName.empty())
                displayName = AppsDisplayName::read(application);
            AppsStartupItem item;
            item.id = "embedded:" + path;
            item.url = path;
            item.label = embeddedLabel(path, name, m_configuration.maximumMetadataBytes);
            // An application shown as "Notes" with the label "com.example.sync" is listed as
            // "Notes com.example.sync".
            item.displayName = displayName + " " + *item.label;
            item.kind = row.kind;
            // Finding an item in a bundle does not show that it is registered, so it gets this
            // status along with a reason to keep it.
            item.status = AppsStartupStatus::notRegistered;
            item.source = AppsStartupSource::embedded;
            item.group = row.group;
            item.keepReason = "Part of an app; change it in the app";
            item.associatedAppURL = application.url;
            m_items.push_back(std::move(item));
        }
        return {};
    }

    // Adds the records that the disk readers have not already listed. It must follow them, as the
    // set of known paths is built once from m_items and is not extended by the records added here.
    void addBackground(const std::string &dump)
    {
        std::set<std::string> listed;
        for (const AppsStartupItem &item : m_items) {
            if (item.url)
                listed.insert(*item.url);
        }
        for (AppsStartup::BackgroundRecord &record : AppsStartup::parseBackground(dump, m_configuration.uid)) {
            // A record without a path cannot be matched with a listed item and is therefore added.
            const std::string path = record.url.value_or(std::string());
            if (listed.contains(path))
                continue;
            AppsStartupItem item;
            item.id = "background:" + record.identifier;
            item.url = record.url;
            item.displayName = record.name;
            item.label = record.label;
            item.kind = record.kind;
            item.status = record.status;
            item.source = AppsStartupSource::backgroundTask;
            item.group = record.kind == AppsStartupKind::loginItem ? AppsStartupGroup::loginItems
                                                                   : AppsStartupGroup::backgroundApps;
            // Protection is asked first. readEntry runs only when it gave no reason, so a
            // protected record is not made switchable by it.
            if (record.label)
                item.keepReason = AppsStartupFS::protection(path, *record.label);
            if (!item.keepReason)
                item.keepReason = readEntry(item, record);
            // Looks at record.url and not item.url, because readEntry may have replaced the latter
            // with the path of the entry file.
            if (record.url && pathExtension(lastPathComponent(*record.url)) == "app")
                item.associatedAppURL = record.url;

            // The rule Optimize's login-item audit names stale entries by.
            const auto program = AppsStartupProgram::ofRecord(record.kind, path, m_configuration.programFolders);
            // Stays empty when the record yields no program or one that cannot be judged. An empty
            // state does not equal missing, so such an item is not marked as missing its program.
            const auto state = program && AppsStartupProgram::judged(*program)
                ? std::optional(AppsStartupProgram::state(*program))
                : std::nullopt;
            item.programMissing = state == AppsStartupProgramState::missing;
            // A unit without a program of its own (a socket, a timer) starts another unit.
            item.programUnchecked = record.kind == AppsStartupKind::loginItem
                && (!state || state == AppsStartupProgramState::unavailable);
            m_items.push_back(std::move(item));
        }
    }

    // A record of an autostart entry or unit whose file can be read is switched by that
    // file; the others stay the desktop's to change, or say why they are not switched here.
    std::optional<std::string> readEntry(AppsStartupItem &item, const AppsStartup::BackgroundRecord &record) const
    {
        constexpr const char *elsewhere = "Manage in startup settings";
        const auto kind = AppsStartupEntries::kindOf(record.kind, record.identifier);
        if (!kind)
            return elsewhere;
        const auto found = AppsStartupEntries::find(m_configuration.entries, *kind, record.identifier);
        if (!found) {
            const std::string &reason = found.error().message();
            // Only these two reasons are shown as they are; the other errors become the general
            // hint. The comparison is by text, as reason is a std::string.
            return reason == startupOutsideFolders || reason == AppsStartupEntries::tooLarge ? reason : elsewhere;
        }
        // Asks about protection again, now with the path of the file found; addBackground could
        // only ask with the path in the record, which may be that of the program.
        if (!*found || AppsStartupFS::protection((*found)->path, record.identifier))
            return elsewhere;
        const AppsStartupEntryFile &file = **found;
        // From here on the item stands for the entry file: path, entry and snapshot all describe
        // it, so that a later change can check the same file.
        item.url = file.path;
        if (*kind == AppsStartupEntry::Kind::autostart && record.url != file.path)
            item.programURL = record.url; // an entry's record names the program it starts
        item.entry = file.entry;
        item.snapshot = file.snapshot;
        item.canToggle = true;
        // Each entry that gets this far can be toggled, but removal also needs entry.own.
        item.canRemove = file.entry.own;
        return std::nullopt;
    }

    const AppsStartup &m_startup;
    const AppsStartupConfiguration &m_configuration;
    const std::vector<AppsApplication> &m_applications;
    const AppsStartup::Progress &m_progress;
    std::stop_token m_stop;
    std::map<std::string, std::map<std::string, bool>> m_disabled; // by domain target
    std::vector<AppsIssue> m_issues;
    std::vector<AppsStartupItem> m_items;
    std::int64_t m_inspected = 0;
};

} // namespace

// A null runner selects the production one. The readers still test for a runner themselves, since
// an AppsStartup can also be filled in without this function.
AppsStartup AppsStartup::production(
    AppsStartupConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner)
{
    AppsStartup startup;
    startup.configuration = std::move(configuration);
    startup.runner = runner ? std::move(runner) : startupProductionRunner();
    return startup;
}

// Each call works in a Scan of its own, so counters and lists start empty. An empty progress
// callback is allowed.
AppsResult<AppsStartupScanResult> AppsStartup::scan(
    const std::vector<AppsApplication> &applications, const Progress &progress, std::stop_token stop) const
{
    return Scan(*this, applications, progress, std::move(stop)).run();
}

} // namespace quarnvel
