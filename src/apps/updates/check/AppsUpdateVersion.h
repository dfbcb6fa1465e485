#pragma once

#include "foundation/VersionOrder.h"

namespace quarnvel {

// Every update decision compares versions by the one shared rule.
using AppsUpdateVersion = VersionOrder;

} // namespace quarnvel
