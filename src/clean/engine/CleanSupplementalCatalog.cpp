/*
 * Finds cleanable folders below one home (caches, logs, temporary folders, build folders and
 * application containers) and decides whether a given path still counts as one. Discovery gathers
 * paths from fixed places, listings of known parents and a bounded walk of the project roots, then
 * puts each through validateCandidate, which can also be called for a single path. That check
 * tests the shape of the path first and only then opens its folders, component by component from
 * the home descriptor. The listings and the walk spend one shared entry budget, so their order
 * matters. Most failures become issues or are dropped, while cancellation ends the run.
 */
#include "clean/engine/CleanSupplementalCatalog.h"

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanSupplementalAccess.h"
#include "platform/ApplicationIdentity.h"
#include "platform/HomeLayout.h"
#include "platform/HomePlaces.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using Kind = CleanSupplementalKind;
using Catalog = CleanSupplementalCatalog;

const std::vector<std::string> codexParent {".codex", ".tmp"};
const std::vector<std::string> containersFolder {"Library", "Containers"};
// Children of codexParent that checkShape refuses by exact name; the refusal is an ineligible
// error, so discovery drops them without an issue.
constexpr std::array<std::string_view, 2> codexExcluded {"marketplaces", "bundled-marketplaces"};
constexpr std::array<std::string_view, 7> projectSkips {
    ".git", ".build", "node_modules", "Packages", "Pods", "Carthage", "DerivedData"};

struct FixedSource {
    std::string_view path;
    std::string_view displayName;
    Kind kind;
};

// Each path is a spelling that HomePlaces may move for this home. Two rows may share a kind, and
// both are kept when they land on different folders.
constexpr std::array<FixedSource, 6> fixedDeveloper {{
    {"Library/Caches/pnpm", "pnpm Cache", Kind::pnpmCache},
    {".cache/pnpm", "pnpm Cache", Kind::pnpmCache},
    {".npm/_npx", "npm npx Cache", Kind::npmNpxCache},
    {".npm/_logs", "npm Logs", Kind::npmLogs},
    {"Library/Developer/Xcode/DeviceLogs", "iOS Device Logs", Kind::xcodeDeviceLogs},
    {"Library/Developer/Xcode/iOS Device Logs", "iOS Device Logs", Kind::xcodeDeviceLogs},
}};

// A fixed source where this home keeps it, as components below the home.
struct FixedPlace {
    // Points into the static table, not into the vector of places, so fixedSourceAt can return it
    // after that vector is gone.
    const FixedSource *source;
    std::vector<std::string> components;
};

// The fixed sources at their places in this home, in the rows' order: a row that lands on an
// earlier row's place is that row, and one the XDG folders put outside the home is not this
// catalogue's, which reaches every source through the home.
std::vector<FixedPlace> fixedPlaces(const CleanScanConfiguration &configuration)
{
    const HomePlaces places = configuration.places();
    std::vector<FixedPlace> found;
    for (const FixedSource &source : fixedDeveloper) {
        auto components = NoFollowFS::relativeComponents(places.placeOrSpelled(source.path), configuration.home);
        // The kept row also settles which kind checkShape accepts for the folder. If both pnpm
        // rows resolve to .cache/pnpm, only the first stays and the folder is validated once.
        if (!components
            || std::ranges::any_of(found, [&](const FixedPlace &kept) { return kept.components == *components; }))
            continue;
        found.push_back({&source, std::move(*components)});
    }
    return found;
}

// Only an exact match counts: .npm/_npx gives its row, while .npm or .npm/_npx/abc gives null.
const FixedSource *fixedSourceAt(std::span<const std::string> components, const CleanScanConfiguration &configuration)
{
    for (const FixedPlace &place : fixedPlaces(configuration)) {
        if (std::ranges::equal(place.components, components))
            return place.source;
    }
    return nullptr;
}

// In seconds, 7 × 86,400, to match secondsSince1970. The comparison is strict, so a folder
// modified exactly seven days ago is old enough.
constexpr double codexMinimumAge = 604'800;
constexpr ListingWords listingWords {"Directory duplicate", "Directory listing"};
const std::string limitMessage = "Supplemental discovery entry limit reached; remaining sources were not inspected.";
const std::string noProjectNote = "Choose a development folder to include project build caches.";

