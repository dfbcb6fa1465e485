#include "FuzzSupport.h"

#include "optimize/engine/OptimizeRecentItemsList.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view content = fuzz::bytes(data, size);
    const bool damaged = isDamagedRecentItemsList(content);
    // Only what claims to be XML is ever judged damaged.
    if (damaged)
        fuzz::require(markupStart(content).starts_with("<"));
    return 0;
}
