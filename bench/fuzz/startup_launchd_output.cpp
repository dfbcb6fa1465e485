#include "FuzzSupport.h"

#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupFS.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    // Only labels the label rule admits reach the map: the allow rule checks them again.
    if (const auto states = AppsStartup::verifiedDisabled(input)) {
        for (const auto &[label, disabled] : *states)
            fuzz::require(AppsStartupFS::validLabel(label));
    }
    (void)AppsStartup::integerField("pid", input);
    (void)AppsStartup::integerField("last exit code", input);
    return 0;
}
