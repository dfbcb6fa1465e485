#include "FuzzSupport.h"

#include "platform/PropertyList.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto parsed = parsePropertyList(fuzz::bytes(data, size));
    if (!parsed)
        return 0;
    // Whatever was read is written back as the stores write it and reads again. Binary is
    // only exercised: it cannot carry strings that are not UTF-8.
    fuzz::require(parsePropertyList(serializePropertyList(*parsed, PropertyListFormat::xml)).has_value());
    (void)parsePropertyList(serializePropertyList(*parsed, PropertyListFormat::binary));
    return 0;
}