// Sorting makes the order of progress and issues repeatable. It comes after the bound, so it
// orders only the names that were let through. A negative maximum is read as zero.
CleanResult<DirectoryListing> names(int fd, std::int64_t maximum, const std::stop_token &stop)
{
    DirectoryListing listing = QV_TRY(NoFollowFS::listNames(fd, std::max<std::int64_t>(maximum, 0), listingWords, stop));
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

// A folder that the project walk never enters, and that may not lie between a project
// folder and its build folder.
bool skippedProjectName(std::string_view name)
{
    // Matching is case-sensitive: "Pods" and "Demo.app" are skipped, "pods" is not. ".build" falls
    // under the dot rule too, so the walk has to note it before asking here.
    return name.starts_with('.') || std::ranges::find(projectSkips, name) != projectSkips.end()
        || name.ends_with(".app") || name.ends_with(".framework") || name.ends_with(".bundle");
}

std::string inHome(const std::string &home, std::span<const std::string> components)
{
    // Trailing slashes of the home are dropped so that one folder has one spelling, which the
    // removal of duplicates by url relies on: "/home/u/" with {".npm", "_npx"} gives
    // "/home/u/.npm/_npx".
    std::string path = home;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const std::string &component : components)
        path += "/" + component;
    return path;
}

// Compares whole components, so "src-old" does not start with "src". The size test must come
// first, because std::equal reads as many components as the prefix has.
bool startsWith(std::span<const std::string> components, std::span<const std::string> prefix)
{
    return components.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), components.begin());
}

// Which search root, if any, accepts the project folder of a ".build".
bool projectAccepted(std::span<const std::string> project, const CleanScanConfiguration &configuration,
    const Catalog::Environment &environment)
{
    // With no search roots set, the loop has nothing to try and every project folder is refused.
    for (const std::string &root : environment.projectSearchRoots.value_or(std::vector<std::string> {})) {
        // These tests mirror the ones in projectRoots. If the two drifted apart, the walk would
        // offer build folders that are then refused here, or a later check would accept folders
        // the walk never reaches.
        const auto rootComponents = NoFollowFS::relativeComponents(root, configuration.home);
        if (!rootComponents || rootComponents->empty() || rootComponents->front() == "Library"
            || rootComponents->front().starts_with('.') || !startsWith(project, *rootComponents))
            continue;
        // Only the part below the root is tested. For root src and a maximum depth of 2, src/a/b
        // leaves two components and passes, src/a/b/c leaves three and fails, and src/Pods/b fails
        // on a skipped name.
        const auto beyond = project.subspan(rootComponents->size());
        if (static_cast<std::int64_t>(beyond.size()) > environment.maximumDepth)
            continue;
        if (std::ranges::none_of(beyond, [](const std::string &name) { return skippedProjectName(name); }))
            return true;
    }
    return false;
}

// Runs before validateCandidate opens anything. The switch has no default, so a kind without a
// case of its own ends as ineligible.
CleanResult<void> checkShape(const std::string &url, std::span<const std::string> components, Kind kind,
    const CleanScanConfiguration &configuration, const Catalog::Environment &environment)
{
    const auto ineligible = std::unexpected(CleanEngineError::ineligible());
    switch (kind) {
    case Kind::codexTemp:
        // Exactly one level below the parent: .codex/.tmp/x qualifies, while .codex/.tmp itself,
        // .codex/.tmp/x/y and .codex/.tmp/x.lock do not.
        if (components.size() != 3 || !startsWith(components, codexParent) || components[2].ends_with(".lock")
            || std::ranges::find(codexExcluded, components[2]) != codexExcluded.end())
            return ineligible;
        return {};
    case Kind::projectArtifact:
        // Two components are the least that leave a project folder once .build is taken off, so a
        // .build directly in the home is refused.
        if (components.size() < 2 || components.back() != ".build"
            || !projectAccepted(components.first(components.size() - 1), configuration, environment))
            return ineligible;
        return {};
    case Kind::pnpmCache:
    case Kind::xcodeDeviceLogs:
    case Kind::npmNpxCache:
    case Kind::npmLogs: {
        // The kind must match as well as the place, so a caller cannot pass the npm log folder off
        // as the npx cache.
        const FixedSource *source = fixedSourceAt(components, configuration);
        if (!source || source->kind != kind)
            return ineligible;
        return {};
    }
    case Kind::orphanContainer:
        return supplemental::checkOrphanShape(url, components, configuration, environment);
    }
    return ineligible;
}

