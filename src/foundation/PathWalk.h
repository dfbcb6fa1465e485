#pragma once

#include "platform/UniqueFd.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Opening below a root the way every destructive feature does: no symbolic link is
// followed at any level. Errors are complete sentences ("name: system text").
using PathWalkResult = std::expected<UniqueFd, std::string>;

// The non-empty pieces between slashes.
[[nodiscard]] std::vector<std::string> splitPath(std::string_view path);

// The path with every link resolved (realpath), or unchanged when that fails.
[[nodiscard]] std::string canonicalPath(const std::string &path);

// Opens an absolute folder (not "/") component by component from "/".
[[nodiscard]] PathWalkResult openFolderWithoutLinks(const std::string &path);

// The components of path below root by a plain prefix test; refuses "." and ".." and
// names holding NUL, line feed or carriage return.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> relativeComponents(
    const std::string &path, const std::string &root);

// The folder that holds the entry named by components (its last one), opened from rootFd.
[[nodiscard]] PathWalkResult openParent(const std::vector<std::string> &components, int rootFd);

} // namespace quarnvel
