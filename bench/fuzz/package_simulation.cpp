#include "FuzzSupport.h"
#include "platform/PackageNames.h"
#include "privileged/PackageSimulation.h"

#include <algorithm>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    // Only package names reach the root script's reviewed list, sorted and each once.
    const PackageSimulation::Reading reading = PackageSimulation::read(input);
    fuzz::require(std::ranges::all_of(reading.removed, validDebianPackageName));
    fuzz::require(std::ranges::adjacent_find(reading.removed, std::ranges::greater_equal {}) == reading.removed.end());
    (void)validFlatpakID(input);
    return 0;
}