double secondsSince1970(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// One discovery: its budget, findings and the one limit issue.
class SupplementalDiscovery {
public:
    // The configuration, environment and progress callback are held by reference and must outlive
    // run(). The smaller entry limit wins: 5,000 and 2,000 give a budget of 2,000.
    SupplementalDiscovery(const CleanScanConfiguration &configuration, const Catalog::Environment &environment,
        const Catalog::Progress &progress, std::stop_token stop)
        : m_configuration(configuration)
        , m_environment(environment)
        , m_progress(progress)
        , m_stop(std::move(stop))
        , m_budget(std::min(environment.maximumEntries, configuration.maximumEntries))
    {
    }

    CleanResult<Catalog::Discovery> run()
    {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        report(m_configuration.home);
        // A failure here ends the whole discovery, since every source is opened from this
        // descriptor. Later failures to open a source go through issue() instead.
        m_home = QV_TRY(NoFollowFS::openHome(m_configuration.home));

        // The order of the sources decides who gets the budget: these listings draw first, then
        // the project walk, then the container folders. With a budget of 100, 40 names here leave
        // 60 for the rest.
        if (auto done = sources(codexParent, CleanCategory::aiTools, Kind::codexTemp, LimitIssue::always); !done)
            return std::unexpected(done.error());
        // Fixed places are checked one by one without a listing, so they cost no budget and are
        // still tried when it is spent.
        for (const FixedPlace &place : fixedPlaces(m_configuration)) {
            if (m_stop.stop_requested())
                return std::unexpected(CleanEngineError::cancelled());
            const std::string url = inHome(m_configuration.home, place.components);
            report(url);
            if (auto done = validate(url, CleanCategory::developerTools, place.source->kind); !done)
                return std::unexpected(done.error());
        }
        if (auto done = projectRoots(); !done)
            return std::unexpected(done.error());
        for (const auto *parent : {&containersFolder, &supplemental::flatpakContainers}) {
            if (auto done
                = sources(*parent, CleanCategory::uninstalledAppLeftovers, Kind::orphanContainer, LimitIssue::once);
                !done)
                return std::unexpected(done.error());
        }

        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        std::vector<Catalog::Candidate> unique;
        std::set<std::string> seen;
        for (Catalog::Candidate &candidate : m_discovery.candidates) {
            // The first candidate for a url wins. Urls can be compared as text because
            // validateCandidate rebuilds each from the home and its components.
            if (seen.insert(candidate.url).second)
                unique.push_back(std::move(candidate));
        }
        std::ranges::stable_sort(unique, {}, &Catalog::Candidate::url);
        m_discovery.candidates = std::move(unique);
        return std::move(m_discovery);
    }

private:
    enum class LimitIssue { always, once };

    void report(const std::string &url) const
    {
        if (m_progress)
            m_progress(url);
    }

    void limitReached(const std::string &path)
    {
        // Set on every limit issue, so that later sources using LimitIssue::once and the project
        // walk do not repeat the message.
        m_limitReported = true;
        m_discovery.issues.push_back({path, limitMessage, std::nullopt});
    }

    // Records a failure, except a missing source and an ineligible one; a cancellation
    // is handed back to be raised.
    CleanResult<void> issue(const std::string &url, const CleanEngineError &error)
    {
        if (error.isCancellation())
            return std::unexpected(error);
        // Most homes lack some of the sources, and many listed names fail the shape or age rules.
        // Neither is worth an issue, so both count as success and the caller moves on.
        if (error.isIneligible() || error.isPosix(ENOENT) || error.isPosix(ENOTDIR))
            return {};
        m_discovery.issues.push_back(CleanScanIssue::fromError(url, error));
        return {};
    }

    // Returns an error only for cancellation; any other refusal has been recorded or dropped by
    // issue(). Callers can therefore stop on every error they get from here.
    CleanResult<void> validate(const std::string &url, CleanCategory category, Kind kind)
    {
        auto candidate = Catalog::validateCandidate(
            url, category, kind, m_configuration, m_environment, Catalog::AgeCheck::required, m_stop);
        if (!candidate)
            return issue(url, candidate.error());
        m_discovery.candidates.push_back(std::move(*candidate));
        return {};
    }

    // The children of one parent folder, each validated as a source of the kind.
    CleanResult<void> sources(
        const std::vector<std::string> &parent, CleanCategory category, Kind kind, LimitIssue limitIssue)
    {
        const std::string parentPath = inHome(m_configuration.home, parent);
        // With the budget spent, the parent is not even opened; the limit issue tells the user
        // that it was not inspected.
        if (m_budget < 1) {
            if (limitIssue == LimitIssue::always || !m_limitReported)
                limitReached(parentPath);
            return {};
        }
        report(parentPath);
        auto folder = supplemental::directory(parent, m_home.get(), m_environment.uid, m_stop);
        // A folder that cannot be opened and one that cannot be listed share one error path, and
        // both are reported against the parent.
        auto listing = folder ? names(folder->get(), m_budget, m_stop)
                              : CleanResult<DirectoryListing>(std::unexpected(folder.error()));
        if (!listing)
            return issue(parentPath, listing.error());
        // Names are charged when listed, whether or not they become candidates. The names already
        // in hand are all validated below, even if this brings the budget to zero.
        m_budget -= static_cast<std::int64_t>(listing->names.size());
        if (listing->truncated && (limitIssue == LimitIssue::always || !m_limitReported))
            limitReached(parentPath);
        for (const std::string &name : listing->names) {
            const std::string url = parentPath + "/" + name;
            report(url);
            if (auto done = validate(url, category, kind); !done)
                return done;
        }
        return {};
    }

    CleanResult<void> projectRoots()
    {
        const auto &roots = m_environment.projectSearchRoots;
        if (!roots || roots->empty()) {
            // Having no roots is a gap in coverage, not a failure, so it is told as a note and the
            // discovery goes on.
            m_discovery.coverageNotes = {noProjectNote};
            return {};
        }
        for (const std::string &root : *roots) {
            auto components = NoFollowFS::relativeComponents(root, m_configuration.home);
            if (!components) {
                if (auto done = issue(root, components.error()); !done)
                    return done;
                continue;
            }
            // Passed over without an issue. projectAccepted refuses the same roots, so a walk here
            // could yield no candidate.
            if (components->front() == "Library" || components->front().starts_with('.'))
                continue;
            // A root that fails is recorded under the spelling the user gave, and the next root is
            // still tried. Only cancellation leaves the loop.
            if (auto walked = projects(*components, root); !walked) {
                if (auto done = issue(root, walked.error()); !done)
                    return done;
            }
        }
        return {};
    }

    // The walk below one project search root: a ".build" in every folder it lists, folders
    // entered down to the depth bound, each listing within the budget the discovery shares.
    // Every name of a folder is visited before its subfolders are entered, so the budget is
    // taken for the whole listing first; names come last to first, so subfolders are entered
    // first to last.
    class ProjectWalk final : public TreeVisitor {
    public:
        ProjectWalk(SupplementalDiscovery &discovery, const std::vector<std::string> &root, const std::string &label)
            : m_discovery(discovery)
            , m_root(root)
            , m_label(label)
        {
        }

        // Carries an error out of the walk, whose callbacks can only return a step. Only fail()
        // sets it, and what reaches fail() is a cancellation.
        CleanResult<void> result;

        WalkStep entered(const WalkFolder &folder, int /*fd*/) override
        {
            // One flag is enough for the whole walk, because all names of a folder are visited,
            // and namesVisited has used the flag, before a subfolder is entered.
            m_build = false;
            if (!folder.parent)
                return WalkStep::descend; // opened, owned and marked by the discovery
            if (m_discovery.m_budget < 1)
                return WalkStep::skip;
            std::vector<std::string> components = m_root;
            components.push_back(folder.relative());
            // The key is the path below the home, in the form projects() uses for roots. After
            // root src has been walked through src/app, a later root src/app is found here already
            // and is not walked again.
            if (!m_discovery.m_visited.insert(supplemental::joined(components)).second)
                return WalkStep::skip;
            m_discovery.report(pathOf(folder));
            // Folders below the root are opened by the walk rather than by
            // supplemental::directory, so the owner rule has to be applied here as well.
            if (folder.stat.owner != m_discovery.m_environment.uid) {
                return issue(folder, CleanEngineError::invalidSource(
                    "Supplemental source directory is not owned by the invoking user."));
            }
            return WalkStep::descend;
        }

        std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
        {
            return std::max<std::int64_t>(m_discovery.m_budget, 0);
        }

        WalkStep visit(const WalkEntry &entry) override
        {
            // Every name visited is charged, including those skipped below, just as sources()
            // charges its whole listing.
            --m_discovery.m_budget;
            const std::string &name = entry.name;
            // Must come before the skip test, which turns ".build" away as a dot name. The folder
            // is noted but never entered.
            if (name == ".build")
                m_build = true;
            if (skippedProjectName(name))
                return WalkStep::skip;
            if (!entry.stat) {
                // A name that vanished between listing and lookup is ignored. Other errors are
                // kept back until namesVisited can report them in ascending order.
                if (entry.stat.error().code != ENOENT)
                    m_statIssues.push_back({pathOf(*entry.folder) + "/" + name, name, entry.stat.error().code});
                return WalkStep::skip;
            }
            // A folder at the maximum depth is still listed for a .build, but its subfolders are
            // not entered. This matches the depth that projectAccepted allows.
            const bool deeper = entry.folder->depth < m_discovery.m_environment.maximumDepth;
            return entry.stat->isDirectory() && deeper ? WalkStep::descend : WalkStep::skip;
        }

        WalkStep namesVisited(const WalkFolder &folder, int /*fd*/) override
        {
            const std::string folderPath = pathOf(folder);
            if (m_build) {
                // Any .build is offered whatever sits beside it; validateCandidate demands the
                // Package.swift. Without that file the error is ENOENT, which issue() drops.
                const std::string url = folderPath + "/.build";
                m_discovery.report(url);
                if (auto done = m_discovery.validate(url, CleanCategory::developerTools, Kind::projectArtifact); !done)
                    return fail(done.error());
            }
            if (folder.depth < m_discovery.m_environment.maximumDepth)
                m_discovery.report(folderPath);
            // Said in the order of the names, which were visited last to first.
            for (auto failed = m_statIssues.rbegin(); failed != m_statIssues.rend(); ++failed)
                (void)m_discovery.issue(failed->path, CleanEngineError::posix(failed->name, failed->code)); // never a cancellation
            m_statIssues.clear();
            return WalkStep::descend;
        }

        WalkStep failed(const WalkFailure &failure) override
        {
            // A failure without a parent concerns the root itself and is reported under the
            // spelling the user gave.
            const std::string path = failure.parent ? pathOf(*failure.parent) + "/" + failure.name : m_label;
            switch (failure.kind) {
            case WalkFailureKind::cut:
                // The listing ran into the bound from namesBound. The limit is told once for the
                // whole discovery, and entered() then turns further subfolders away once the
                // budget is spent.
                if (!m_discovery.m_limitReported)
                    m_discovery.limitReached(failure.parent ? path : pathOf(failure));
                return WalkStep::skip;
            case WalkFailureKind::listing:
                return issue(path, FileError::posix(listingWords.listing, failure.error));
            case WalkFailureKind::changed:
                // A folder that changed under the walk has no error code of its own here, so
                // ESTALE stands for it. Unlike ENOENT, issue() records that code.
                return issue(path, CleanEngineError::posix(failure.name, ESTALE));
            case WalkFailureKind::open:
            case WalkFailureKind::children:
            case WalkFailureKind::depth:
            case WalkFailureKind::entries:
                break;
            }
            return issue(path, CleanEngineError::posix(failure.name, failure.error));
        }

    private:
        [[nodiscard]] std::string pathOf(const WalkFolder &folder) const
        {
            // The path below the root goes in as one component, slashes included; inHome and
            // joined() only put slashes between components, so the result is the same.
            std::vector<std::string> components = m_root;
            if (folder.parent)
                components.push_back(folder.relative());
            return inHome(m_discovery.m_configuration.home, components);
        }

        [[nodiscard]] std::string pathOf(const WalkFailure & /*root*/) const
        {
            return inHome(m_discovery.m_configuration.home, m_root);
        }

        WalkStep issue(const WalkFolder &folder, const CleanEngineError &error)
        {
            return issue(pathOf(folder), error);
        }

        WalkStep issue(const std::string &path, const CleanEngineError &error)
        {
            if (auto done = m_discovery.issue(path, error); !done)
                return fail(done.error());
            return WalkStep::skip;
        }

        WalkStep fail(const CleanEngineError &error)
        {
            result = std::unexpected(error);
            return WalkStep::stop;
        }

        SupplementalDiscovery &m_discovery;
        const std::vector<std::string> &m_root;
        const std::string &m_label;
        bool m_build = false; // the folder being listed holds a ".build"
        struct StatIssue {
            std::string path;
            std::string name;
            int code;
        };
        std::vector<StatIssue> m_statIssues; // the folder's names that could not be looked up
    };

    // One project search root, walked unless it lies in a root walked before.
    CleanResult<void> projects(const std::vector<std::string> &components, const std::string &label)
    {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // Returns quietly when the budget is spent. The container sources that follow record the
        // limit if nothing has done so yet.
        if (m_environment.maximumDepth < 0 || m_budget < 1)
            return {};
        // Marked before the folder is opened, so a root given twice is tried once even if opening
        // it fails.
        if (!m_visited.insert(supplemental::joined(components)).second)
            return {};
        const std::string folderPath = inHome(m_configuration.home, components);
        report(folderPath);
        const UniqueFd folder = QV_TRY(supplemental::directory(components, m_home.get(), m_environment.uid, m_stop));
        ProjectWalk walk(*this, components, label);
        TreeWalkOptions options;
        // Names are visited in descending order and subfolders entered from the last visited: c,
        // b, a are visited, then a, b, c entered. namesVisited relies on this when it reverses the
        // kept errors.
        options.order = [](std::string_view a, std::string_view b) { return b < a; };
        options.subfoldersLastFirst = true;
        options.leaves = false;
        options.limits.cutShort = true;
        // Checked before walk.result, because a stop noticed by the walk itself never passes
        // through fail() and would otherwise look like success.
        if (TreeWalk::runOpened(folder.get(), folderPath, walk, options, m_stop) == WalkEnd::cancelled)
            return std::unexpected(CleanEngineError::cancelled());
        return walk.result;
    }

    const CleanScanConfiguration &m_configuration;
    const Catalog::Environment &m_environment;
    const Catalog::Progress &m_progress;
    std::stop_token m_stop;
    // Entries still allowed, shared by sources() and the project walk. It is tested as below 1 and
    // clamped at zero before it is used as a bound.
    std::int64_t m_budget;
    bool m_limitReported = false;
    UniqueFd m_home;
    std::set<std::string> m_visited;
    Catalog::Discovery m_discovery;
};

} // namespace

