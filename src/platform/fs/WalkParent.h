#pragma once

#include "platform/UniqueFd.h"
#include "platform/fs/TreeWalk.h"

#include <optional>

namespace quarnvel {

// The folder a walk entered folder from, opened again through the folder's own "..", as the
// walk keeps no descriptor for every level: empty when the folder no longer lies in it. fd is
// the folder, as TreeVisitor::leave hands it; folder is not the root.
[[nodiscard]] std::optional<UniqueFd> reopenParent(const WalkFolder &folder, int fd);

} // namespace quarnvel
