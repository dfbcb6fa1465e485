#include "FuzzSupport.h"
#include "apps/updates/install/AppsUpdateMachO.h"

using namespace quarnvel;

// Any header gives a processor list or one of the two header sentences; a universal list
// never names more entries than its header holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const auto types = machOProcessorTypes(input);
    if (!types) {
        fuzz::require(types.error().message() == "The update executable has no supported Mach-O header."
            || types.error().message() == "The universal update executable header is invalid.");
        return 0;
    }
    fuzz::require(input.size() >= 8 && types->size() <= 64);
    fuzz::require(types->size() <= 1 || 8 + types->size() * 20 <= input.size());
    return 0;
}
