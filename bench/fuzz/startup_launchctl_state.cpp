#include "FuzzSupport.h"

#include "apps/startup/AppsStartupLaunchctlState.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A state that decodes is written back and reads the same.
    if (const auto state = AppsStartupLaunchctlState::decode(fuzz::bytes(data, size)))
        fuzz::require(AppsStartupLaunchctlState::decode(state->encode()) == state);
    return 0;
}
