#pragma once

#include "platform/RawStat.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

using SharedFd = std::shared_ptr<const UniqueFd>;

// The folders a walk stands in, from its root down: a name and an identity for each, but
// open descriptors only for the root and the deepest few, so a tree of any depth takes a
// fixed number of them. Climbing back above the open levels, the folder is reached by ".."
// from the deepest one left, a level a step; where a step is not the folder it was, it is
// opened again from the nearest open one above it, name by name without following links.
// Either way only a folder that is still the one entered is handed out.
class FolderChain {
public:
    static constexpr std::size_t openLevels = 32;

    FolderChain(SharedFd root, const RawStat &rootStat);

    // A folder opened below the deepest one.
    void push(std::string name, SharedFd fd, const RawStat &stat);
    void pop();
    [[nodiscard]] std::size_t size() const { return m_levels.size(); }
    // The deepest folder's descriptor; null when it can no longer be reached as it was.
    [[nodiscard]] SharedFd top();

private:
    struct Level {
        std::string name;
        RawStat stat;
        SharedFd fd;
    };

    [[nodiscard]] SharedFd climbed();
    [[nodiscard]] SharedFd reopened();

    std::vector<Level> m_levels;
    // The shallowest folder let go on the way up whose parent holds no descriptor, and its level.
    SharedFd m_below;
    std::size_t m_belowLevel = 0;
};

} // namespace quarnvel
