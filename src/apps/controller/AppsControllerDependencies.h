#pragma once

#include "apps/controller/AppsStartupDependencies.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsInventoryCache.h"
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalRecords.h"
#include "apps/updates/install/AppsUpdatesDependencies.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <chrono>
#include <memory>
#include <optional>

namespace quarnvel {

class PropertyListStore;

// What the Apps controller is built from, so tests hand in fixture folders and engines.
struct AppsControllerDependencies {
    AppsConfiguration configuration;
    std::optional<AppsInventoryCache> inventoryCache;
    std::shared_ptr<AppsRemoval> remover;
    std::shared_ptr<PropertyListStore> preferences; // the two Apps settings are read at use; the ignore list
    AppsRemovalRecords records;
    Clock clock = systemNow;
    // The newest scan path is published at most this often.
    std::chrono::milliseconds progressInterval {66};
    // The Updates pane's outside world and its work; no work given: the production wiring.
    AppsUpdateEnvironment updateEnvironment;
    std::optional<AppsUpdatesDependencies> updateDependencies;
    // The Startup section: the account's launchd folders, and its engines (none: production).
    AppsStartupConfiguration startupConfiguration;
    std::optional<AppsStartupDependencies> startup;

    // The account's own applications, cache, Trash and records.
    [[nodiscard]] static AppsControllerDependencies production(
        const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences);
    // The same wiring for another configuration; a fixture one keeps no cache.
    [[nodiscard]] static AppsControllerDependencies forConfiguration(
        AppsConfiguration configuration, const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences);
};

} // namespace quarnvel
