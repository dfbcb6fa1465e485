#include "FuzzSupport.h"

#include "platform/PropertyList.h"

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto parsed = parsePropertyList(fuzz::bytes(data, size));
    if (!parsed)
        return 0;
    // Whatever was read is written back in both forms and reads again.
    for (PropertyListFormat format : {PropertyListFormat::xml, PropertyListFormat::binary})
        fuzz::require(parsePropertyList(serializePropertyList(*parsed, format)).has_value());
    return 0;
}
