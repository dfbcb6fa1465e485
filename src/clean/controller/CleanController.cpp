/*
 * Holds the state of the Clean page and derives from it which items can be selected and which are.
 * Setters store through one publishing helper, which signals after the store and skips equal
 * values where the type can be compared. A new scan result, set of running applications or
 * never-clean list leads to a rebuild of the selectable and excluded ids, then of the selected
 * items and their size; a new selection needs only that last step. An optional timer polls for
 * applications that started or quit.
 */
#include "clean/controller/CleanController.h"

#include "clean/engine/CleanFS.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <concepts>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// A missing key or a value that is not an array gives an empty set, and elements that are not
// strings are skipped.
std::set<std::string> storedStrings(const PropertyListStore &store, std::string_view key)
{
    std::set<std::string> strings;
    const std::optional<PlistValue> value = store.value(key);
    if (const auto *array = value ? value->get<PlistValue::Array>() : nullptr) {
        for (const PlistValue &element : *array) {
            if (const auto *text = element.get<std::string>())
                strings.insert(*text);
        }
    }
    return strings;
}

// A never-clean entry locks the entry it names and everything below it.
bool isExcluded(const std::string &path, const std::set<std::string> &excluded)
{
    // Cuts one path component at a time and looks up what remains: for /home/u/a/b it tries that
    // path, then /home/u/a, /home/u and /home. Because whole components are cut, an entry
    // /home/u/a does not lock /home/u/ab. The walk ends before the root, so an entry "/" matches
    // only the path "/" itself.
    std::string candidate = path;
    while (!candidate.empty()) {
        if (excluded.contains(candidate))
            return true;
        const std::size_t slash = candidate.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        candidate.resize(slash);
    }
    return false;
}

} // namespace