namespace supplemental {

// The slash goes in only once the path has text, so the result is relative: {"src", "app"} gives
// "src/app", and no components give an empty string.
std::string joined(std::span<const std::string> components)
{
    std::string path;
    for (const std::string &component : components)
        path += (path.empty() ? "" : "/") + component;
    return path;
}

CleanResult<UniqueFd> directory(
    std::span<const std::string> components, int homeFd, uid_t uid, const std::stop_token &stop)
{
    // Works on a duplicate because each step replaces, and so closes, the current descriptor; the
    // caller's home descriptor must stay open for later sources. With no components, the duplicate
    // itself is returned.
    const int copy = ::fcntl(homeFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(CleanEngineError::posix("Duplicate fixture home", errno));
    UniqueFd current(copy);
    for (const std::string &component : components) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (!sys::isPlainName(component))
            return std::unexpected(CleanEngineError::ineligible());
        // Each name is opened relative to the folder just checked, and the owner is read from the
        // open descriptor. Renaming a folder in between therefore cannot put another one in the
        // place of the one tested.
        current = QV_TRY(NoFollowFS::openDirectory(current.get(), component));
        auto stat = sys::fstat(current.get());
        if (!stat || stat->owner != uid)
            return std::unexpected(
                CleanEngineError::invalidSource("Supplemental source directory is not owned by the invoking user."));
    }
    return current;
}

CleanResult<void> regular(const std::string &name, int parentFd, uid_t uid)
{
    auto stat = sys::statAt(parentFd, name);
    if (!stat)
        return std::unexpected(CleanEngineError::posix(name, stat.error().code));
    // A second hard link would mean the same file also goes by another name, so it is refused
    // along with links, folders and files of other users.
    if (!stat->isRegular() || stat->owner != uid || stat->links != 1)
        return std::unexpected(CleanEngineError::ineligible());
    return {};
}

} // namespace supplemental

