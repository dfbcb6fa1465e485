/*
 * Builds the production package route with a runner limited to the commands the route itself
 * recognises. Two route objects break a circle: the runner needs the allow list, the list needs a
 * route to ask, and the working route needs the runner.
 */
#include "privileged/PackageRoute.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "platform/HomeLayout.h"
#include "privileged/HelperLayout.h"
#include "privileged/SystemPackageRoute.h"

#include <unistd.h>

namespace quarnvel {

std::shared_ptr<const PackageRoute> PackageRoute::production()
{
    SystemPackageRoute::Setup setup {PackageTools::production(), HelperLayout::production().prompt, nullptr};
    // A runner of its own that starts this route's command lines and nothing else.
    const auto recognizer = std::make_shared<const SystemPackageRoute>(setup);
    const auto allowList = std::make_shared<CommandAllowList>();
    // The lambda shares ownership of recognizer, which therefore lives as long as the rule.
    allowList->setRule(
        CommandRule::packageRoute, [recognizer](const ChildCommand &command) { return recognizer->starts(command); });
    setup.runner = std::make_shared<ChildProcessRunner>(allowList, temporaryFolderFromEnvironment(::getuid()));
    return std::make_shared<SystemPackageRoute>(std::move(setup));
}

} // namespace quarnvel
