/*
 * Builds the set of objects that the Apps controller works with. Production wiring refuses a
 * fixture, takes the common parts from forConfiguration and then adds the real update environment
 * and its opener, which forConfiguration leaves at their defaults.
 */
#include "apps/controller/AppsControllerDependencies.h"

#include "apps/controller/AppsUpdateOpener.h"

#include <stdexcept>

namespace quarnvel {

AppsControllerDependencies AppsControllerDependencies::production(
    const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences)
{
    AppsConfiguration configuration = AppsConfiguration::production(layout);
    if (configuration.isFixture())
        throw std::logic_error("the production Apps wiring takes no fixture");
    AppsControllerDependencies dependencies
        = forConfiguration(std::move(configuration), layout, std::move(preferences));
    dependencies.updateEnvironment = AppsUpdateEnvironment::production();
    dependencies.updateEnvironment.open = desktopUpdateOpener();
    return dependencies;
}

AppsControllerDependencies AppsControllerDependencies::forConfiguration(
    AppsConfiguration configuration, const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences)
{
    AppsControllerDependencies dependencies;
    // A fixture gets no cache, so its list is neither loaded from nor saved to one.
    dependencies.inventoryCache = configuration.isFixture() ? std::nullopt : AppsInventoryCache::production(layout);
    dependencies.records = AppsRemovalRecords::forLayout(layout, configuration);
    dependencies.remover = std::make_shared<AppsRemoval>(configuration);
    dependencies.preferences = std::move(preferences);
    dependencies.startupConfiguration = AppsStartupConfiguration::forLayout(layout);
    // The move comes last because the cache, the records and the remover above still read
    // configuration.
    dependencies.configuration = std::move(configuration);
    return dependencies;
}

} // namespace quarnvel