// validateCandidate compares this with the category its caller passes, so the categories given in
// run() must agree with it. A new kind falls to developerTools unless it gets a case.
CleanCategory CleanSupplementalCatalog::category(CleanSupplementalKind kind)
{
    switch (kind) {
    case Kind::codexTemp:
        return CleanCategory::aiTools;
    case Kind::orphanContainer:
        return CleanCategory::uninstalledAppLeftovers;
    default:
        return CleanCategory::developerTools;
    }
}

CleanSafety CleanSupplementalCatalog::safety(CleanSupplementalKind kind)
{
    // Any kind not named here, including one added later, is left for review.
    return kind == Kind::codexTemp || kind == Kind::npmLogs ? CleanSafety::recommended : CleanSafety::review;
}

CleanScanRoot CleanSupplementalCatalog::Candidate::root() const
{
    CleanScanRoot root;
    root.url = url;
    root.category = CleanSupplementalCatalog::category(kind);
    root.safety = CleanSupplementalCatalog::safety(kind);
    root.displayName = displayName;
    // Left empty when the candidate has no known owner; the fixed, temporary and project kinds set
    // none in validateCandidate.
    if (ownerBundleID)
        root.ownerBundleIDs = {*ownerBundleID};
    root.ownerPolicy = CleanOwnerPolicy::declaredOnly;
    root.linkPolicy = CleanLinkPolicy::unlinkEntries;
    root.supplementalKind = kind;
    return root;
}

