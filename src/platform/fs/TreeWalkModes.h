#pragma once

#include "platform/FolderChain.h"
#include "platform/fs/TreeWalkSteps.h"

namespace quarnvel::walk {

// From a root folder opened, checked and marked as entered: entered, its names and its
// subtree, leave.
[[nodiscard]] WalkEnd walkInOrder(WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd);
[[nodiscard]] WalkEnd walkInPool(WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd);

} // namespace quarnvel::walk
