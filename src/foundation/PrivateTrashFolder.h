#pragma once

#include "foundation/Uuid.h"

#include <string>
#include <string_view>

namespace quarnvel {

// The private Trash folder of one item of a removal: prefix and an identifier that the plan
// and the item fix, so that Recover can be told every item's Trash path before the first
// move. A plan is carried out once, and the folder is made exclusively.
[[nodiscard]] std::string privateTrashFolderName(std::string_view prefix, const Uuid &plan, std::string_view itemID);

} // namespace quarnvel
