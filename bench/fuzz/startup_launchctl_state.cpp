#include "FuzzSupport.h"
#include "apps/startup/AppsStartupLaunchctlState.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A state or job file that decodes is written back and reads the same, and a print finds each
    // job of a state and nothing in a state that does not decode.
    const std::string_view bytes = fuzz::bytes(data, size);
    if (const auto job = AppsStartupLaunchctlState::decodeJob(bytes))
        fuzz::require(AppsStartupLaunchctlState::decodeJob(AppsStartupLaunchctlState::encodeJob(*job)) == job);
    const auto state = AppsStartupLaunchctlState::decode(bytes);
    if (!state) {
        fuzz::require(!AppsStartupLaunchctlState::loadedJob(bytes, "com.a.b"));
        return 0;
    }
    fuzz::require(AppsStartupLaunchctlState::decode(state->encode()) == state);
    for (const auto &[label, path] : state->jobs)
        fuzz::require(AppsStartupLaunchctlState::loadedJob(bytes, label) == path);
    return 0;
}
