/*
 * Runs one update check over a whole inventory and gathers it into a single result. The shared
 * sources come first, on the scanning thread: each Homebrew's reports, the cask catalog when some
 * application needs it, and the Linux sources. They must be complete before checkAll starts,
 * because its worker threads read them without a lock and send their answers back through a
 * FinishedChecks queue. A Homebrew, catalog or application check that fails becomes an issue and
 * the scan goes on, while cancellation ends it without a result.
 */
#include "apps/updates/check/AppsUpdateScanner.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/updates/check/AppsLinuxUpdateSources.h"
#include "apps/updates/check/AppsUpdateParsing.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

using BrewByApp = std::map<std::string, AppsUpdateBrewRecord>;
using CatalogByApp = std::map<std::string, AppsUpdateCatalogRecord>;

AppsUpdateResult<AppsUpdateScanResult> cancelledScan()
{
    return std::unexpected(AppsError::cancelled());
}

// Exit code 0 alone is not enough: output that was cut off can still come with it, and a cut
// report must not be parsed as a whole one.
bool finishedNormally(const AppsUpdateCommandResult &result)
{
    return result.exitCode == 0 && !result.timedOut && !result.cancelled && !result.truncated;
}

// What the installed Homebrews said: the casks by bundle file name, and the outdated formulae.
struct BrewSources {
    BrewByApp byApp;
    std::set<std::string> ambiguous;
    std::vector<AppsFormulaUpdate> formulas;

    void merge(const std::vector<AppsUpdateBrewRecord> &records)
    {
        for (const AppsUpdateBrewRecord &record : records) {
            for (const std::string &name : record.appNames) {
                // try_emplace keeps the first record when the name is already there, so a second
                // claim to the same bundle name, from this Homebrew or another, just marks it. The
                // scan drops marked names after the last merge; erasing here would let a third
                // claim insert the name again as if it were unique.
                if (!byApp.try_emplace(name, record).second)
                    ambiguous.insert(name);
            }
        }
    }
};

// One finished check, handed from its thread to the scanning thread.
struct FinishedCheck {
    std::size_t index = 0;
    AppsUpdateResult<AppsUpdateEntry> entry; // an error only when the check was cancelled
};

// Carries results from the worker threads to the scanning thread, first finished, first out. pop
// blocks until a check is there, so the caller must not ask more often than checks were started.
class FinishedChecks {
public:
    void push(FinishedCheck check)
    {
        {
            std::lock_guard lock(m_mutex);
            m_checks.push_back(std::move(check));
        }
        m_ready.notify_one();
    }

    [[nodiscard]] FinishedCheck pop()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a push that came before the wait and a spurious wake-up.
        m_ready.wait(lock, [this] { return !m_checks.empty(); });
        FinishedCheck check = std::move(m_checks.front());
        m_checks.pop_front();
        return check;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<FinishedCheck> m_checks;
};

// State of one scan. The references point at arguments of AppsUpdateScanner::scan and must outlive
// this object. Workers call the const method checked, while issues and progress are touched on the
// scanning thread alone, so neither needs a lock.
struct Scan {
    const AppsUpdateScanner &scanner;
    const std::vector<AppsApplication> &apps;
    const AppsUpdateProgressCallback &progress;
    std::stop_token stop;
    std::vector<AppsIssue> issues;
    AppsLinuxUpdateSources linuxSources;

