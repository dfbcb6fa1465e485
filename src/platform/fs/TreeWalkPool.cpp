#include "platform/fs/TreeWalkModes.h"

namespace quarnvel::walk {

// Until the workers come: every folder on the calling thread.
WalkEnd walkInPool(WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd)
{
    return walkInOrder(shared, visitor, std::move(root), std::move(fd));
}

} // namespace quarnvel::walk
