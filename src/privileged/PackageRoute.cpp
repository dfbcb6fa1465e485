#include "privileged/PackageRoute.h"

namespace quarnvel {

namespace {

// Refuses everything until the root script is in place.
class UnavailableRoute final : public PackageRoute {
public:
    PackageRemovalSimulation simulateRemoval(const std::string &, std::stop_token) const override
    {
        return {{}, std::string("The package manager can't be reached.")};
    }
    PackageRouteAnswer perform(const PackageRouteRequest &, std::stop_token) const override
    {
        return {PackageRouteAnswer::Kind::failed, "The package manager can't be reached.", {}};
    }
};

} // namespace

std::shared_ptr<const PackageRoute> PackageRoute::production()
{
    return std::make_shared<UnavailableRoute>();
}

} // namespace quarnvel