    void report(std::size_t completed, std::string name, AppsUpdateProgress::Phase phase) const
    {
        if (progress)
            progress(
                {static_cast<std::int64_t>(completed), static_cast<std::int64_t>(apps.size()), std::move(name), phase});
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateCommandResult> brew(
        const std::string &executable, std::vector<std::string> arguments) const
    {
        return scanner.environment.run({executable, std::move(arguments), AppsUpdateScanner::brewTimeout}, stop);
    }

    // Both reports of one Homebrew; formulae are kept even when the installed casks fail.
    [[nodiscard]] AppsUpdateResult<void> queryBrew(const std::string &executable, BrewSources &sources) const
    {
        // The --greedy flag adds the casks that update themselves or have no fixed version, which
        // Homebrew otherwise leaves out of its outdated list.
        auto outdatedRun = brew(executable, {"outdated", "--json=v2", "--greedy"});
        if (!outdatedRun)
            return std::unexpected(outdatedRun.error());
        if (!finishedNormally(*outdatedRun))
            return std::unexpected(AppsUpdateError::invalid("Homebrew could not finish checking updates."));
        auto outdated = AppsUpdateParsing::brewOutdated(outdatedRun->stdoutText, executable);
        if (!outdated)
            return std::unexpected(outdated.error());
        sources.formulas.insert(sources.formulas.end(), outdated->formulas.begin(), outdated->formulas.end());

        auto installedRun = brew(executable, {"info", "--cask", "--json=v2", "--installed"});
        if (!installedRun)
            return std::unexpected(installedRun.error());
        if (!finishedNormally(*installedRun))
            return std::unexpected(AppsUpdateError::invalid("Homebrew installation records were unavailable."));
        // The outdated casks from the first report are an input here, which fixes the order of the
        // two runs.
        auto installed = AppsUpdateParsing::brewInstalled(installedRun->stdoutText, executable, outdated->casks);
        if (!installed)
            return std::unexpected(installed.error());
        sources.merge(*installed);
        return {};
    }

    // One application without an origin, cask, receipt or feed is enough to ask for the catalog;
    // an empty inventory asks for nothing. An Electron feed is not looked at, so an application
    // that has just that still causes the download.
    [[nodiscard]] bool needsCatalog(const BrewByApp &brewByApp) const
    {
        return std::ranges::any_of(apps, [&](const AppsApplication &application) {
            const bool covered = application.origin || brewByApp.contains(lastPathComponent(application.url))
                || AppsUpdateParsing::hasReceipt(application.url) || AppsUpdateParsing::hasFeed(application.url)
                || application.bundleID == AppsUpdateScanner::builtInFeedBundleID;
            return !covered;
        });
    }

    [[nodiscard]] AppsUpdateResult<CatalogByApp> fetchCatalog() const
    {
        const auto address = AppsUpdateURL::parse(scanner.catalogAddress());
        if (!address)
            return std::unexpected(AppsUpdateError::invalid("The update address could not be formed."));
        auto response = scanner.environment.fetch(*address, AppsUpdateScanner::catalogCap, stop);
        if (!response)
            return std::unexpected(response.error());
        if (auto checked = AppsUpdateParsing::check(*response); !checked)
            return std::unexpected(checked.error());
        const AppsUpdateEnvironment &environment = scanner.environment;
        return AppsUpdateParsing::catalog(response->data, environment.architecture, environment.systemVersion);
    }

    // A check's answer, or the failed entry that stands for its error; cancellation passes on.
    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> checked(const AppsApplication &application,
        const BrewByApp &brewByApp, const CatalogByApp &catalogByApp, std::stop_token token) const
    {
        if (token.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const std::string name = lastPathComponent(application.url);
        const auto brewRecord = brewByApp.find(name);
        const auto catalogRecord = catalogByApp.find(name);
        // A Linux application is checked by the installer it came from, never by the bundle sources.
        auto entry = application.origin ? linuxSources.entry(application, scanner.hosts)
                                        : scanner.check(application,
                                              brewRecord == brewByApp.end() ? std::nullopt
                                                                            : std::optional(brewRecord->second),
                                              catalogRecord == catalogByApp.end() ? std::nullopt
                                                                                  : std::optional(catalogRecord->second),
                                              token);
        // Cancellation must stay an error, because checkAll stops the whole scan on it. Other
        // errors turn into a failed entry, so one unreachable source costs one row and not the
        // scan.
        if (entry || entry.error().isCancelled())
            return entry;
        AppsUpdateEntry failed;
        failed.id = application.id;
        failed.application = application;
        failed.channel = scanner.channel(application);
        failed.status = AppsUpdateCheckStatus::failed;
        failed.installedVersion = application.version;
        failed.message = entry.error().message();
        return failed;
    }

    // At most four checks at a time, started in inventory order, each on its own thread.
    // Entries come back in inventory order; issues in the order the checks finished.
    [[nodiscard]] AppsUpdateResult<std::vector<AppsUpdateEntry>> checkAll(
        const BrewByApp &brewByApp, const CatalogByApp &catalogByApp)
    {
        // Workers listen to this stop source, so checkAll can stop them itself as well as on the
        // caller's request. If stop was already requested, the callback runs while forward is
        // constructed and the first checks return cancelled.
        std::stop_source children;
        const std::stop_callback forward(stop, [&children] { children.request_stop(); });
        FinishedChecks finished;
        // Declared after finished, so that on leaving, the threads are joined before the queue
        // they push into is destroyed. Elements not yet started hold empty threads that need no
        // join.
        std::vector<std::jthread> threads(apps.size());
        std::size_t next = 0;
        const auto start = [&] {
            threads[next] = std::jthread([&, index = next, token = children.get_token()] {
                finished.push({index, checked(apps[index], brewByApp, catalogByApp, token)});
            });
            ++next;
        };
        while (next < std::min(AppsUpdateScanner::concurrentChecks, apps.size()))
            start();

        std::vector<std::optional<AppsUpdateEntry>> slots(apps.size());
        // Each worker pushes one result, so one pop per application collects them all. With six
        // applications, 0 to 3 start at once; if 2 finishes first, its thread is joined, slot 2 is
        // filled and 4 starts, then 5 after the next result.
        for (std::size_t collected = 1; collected <= apps.size(); ++collected) {
            FinishedCheck check = finished.pop();
            // The result can arrive before its thread has ended; joining first keeps the limit on
            // threads true when the next one starts.
            threads[check.index].join();
            if (!check.entry) {
                children.request_stop();
                threads.clear(); // waits for every running check
                return std::unexpected(check.entry.error());
            }
            // Points into check, so status, message and name are read before the entry is moved
            // into its slot.
            const AppsUpdateEntry &entry = *check.entry;
            if (entry.status == AppsUpdateCheckStatus::failed)
                issues.push_back({entry.application.url, entry.message.value_or("The update check failed.")});
            report(collected, entry.application.displayName, AppsUpdateProgress::Phase::checkingApps);
            slots[check.index] = std::move(*check.entry);
            if (next < apps.size())
                start();
        }
        std::vector<AppsUpdateEntry> entries;
        entries.reserve(slots.size());
        // No slot is empty here: the loop above ends normally only after every index has come back
        // once.
        for (std::optional<AppsUpdateEntry> &slot : slots)
            entries.push_back(std::move(*slot));
        return entries;
    }
};

} // namespace

AppsUpdateResult<AppsUpdateScanResult> AppsUpdateScanner::scan(
    const AppsInventoryResult &inventory, const AppsUpdateProgressCallback &progress, std::stop_token stop) const
{
    if (auto context = AppsFS::validateContext(configuration); !context)
        return std::unexpected(context.error());
    // Entries are tied to applications by id, so two with the same one could not be told apart.
    // Three applications with two distinct ids give a set of 2 against 3, and the scan is refused.
    std::set<std::string> identities;
    for (const AppsApplication &application : inventory.apps)
        identities.insert(application.id);
    if (identities.size() != inventory.apps.size())
        return std::unexpected(AppsUpdateError::refused(
            "The app inventory contains duplicate path identities. Refresh before checking updates."));

    Scan scan {*this, inventory.apps, progress, stop, {}, {}};
    scan.report(0, "", AppsUpdateProgress::Phase::fetchingSources);

    BrewSources sources;
    for (const std::string &executable : environment.brewPaths) {
        if (::access(executable.c_str(), X_OK) != 0)
            continue;
        if (stop.stop_requested())
            return cancelledScan();
        if (auto queried = scan.queryBrew(executable, sources); !queried) {
            if (queried.error().isCancelled())
                return cancelledScan();
            scan.issues.push_back({executable, queried.error().message()});
        }
    }
    // Done after all Homebrews are merged and before needsCatalog, so an application whose cask is
    // in doubt counts as uncovered unless another source covers it.
    for (const std::string &name : sources.ambiguous)
        sources.byApp.erase(name);

    CatalogByApp catalogByApp;
    if (scan.needsCatalog(sources.byApp)) {
        scan.report(0, "", AppsUpdateProgress::Phase::fetchingSources);
        auto catalog = scan.fetchCatalog();
        if (catalog)
            catalogByApp = std::move(*catalog);
        else if (catalog.error().isCancelled())
            return cancelledScan();
        else
            scan.issues.push_back({catalogAddress(), catalog.error().message()});
    }

    auto linuxSources = AppsLinuxUpdateSources::query(environment, inventory.apps, stop);
    if (!linuxSources)
        return cancelledScan();
    scan.linuxSources = std::move(*linuxSources);

    auto entries = scan.checkAll(sources.byApp, catalogByApp);
    if (!entries)
        return std::unexpected(entries.error());
    scan.report(entries->size(), "", AppsUpdateProgress::Phase::finished);

    AppsUpdateScanResult result;
    result.inventoryID = inventory.id;
    result.entries = std::move(*entries);
    result.brewFormulaUpdates = std::move(sources.formulas);
    // Stable, so formulae with the same token keep the order in which the Homebrews were asked.
    std::ranges::stable_sort(result.brewFormulaUpdates, {}, &AppsFormulaUpdate::token);
    result.checkedAt = environment.now();
    // Read before issues is moved out below. Failed entries have added issues too, but entries of
    // unknown status have not, so those leave the check complete.
    result.isComplete = scan.issues.empty();
    result.packageListsAreStale = scan.linuxSources.packageListsAreStale(result.checkedAt);
    result.issues = std::move(scan.issues);
    return result;
}

} // namespace quarnvel
