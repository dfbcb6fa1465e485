/*
 * Builds a root model for tests over a temporary home folder, with the desktop tools and the Clean
 * engines replaced by fakes. ModelFixture hands the Clean fakes to the model's constructor and
 * then fills the desktop hooks of the finished model. From then on a test sets fields of the fake
 * to choose what the model sees, and reads the recorded calls to learn what it asked for. Settling
 * the event loop comes between an action and the checks on it.
 */
#pragma once

#include "app/AppModel.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "platform/HomeLayout.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// Desktop tools whose state a test sets and whose calls it reads back.
struct FakeDesktop {
    bool awakeActive = false;
    bool wifiLowLatency = false;
    bool helperInstalled = false;
    bool helperRemovalPending = false;
    bool busy = false;
    bool fanAutomatic = true;
    KeepAwakeMode awakeMode = KeepAwakeMode::screenOnly;
    std::optional<std::string> errorMessage;
    std::vector<std::string> calls;

    // The hooks capture this object's address and read its fields when called, so a change made by
    // a test counts from the next call on. The object must stay where it is for as long as the
    // hooks can be called.
    void install(DesktopToolsHooks &hooks)
    {
        hooks.awakeActive = [this] { return awakeActive; };
        hooks.wifiLowLatency = [this] { return wifiLowLatency; };
        hooks.helperInstalled = [this] { return helperInstalled; };
        hooks.helperRemovalPending = [this] { return helperRemovalPending; };
        hooks.busy = [this] { return busy; };
        hooks.fanAutomatic = [this] { return fanAutomatic; };
        hooks.awakeMode = [this] { return awakeMode; };
        hooks.errorMessage = [this] { return errorMessage; };
        hooks.clearErrorMessage = [this] { errorMessage.reset(); };
        // The request is only recorded: awakeActive stays as it was until the test changes it, so
        // a test decides whether the tool obeyed. The same goes for the Wi-Fi and fan hooks.
        hooks.setKeepAwake = [this](bool on, KeepAwakeMode mode) {
            calls.push_back(std::string("keepAwake ") + (on ? "on " : "off ") + std::string(toString(mode)));
        };
        hooks.setWiFiLowLatency = [this](bool on) { calls.push_back(on ? "wifi on" : "wifi off"); };
        hooks.clearWifiNotice = [this] { calls.push_back("clear notice"); };
        // For example, cool without ending afterwards is recorded as "fan cool hold", and
        // automatic with it as "fan auto release".
        hooks.setFan = [this](bool cool, bool endAfterCooling) {
            calls.push_back(std::string(cool ? "fan cool" : "fan auto") + (endAfterCooling ? " release" : " hold"));
        };
    }
};

// Clean engines that touch nothing: a scan that runs until it is cancelled, no running
// applications, no System Data helper and no folder choice.
inline CleanControllerDependencies quietClean()
{
    CleanControllerDependencies clean;
    clean.scan = [](const CleanScanConfiguration &, const CleanControllerDependencies::ScanProgress &,
                     std::stop_token stop) -> CleanPipelineResult<CleanScanResult> {
        std::mutex mutex;
        // The plain condition variable has no wait that takes a stop token; this one does.
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        // The predicate is never true and nobody notifies, so only a stop request ends the wait;
        // one made beforehand ends it at once. The calling thread is blocked until then, so a scan
        // that is started must also be cancelled.
        stopped.wait(lock, stop, [] { return false; });
        return std::unexpected(CleanEngineError::cancelled());
    };
    clean.makePlan = [](const CleanScanConfiguration &, const CleanScanResult &,
                         const std::set<std::string> &) -> CleanPipelineResult<CleanRemovalPlan> {
        // Every selection is refused, so no plan comes from here that could be passed on to
        // removal.
        return std::unexpected(CleanEngineError::invalidPlan("Selection contains an unknown Clean item."));
    };
    clean.remove = [](const CleanScanConfiguration &, const CleanRemovalPlan &,
                       const CleanControllerDependencies::RemovalProgress &, std::stop_token,
                       const CleanTrashRecord &) -> CleanPipelineResult<CleanRemovalResult> {
        return std::unexpected(CleanEngineError::cancelled());
    };
    clean.applicationSnapshot = [] { return CleanControllerDependencies::RunningNames {}; };
    clean.supplementalEnvironment = [](std::vector<std::string>) { return CleanSupplementalEnvironment {}; };
    clean.prepareSystemData = [](std::stop_token) {
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::cancelled, {}};
    };
    clean.revokeSystemData = [] {};
    clean.openURL = [](const std::string &) {};
    // The answer is given inside the call, before it returns, and holds no folders.
    clean.chooseFolders = [](CleanControllerDependencies::FolderChoice done) { done(std::nullopt); };
    return clean;
}

// A root model over a temporary home folder.
class ModelFixture {
public:
    ModelFixture()
        : layout(HomeLayout::forHome(folder.path(), ::getuid(), folder / "run"))
        , model(layout, quietClean())
    {
        // Done in the body because the fake is declared after the model and does not exist yet
        // while the initialiser list runs.
        desktop.install(model.features().desktop);
        model.setRevealWindow([this] { ++reveals; });
    }

    // The order of these members matters: the layout is built from the folder's path and the model
    // from the layout, and members are initialised in the order they are declared.
    TemporaryFolder folder;
    HomeLayout layout;
    AppModel model;
    FakeDesktop desktop;
    int reveals = 0;
};

// Runs what the event loop holds; every step of these tests is a posted event, so a
// bounded number of rounds settles them without waiting on time.
inline void settle()
{
    // The rounds do not wait for new events, so a result still being worked out on another thread
    // may be absent afterwards.
    for (int round = 0; round < 50; ++round)
        QCoreApplication::processEvents();
}

} // namespace quarnvel::test