CleanResult<CleanSupplementalCatalog::Discovery> CleanSupplementalCatalog::discover(
    const CleanScanConfiguration &configuration, const Environment &environment, const Progress &progress,
    std::stop_token stop)
{
    return SupplementalDiscovery(configuration, environment, progress, std::move(stop)).run();
}

CleanResult<CleanSupplementalCatalog::Discovery> CleanSupplementalCatalog::discover(
    const CleanScanConfiguration &configuration, const Progress &progress, std::stop_token stop)
{
    if (configuration.supplementalEnvironment)
        return discover(configuration, *configuration.supplementalEnvironment, progress, std::move(stop));
    // The temporary environment lives until this call returns, and the discovery finishes within
    // it, so the references it keeps stay valid.
    return discover(configuration, Environment::production(configuration.home), progress, std::move(stop));
}

CleanResult<CleanSupplementalCatalog::Candidate> CleanSupplementalCatalog::validateCandidate(const std::string &url,
    CleanCategory category, CleanSupplementalKind kind, const CleanScanConfiguration &configuration,
    const Environment &environment, AgeCheck age, std::stop_token stop, CleanCandidateCheck check)
{
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    const std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(url, configuration.home));
    // A foldersOnly check opens the parents but not the item. It therefore has no modification
    // time to judge the age by, no descriptor for the container rules, and no folder at all when
    // the path has a single component.
    if (check == CleanCandidateCheck::foldersOnly
        && (components.size() < 2 || age == AgeCheck::required || kind == Kind::orphanContainer))
        return std::unexpected(CleanEngineError::invalidSource("Supplemental check has no folder to open."));
    if (category != CleanSupplementalCatalog::category(kind))
        return std::unexpected(CleanEngineError::invalidSource("Supplemental category does not match its source."));
    if (auto shape = checkShape(url, components, kind, configuration, environment); !shape)
        return std::unexpected(shape.error());

    const UniqueFd home = QV_TRY(NoFollowFS::openHome(configuration.home));
    // For .npm/_logs an item check opens both folders, while a foldersOnly check stops at .npm.
    const auto opened = check == CleanCandidateCheck::item ? std::span(components)
                                                            : std::span(components).first(components.size() - 1);
    const UniqueFd folder = QV_TRY(supplemental::directory(opened, home.get(), environment.uid, stop));
    auto stat = sys::fstat(folder.get());
    if (!stat)
        return std::unexpected(CleanEngineError::posix(url, stat.error().code));

    Candidate candidate;
    candidate.url = inHome(configuration.home, components);
    candidate.kind = kind;
    switch (kind) {
    case Kind::codexTemp: {
        const double modified = static_cast<double>(stat->modifiedSeconds) + stat->modifiedNanoseconds / 1e9;
        // The age comes from the folder's own modification time, not from its contents. Six days
        // give 518,400 seconds, which is too young, and a time in the future gives a negative age,
        // also refused.
        if (age == AgeCheck::required && secondsSince1970(environment.now()) - modified < codexMinimumAge)
            return std::unexpected(CleanEngineError::ineligible());
        candidate.displayName = "Codex Temp";
        return candidate;
    }
    case Kind::projectArtifact: {
        // The build folder alone proves nothing, so the folder above it must hold an owned
        // Package.swift. This is tested in a foldersOnly check too.
        const auto project = std::span(components).first(components.size() - 1);
        const UniqueFd projectFd = QV_TRY(supplemental::directory(project, home.get(), environment.uid, stop));
        if (auto manifest = supplemental::regular("Package.swift", projectFd.get(), environment.uid); !manifest)
            return std::unexpected(manifest.error());
        candidate.displayName = "~/" + supplemental::joined(components);
        candidate.metadataURL = inHome(configuration.home, project) + "/Package.swift";
        return candidate;
    }
    case Kind::orphanContainer:
        return supplemental::orphanCandidate(folder.get(), candidate.url, components, configuration, environment, stop);
    default:
        // checkShape has already refused any path without a matching row, so the lookup finds one
        // here. A new kind that reaches this default needs a row in the table.
        candidate.displayName = std::string(fixedSourceAt(components, configuration)->displayName);
        return candidate;
    }
}

CleanSupplementalEnvironment CleanSupplementalEnvironment::production(
    const std::string &home, std::vector<std::string> projectSearchRoots)
{
    return production(home, std::move(projectSearchRoots), FlatpakInstallations::production(home));
}

CleanSupplementalEnvironment CleanSupplementalEnvironment::production(
    const std::string &home, std::vector<std::string> projectSearchRoots, const FlatpakInstallations &flatpaks)
{
    const uid_t uid = ::getuid();
    CleanSupplementalEnvironment environment;
    environment.uid = uid;
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.projectSearchRoots = std::move(projectSearchRoots);
    // The set of installations is built once and kept inside the callback, so it outlives this
    // function. The empty optional in the result type leaves room for an answer that is not known.
    environment.applicationIsInstalled = [installed = InstalledApplications::production(home, flatpaks)](
                                             const std::string &identifier) -> std::optional<bool> {
        return CleanSupplementalCatalog::applicationIsInstalled(installed, identifier);
    };
    // The process table is asked anew at each call, so applications started after the environment
    // was built are taken into account.
    environment.activeBundleIDs = [uid] { return runningBundleIdentifiers(ProcessTable::production(), uid); };
    return environment;
}

} // namespace quarnvel