CleanController::CleanController(std::shared_ptr<PropertyListStore> preferences, AppOperationCoordinator &operations,
    const HomeLayout &layout, CleanControllerDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_operations(operations)
    , m_layout(layout)
    , m_home(NoFollowFS::canonicalHome(layout.home))
    , m_dependencies(std::move(dependencies))
{
    // Stored directly, without a signal, and before the running names are set, since that call
    // already rebuilds selectability from this list. The project folders need m_home, which the
    // initialiser list has set by now.
    m_excludedPaths = storedStrings(*m_preferences, preferenceKeys::cleanExcludedPaths);
    loadProjectFolders();
    setRunningNames(m_dependencies.applicationSnapshot());

    if (m_dependencies.applicationPollInterval) {
        m_applicationPoll.setInterval(*m_dependencies.applicationPollInterval);
        // This snapshot serves only for the comparison; on a difference, applicationsChanged takes
        // a fresh one and stores that.
        connect(&m_applicationPoll, &QTimer::timeout, this, [this] {
            if (m_dependencies.applicationSnapshot() != m_runningNames)
                applicationsChanged();
        });
        m_applicationPoll.start();
    }
}

CleanController::~CleanController() = default;

template <typename T> void CleanController::publish(T &member, T value, void (CleanController::*changed)())
{
    // A type without an equality operator skips this test and signals on each call, even when the
    // value is the same.
    if constexpr (std::equality_comparable<T>) {
        if (member == value)
            return;
    }
    // The store comes before the signal, so a directly connected slot that reads the property sees
    // the new value.
    member = std::move(value);
    emit(this->*changed)();
}

void CleanController::setPhase(CleanPhase phase)
{
    publish(m_phase, phase, &CleanController::phaseChanged);
}

void CleanController::setResult(std::optional<CleanScanResult> result)
{
    publish(m_result, std::move(result), &CleanController::resultChanged);
    refreshSelectability();
}

void CleanController::setProgress(CleanScanProgress progress)
{
    publish(m_progress, std::move(progress), &CleanController::progressChanged);
}

void CleanController::setSelectedIDs(std::set<std::string> ids)
{
    // The ids are kept as given, even those of items that are missing or locked at the moment;
    // refreshSelectedItems does the filtering.
    publish(m_selectedIDs, std::move(ids), &CleanController::selectedIDsChanged);
    refreshSelectedItems();
}

void CleanController::setExpandedCategories(std::set<CleanCategory> categories)
{
    publish(m_expandedCategories, std::move(categories), &CleanController::expandedCategoriesChanged);
}

void CleanController::setPendingPlan(std::optional<CleanRemovalPlan> plan)
{
    publish(m_pendingPlan, std::move(plan), &CleanController::pendingPlanChanged);
}

void CleanController::setShowingIssues(bool showing)
{
    publish(m_showingIssues, showing, &CleanController::showingIssuesChanged);
}

void CleanController::setShowingRemovalDetails(bool showing)
{
    publish(m_showingRemovalDetails, showing, &CleanController::showingRemovalDetailsChanged);
}

void CleanController::setErrorMessage(std::optional<std::string> message)
{
    // Reset ahead of publish, because publish returns early for an equal message and the flag must
    // still be cleared. A slot on errorMessageChanged also reads the cleared flag.
    m_errorFromUnlock = false;
    publish(m_errorMessage, std::move(message), &CleanController::errorMessageChanged);
}

void CleanController::setRemovalResult(std::optional<CleanRemovalResult> result)
{
    publish(m_removalResult, std::move(result), &CleanController::removalResultChanged);
}

void CleanController::setRemovalProgress(std::vector<CleanRemovalItemResult> progress)
{
    publish(m_removalProgress, std::move(progress), &CleanController::removalProgressChanged);
}

void CleanController::setRunningNames(RunningNames names)
{
    publish(m_runningNames, std::move(names), &CleanController::runningNamesChanged);
    // Rebuilt from the map's keys before refreshSelectability, which tests the owners of each item
    // against this set.
    m_runningOwnerIDs.clear();
    for (const auto &[bundleID, name] : m_runningNames)
        m_runningOwnerIDs.insert(bundleID);
    refreshSelectability();
}

void CleanController::setExcludedPaths(std::set<std::string> paths)
{
    publish(m_excludedPaths, std::move(paths), &CleanController::excludedPathsChanged);
    refreshSelectability();
}

void CleanController::setAuthorizingSystemData(bool authorizing)
{
    publish(m_authorizingSystemData, authorizing, &CleanController::authorizingSystemDataChanged);
}

void CleanController::setProjectSearchRoots(std::vector<std::string> roots)
{
    publish(m_projectSearchRoots, std::move(roots), &CleanController::projectSearchRootsChanged);
}

void CleanController::refreshSelectability()
{
    std::set<std::string> selectable;
    std::set<std::string> excluded;
    for (const CleanItem &item : items()) {
        // Exclusion is tested first, so an excluded item is reported as excluded even if it is
        // also blocked or its owner is running.
        if (!m_excludedPaths.empty() && isExcluded(item.url, m_excludedPaths)) {
            excluded.insert(item.id);
            continue;
        }
        if (!item.allowsRemoval || item.safety == CleanSafety::blocked)
            continue;
        // One running owner is enough to lock an item that lists several.
        if (std::ranges::any_of(item.ownerBundleIDs, [this](const auto &id) { return m_runningOwnerIDs.contains(id); }))
            continue;
        selectable.insert(item.id);
    }
    // Both sets must be replaced before refreshSelectedItems, which filters by the selectable ids.
    m_selectableIDs = std::move(selectable);
    m_excludedItemIDs = std::move(excluded);
    refreshSelectedItems();
}

void CleanController::refreshSelectedItems()
{
    // Follows the order of the scan result, not the order of the ids.
    std::vector<CleanItem> selected;
    for (const CleanItem &item : items()) {
        if (m_selectedIDs.contains(item.id) && m_selectableIDs.contains(item.id))
            selected.push_back(item);
    }
    const std::int64_t bytes = displayBytes(selected);
    // Items and bytes share one signal, so it is sent when either has changed.
    if (selected == m_selectedItems && bytes == m_selectedBytes)
        return;
    m_selectedItems = std::move(selected);
    m_selectedBytes = bytes;
    emit selectedItemsChanged();
}

void CleanController::refreshRunningApplications()
{
    // Must come first, since it rebuilds the selectable ids used below.
    setRunningNames(m_dependencies.applicationSnapshot());
    std::set<std::string> kept;
    // Both sets are sorted, as the algorithm requires. With a, b, c selected and b, c, d
    // selectable, b and c stay. The dropped id is gone from the selection itself, so it does not
    // return when its application quits.
    std::ranges::set_intersection(m_selectedIDs, m_selectableIDs, std::inserter(kept, kept.end()));
    setSelectedIDs(std::move(kept));
}

void CleanController::applicationsChanged()
{
    refreshRunningApplications();
}

void CleanController::loadProjectFolders()
{
    std::vector<std::string> roots;
    const std::optional<PlistValue> value = m_preferences->value(preferenceKeys::cleanProjectFolders);
    if (const auto *array = value ? value->get<PlistValue::Array>() : nullptr) {
        for (const PlistValue &element : *array) {
            const auto *text = element.get<std::string>();
            if (!text)
                continue;
            std::string path = *text;
            // Makes /home/u/src/ and /home/u/src the same entry for the duplicate test below; the
            // size check keeps a lone "/" from becoming empty.
            while (path.size() > 1 && path.ends_with('/'))
                path.pop_back();
            // Entries that fail are dropped here only; the stored list stays as it is.
            if (isProjectFolder(path) && std::ranges::find(roots, path) == roots.end())
                roots.push_back(std::move(path));
        }
    }
    // Replaces the list without sending projectSearchRootsChanged, unlike setProjectSearchRoots.
    m_projectSearchRoots = std::move(roots);
}

bool CleanController::isProjectFolder(const std::string &path) const
{
    struct stat info { };
    // stat follows symbolic links, so a link to a folder passes this first test. A path that is
    // missing or cannot be examined fails here and skips the others.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && NoFollowFS::relativeComponents(path, m_home).has_value()
        && !CleanFS::isProtected(path, HomePlaces::forHome(m_home, m_layout.xdg));
}

const std::vector<CleanItem> &CleanController::items() const
{
    // Static, so the returned reference stays valid when there is no result. Otherwise the
    // reference points into m_result and must not be kept across a setResult.
    static const std::vector<CleanItem> none;
    return m_result ? m_result->items : none;
}

std::vector<CleanCategory> CleanController::categories() const
{
    std::vector<CleanCategory> present;
    for (const CleanCategory category : allCleanCategories()) {
        if (std::ranges::any_of(items(), [category](const CleanItem &item) { return item.category == category; }))
            present.push_back(category);
    }
    return present;
}

std::vector<CleanItem> CleanController::categoryItems(CleanCategory category) const
{
    std::vector<CleanItem> members;
    std::ranges::copy_if(
        items(), std::back_inserter(members), [category](const CleanItem &item) { return item.category == category; });
    // Breaking ties by path keeps the order of equal sizes independent of the scan order.
    std::ranges::stable_sort(members, [](const CleanItem &a, const CleanItem &b) {
        if (a.displayBytes() != b.displayBytes())
            return a.displayBytes() > b.displayBytes();
        return a.url < b.url;
    });
    return members;
}

std::set<std::string> CleanController::recommendedIDs() const
{
    std::set<std::string> recommended;
    for (const CleanItem &item : items()) {
        if (item.safety == CleanSafety::recommended && item.allowsRemoval && m_selectableIDs.contains(item.id))
            recommended.insert(item.id);
    }
    return recommended;
}

std::int64_t CleanController::selectableDisplayBytes() const
{
    std::vector<CleanItem> selectable;
    std::ranges::copy_if(items(), std::back_inserter(selectable),
        [this](const CleanItem &item) { return m_selectableIDs.contains(item.id); });
    return displayBytes(selectable);
}

std::vector<std::string> CleanController::busyOwnerNames() const
{
    // The set sorts the names and lists an application once, however many items it owns. Items
    // count here whether or not they are selected.
    std::set<std::string> names;
    for (const CleanItem &item : items()) {
        for (const std::string &owner : item.ownerBundleIDs) {
            if (const auto running = m_runningNames.find(owner); running != m_runningNames.end())
                names.insert(running->second);
        }
    }
    return {names.begin(), names.end()};
}

std::string CleanController::actionTitle() const
{
    if (cacheRemovalMode() == CacheRemovalMode::permanent)
        return "Delete permanently";
    // Outside permanent mode the title depends on the mix: with five items selected, no System
    // Data item gives the Trash title, five give the permanent one and two give the neutral one.
    // An empty selection has a count of zero and takes the Trash title, which is why that test
    // comes before the comparison with the size.
    const auto systemItems = std::ranges::count(m_selectedItems, CleanCategory::systemData, &CleanItem::category);
    if (systemItems == 0)
        return "Move to Trash";
    if (systemItems == static_cast<std::ptrdiff_t>(m_selectedItems.size()))
        return "Delete permanently";
    return "Clean selected";
}

bool CleanController::isBusy() const
{
    return m_phase == CleanPhase::scanning || m_phase == CleanPhase::removing || m_authorizingSystemData;
}

CacheRemovalMode CleanController::cacheRemovalMode() const
{
    return AppPreferences::cacheRemovalMode(*m_preferences);
}

std::string CleanController::home() const
{
    // A result keeps the home folder it was scanned for, which takes precedence over m_home.
    return m_result ? m_result->home : m_home;
}

void CleanController::toggleItems(const std::vector<CleanItem> &items)
{
    if (m_phase == CleanPhase::review)
        toggle(items);
}

void CleanController::toggleCategory(CleanCategory category)
{
    toggle(categoryItems(category));
}

void CleanController::toggle(const std::vector<CleanItem> &items)
{
    std::set<std::string> ids;
    for (const CleanItem &item : items) {
        // Locked items are left out first, so they cannot stop a group from counting as fully
        // selected.
        if (m_selectableIDs.contains(item.id))
            ids.insert(item.id);
    }
    std::set<std::string> selected = m_selectedIDs;
    // With a selected, toggling a and b gives both, and toggling them again clears both. If none
    // of the items is selectable, ids is empty, includes is true and the selection stays as it
    // was.
    if (std::ranges::includes(selected, ids)) {
        for (const std::string &id : ids)
            selected.erase(id);
    } else {
        selected.insert(ids.begin(), ids.end());
    }
    // Working on a copy and storing it once gives at most one selectedIDsChanged for the whole
    // group.
    setSelectedIDs(std::move(selected));
}

} // namespace quarnvel
