/*
 * Wires a CleanController to fake engines and supplies the steps most tests begin with. The
 * dependency functions capture the fixture and read its fields when they are called, so a test can
 * change running, planError or prepare after the controller exists. Scans and removals record
 * their arguments and then block on a worker thread until the test answers them. The controller
 * must go before the calls are released and the pools drained, which is the order the destructor
 * keeps.
 */
#include "CleanControllerFixture.h"

#include "foundation/qt/BackgroundWork.h"

#include <QCoreApplication>
#include <QTest>

#include <unistd.h>

namespace quarnvel::test {

bool waitUntil(const std::function<bool()> &ready)
{
    // qWaitFor runs the event loop between checks, so work posted to the main thread gets done; a
    // plain sleep would hold it back. After 20 seconds it gives up and returns false.
    return QTest::qWaitFor(ready, 20'000);
}

CleanSupplementalEnvironment everythingInstalled(std::vector<std::string> projectSearchRoots)
{
    CleanSupplementalEnvironment environment;
    environment.uid = ::getuid();
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.projectSearchRoots = std::move(projectSearchRoots);
    environment.applicationIsInstalled = [](const std::string &) -> std::optional<bool> { return true; };
    environment.activeBundleIDs = [] { return std::set<std::string> {}; };
    return environment;
}

CleanItem cleanItem(const std::string &url, std::int64_t bytes, CleanCategory category, CleanSafety safety)
{
    CleanItem item;
    // Built from category and path alone, so the same path gives the same identifier in a later
    // scan.
    item.id = std::string(toString(category)) + ":" + url;
    item.url = url;
    // For "/home/a" this is "a". Without a slash, npos + 1 wraps to 0 and the whole string is
    // kept.
    item.displayName = url.substr(url.rfind('/') + 1);
    item.category = category;
    item.allocatedBytes = bytes;
    item.safety = safety;
    item.fingerprint.append({});
    return item;
}

// Members are initialized in the order of their declaration: root comes first because layout is
// built from it, and store needs the preferences path from layout.
CleanControllerFixture::CleanControllerFixture()
    : layout(HomeLayout::forHome(root / "home", ::getuid()))
    , store(std::make_shared<PropertyListStore>(layout.preferencesFile))
{
    // When an admission ends, exclusive() is already empty, so the kind has to come from
    // m_exclusive, remembered at the previous signal. A scan that begins and ends thus adds one to
    // first and then one to second of cleanScan.
    QObject::connect(&operations, &AppOperationCoordinator::exclusiveChanged, [this] {
        if (operations.exclusive())
            ++m_admissions[*operations.exclusive()].first;
        else if (m_exclusive)
            ++m_admissions[*m_exclusive].second;
        m_exclusive = operations.exclusive();
    });
    root.makeFolder("home");
    prepare = [](std::stop_token) {
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable, "no helper"};
    };
    // The captured function shares the fake's state, so the call can be counted and answered
    // through scans.
    dependencies.scan = [this, scan = scans.function()](
                            const CleanScanConfiguration &configuration, const auto &progress, std::stop_token stop) {
        {
            // The lock covers the recording only. Held across the blocking call below, it would
            // shut out a test that reads scanConfigurations while the scan is still running.
            std::lock_guard guard(scanMutex);
            scanConfigurations.push_back(configuration);
        }
        return scan(progress, std::move(stop));
    };
    dependencies.makePlan = [this](const CleanScanConfiguration &configuration, const CleanScanResult &result,
                                const std::set<std::string> &ids) -> CleanPipelineResult<CleanRemovalPlan> {
        // This list has no mutex, unlike those of scans and removals, so plans have to be made on
        // the test's own thread.
        planConfigurations.push_back(configuration);
        if (planError)
            return std::unexpected(*planError);
        CleanRemovalPlan plan {Uuid::random(), planScanID.value_or(result.id), result.home, {},
            std::chrono::system_clock::now(), std::nullopt, configuration.cacheRemovalMode};
        // The plan keeps the order of the scan result, and an identifier the result doesn't hold
        // is dropped without an error.
        for (const CleanItem &item : result.items) {
            if (ids.contains(item.id))
                plan.items.push_back(item);
        }
        return plan;
    };
    dependencies.remove = [this, remove = removals.function()](const CleanScanConfiguration &configuration,
                              const CleanRemovalPlan &plan, const auto &progress, std::stop_token stop,
                              const CleanTrashRecord &) {
        {
            std::lock_guard guard(removalMutex);
            removalCalls.emplace_back(configuration, plan);
        }
        return remove(progress, std::move(stop));
    };
    dependencies.applicationSnapshot = [this] {
        ++snapshots;
        return running;
    };
    dependencies.supplementalEnvironment = [](std::vector<std::string>) { return CleanSupplementalEnvironment {}; };
    dependencies.prepareSystemData = [this](std::stop_token stop) { return prepare(std::move(stop)); };
    dependencies.revokeSystemData = [this] { ++revocations; };
    dependencies.openURL = [this](const std::string &url) { openedURLs.push_back(url); };
    dependencies.chooseFolders
        = [this](CleanControllerDependencies::FolderChoice done) { folderChoices.push_back(std::move(done)); };
    dependencies.progressInterval = std::chrono::milliseconds(0);
}

CleanControllerFixture::~CleanControllerFixture()
{
    // Calls that ignore cancellation would block their threads for good, so they are released
    // before settle() waits for the pools. The wait has to end while the members are still alive,
    // because the dependency functions use them.
    m_controller.reset();
    scans.releaseAll();
    removals.releaseAll();
    settle();
}

void CleanControllerFixture::settle()
{
    blockingPool().waitForDone();
    utilityPool().waitForDone();
    // Two passes: a last step may post the next one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

CleanController &CleanControllerFixture::make()
{
    // On a second call the new controller is built before the old one is destroyed.
    m_controller = std::make_unique<CleanController>(store, operations, layout, dependencies);
    return *m_controller;
}

CleanScanResult CleanControllerFixture::result(std::vector<CleanItem> items) const
{
    return CleanScanResult {
        Uuid::random(), std::chrono::system_clock::now(), layout.home, std::move(items), {}, {}, std::nullopt};
}

bool CleanControllerFixture::scanTo(CleanScanResult result)
{
    // Calls are numbered from 0, so the count before the start is the index of the scan about to
    // begin: after one earlier scan it is 1, and the wait below ends when the count reaches 2.
    const std::size_t call = scans.count();
    m_controller->startScan();
    if (!waitUntil([&] { return scans.count() > call; }))
        return false;
    scans.answer(call, std::move(result));
    // The second wait matters to whatever follows, since a removal is refused while another
    // exclusive operation holds the coordinator. A scan that fails runs into the timeout and
    // returns false.
    return waitUntil([&] {
        return m_controller->phase() == CleanPhase::review || m_controller->phase() == CleanPhase::summary;
    }) && waitUntil([&] { return !operations.exclusive(); });
}

bool CleanControllerFixture::reviewPlan(std::vector<CleanItem> items)
{
    if (!scanTo(result(std::move(items))))
        return false;
    // Nothing is selected here. The plan holds what the controller selected after the scan, so
    // items should be recommended ones, as cleanItem makes them by default.
    m_controller->requestRemoval();
    return m_controller->pendingPlan().has_value();
}

std::pair<int, int> CleanControllerFixture::admissions(AppOperationKind kind) const
{
    // A kind that was never admitted gives (0, 0).
    const auto found = m_admissions.find(kind);
    return found == m_admissions.end() ? std::pair<int, int> {} : found->second;
}

} // namespace quarnvel::test
