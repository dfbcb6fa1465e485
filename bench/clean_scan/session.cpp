// Drives the Clean controller as the application does over a home: a scan, the review of
// everything recommended, its move to the Trash. Prints the resident memory fresh, after
// the scan and after the cleanup (what the session keeps), and the peak.
#include "clean/controller/CleanController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyListStore.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace quarnvel;

namespace {

// Resident memory is read from the kernel's status text. For a line such as "VmRSS:   51234 kB",
// substr(6) drops the label, and stol skips the blanks and stops at the unit, giving 51234. The
// result is -1 when no such line is found.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

// Turns the event loop on the calling thread until done holds. processEvents does not wait when
// nothing is queued, so the 200 µs sleep keeps the loop from spinning. The bound of 6,000,000
// rounds therefore means at least 20 minutes of sleep before giving up. The last call to done
// decides the result, so the predicate runs again after it first succeeds and must have no side
// effects.
bool runUntil(const std::function<bool()> &done)
{
    for (int round = 0; round < 6'000'000 && !done(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::usleep(200);
    }
    return done();
}

// Answers the controller's questions about the machine with fixed replies, so that two runs over
// the same home differ as little as possible. Only the uid and the clock come from the live
// system.
CleanControllerDependencies dependencies()
{
    CleanControllerDependencies dependencies;
    dependencies.usePipelines([] { return std::set<std::string> {}; });
    dependencies.applicationSnapshot = [] { return CleanControllerDependencies::RunningNames {}; };
    // The live process table and installed applications stay out of the measurement.
    dependencies.supplementalEnvironment = [](std::vector<std::string> roots) {
        CleanSupplementalEnvironment environment;
        environment.uid = ::getuid();
        environment.now = [] { return std::chrono::system_clock::now(); };
        environment.projectSearchRoots = std::move(roots);
        environment.applicationIsInstalled = [](const std::string &) -> std::optional<bool> { return true; };
        environment.activeBundleIDs = [] { return std::set<std::string> {}; };
        return environment;
    };
    dependencies.prepareSystemData = [](std::stop_token) {
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable, {}};
    };
    dependencies.revokeSystemData = [] {};
    // Calls back at once with no folder, so nothing waits for a user.
    dependencies.chooseFolders = [](CleanControllerDependencies::FolderChoice done) { done(std::nullopt); };
    return dependencies;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 64;
    }
    QCoreApplication application(argc, argv);
    const HomeLayout layout = HomeLayout::forHome(argv[1], ::getuid(), std::string(argv[1]) + "/.cache/tmp");
    AppOperationCoordinator operations;
    // Taken before the controller exists, so the baseline already holds the Qt application and the
    // coordinator.
    const long fresh = residentKiB();
    {
        CleanController clean(std::make_shared<PropertyListStore>(layout.preferencesFile), operations, layout,
            dependencies());
        clean.startScan();
        // Waiting for the phase alone is not enough: the coordinator must also have released its
        // exclusive operation before the next step begins. A timeout and a scan that ended in any
        // phase but review both take the failure branch.
        if (!runUntil([&] { return clean.phase() != CleanPhase::scanning && !operations.exclusive(); })
            || clean.phase() != CleanPhase::review) {
            std::fprintf(stderr, "scan ended in phase %d: %s\n", static_cast<int>(clean.phase()),
                clean.errorMessage().value_or("").c_str());
            return 1;
        }
        const long scanned = residentKiB();
        // Counted before the removal is requested, so the figure is what the review offered and
        // not what is left after the cleanup.
        const std::size_t selected = clean.selectedIDs().size();
        clean.requestRemoval();
        if (!clean.pendingPlan()) {
            std::fprintf(stderr, "no plan: %s\n", clean.errorMessage().value_or("").c_str());
            return 1;
        }
        // The pending plan is confirmed unchanged, so everything selected by default is removed
        // from the home given on the command line.
        clean.confirmRemoval(*clean.pendingPlan());
        if (!runUntil([&] { return clean.phase() == CleanPhase::finished && !operations.exclusive(); })) {
            std::fprintf(stderr, "cleanup did not finish\n");
            return 1;
        }
        // Read while the controller is still alive, so whatever it holds on to after a cleanup is
        // counted.
        const long cleaned = residentKiB();

        // On Linux ru_maxrss is in KiB, the unit VmRSS uses, so the four figures can be compared
        // directly.
        struct rusage usage { };
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("items %zu removed %lld fresh_kib %ld after_scan_kib %ld after_cleanup_kib %ld peak_kib %ld\n",
            selected, static_cast<long long>(clean.removalResult() ? clean.removalResult()->removedCount() : 0),
            fresh, scanned, cleaned, usage.ru_maxrss);
    }
    return 0;
}
