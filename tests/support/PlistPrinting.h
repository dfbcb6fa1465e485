#pragma once

#include "platform/PropertyList.h"

#include <ostream>

namespace quarnvel {

// Failure messages show a property-list value as its XML.
inline void PrintTo(const PlistValue &value, std::ostream *out)
{
    *out << serializePropertyList(value, PropertyListFormat::xml);
}

} // namespace quarnvel
