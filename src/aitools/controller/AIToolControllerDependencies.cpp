/*
 * Builds the callables the controller works through, all bound to one configuration and
 * environment. The production path prepares the real configuration and then shares its wiring with
 * the fixture path. The scan owns its scanner by value, while planning, removing and discarding go
 * to one common removal engine.
 */
#include "aitools/controller/AIToolControllerDependencies.h"

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolRemoval.h"
#include "aitools/engine/AIToolScanner.h"

#include <stdexcept>
#include <utility>

namespace quarnvel {

AIToolControllerDependencies AIToolControllerDependencies::production(
    const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences, ReadOnlySQLiteRead readSQLite)
{
    AIToolConfiguration configuration = AIToolConfiguration::production(layout);
    configuration.readSQLite = std::move(readSQLite);
    // A fixture root here is a mistake in the program and not a condition to report to the user,
    // so it throws.
    if (configuration.fixtureRoot)
        throw std::logic_error("the production AI wiring takes no fixture");
    return forConfiguration(configuration, AIToolEnvironment::production(), layout, std::move(preferences));
}

AIToolControllerDependencies AIToolControllerDependencies::forConfiguration(const AIToolConfiguration &configuration,
    const AIToolEnvironment &environment, const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences,
    AIToolTrashCapture::AfterCapture fixtureAfterCapture)
{
    // Shared so that a plan is issued, carried out and forgotten by the same engine. Each callable
    // keeps the engine alive, including a copy captured by a running task, so it can outlast the
    // controller.
    auto removal = std::make_shared<AIToolRemoval>(configuration, environment, std::move(fixtureAfterCapture));
    AIToolControllerDependencies dependencies;
    dependencies.scan = [scanner = AIToolScanner {configuration, environment}](const AIToolRetention &retention,
                            const Progress &progress,
                            std::stop_token stop) { return scanner.scan(retention, progress, std::move(stop)); };
    dependencies.makePlan = [removal](const AIToolScanResult &result, const std::set<std::string> &ids,
                                std::stop_token stop) { return removal->makePlan(result, ids, std::move(stop)); };
    dependencies.execute = [removal](const AIToolPlan &plan, const Receipts &receipts, std::stop_token stop,
                               const AIToolTrashCapture::Recording &recording) {
        return removal->execute(plan, receipts, std::move(stop), recording);
    };
    dependencies.discardPlan = [removal](const Uuid &id) { removal->discardPlan(id); };
    dependencies.preferences = std::move(preferences);
    // Takes the same configuration as the engine, so names are planned for the Trash folder the
    // removal uses.
    dependencies.records = AIToolRemovalRecords::forLayout(layout, configuration);
    return dependencies;
}

} // namespace quarnvel
