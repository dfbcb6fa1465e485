#pragma once

#include "foundation/Date.h"

namespace quarnvel::test {

// A date the test writes in ISO 8601, so known to parse.
inline Date at(const char *iso)
{
    return *parseIso8601(iso);
}

} // namespace quarnvel::test
