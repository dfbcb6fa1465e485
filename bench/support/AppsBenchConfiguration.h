#pragma once

#include "apps/inventory/AppsConfiguration.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::bench {

// An Apps configuration for a fixture namespace at root: its "home" and one "Applications"
// root, the live environment without Darwin cache roots.
inline AppsConfiguration appsConfigurationFor(const std::string &root)
{
    AppsConfiguration configuration;
    configuration.home = root + "/home";
    configuration.uid = ::getuid();
    configuration.fixtureRoot = root;
    configuration.roots = {{root + "/Applications", AppsSource::applications, 2, true}};
    configuration.environment = AppsEnvironment::live(::getuid(), std::nullopt);
    configuration.environment.darwinCacheRoots = [] { return std::vector<std::string> {}; };
    return configuration;
}

} // namespace quarnvel::bench
