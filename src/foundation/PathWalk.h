#pragma once

#include "platform/UniqueFd.h"

#include <expected>
#include <string>
#include <vector>

namespace quarnvel {

// Opening below a root the way every destructive feature does: no symbolic link is
// followed at any level. Errors are complete sentences ("name: system text").
using PathWalkResult = std::expected<UniqueFd, std::string>;

// Opens an absolute folder (not "/") component by component from "/".
[[nodiscard]] PathWalkResult openFolderWithoutLinks(const std::string &path);

// The components of path below root by a plain prefix test; refuses "." and ".." and
// names holding NUL, line feed or carriage return.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> relativeComponents(
    const std::string &path, const std::string &root);

// The folder that holds the entry named by components (its last one), opened from rootFd.
[[nodiscard]] PathWalkResult openParent(const std::vector<std::string> &components, int rootFd);

} // namespace quarnvel
