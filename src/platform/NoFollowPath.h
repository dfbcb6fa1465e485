#pragma once

#include "platform/UniqueFd.h"

#include <expected>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Why a walk below a root stopped, and at which component.
struct PathStepError {
    enum class Reason { system, invalidName, cancelled };
    Reason reason = Reason::system;
    std::string name; // the failing component, or what failed ("filesystem root", a descriptor's word)
    int code = 0; // errno of a system failure
};

template <typename T> using PathStepResult = std::expected<T, PathStepError>;

// Whether a walk may enter another device or mount than the folder it starts from.
enum class MountRule { mayCross, stayOnMount };

// Opening folders the way every destructive feature does: no symbolic link is followed
// at any level.
namespace nofollow {

// The non-empty pieces between slashes.
[[nodiscard]] std::vector<std::string> pathComponents(std::string_view path);

// The path with every link resolved (realpath, also past the longest path it takes), or
// unchanged when that fails.
[[nodiscard]] std::string canonicalPath(const std::string &path);
// The longest existing leading part resolved, the missing rest appended as written.
[[nodiscard]] std::string canonicalExistingPath(const std::string &path);

// A plain name without line feed or carriage return.
[[nodiscard]] bool isSafeComponent(const std::string &component);
// Components a path below a root may have: at least one, every one safe.
[[nodiscard]] bool areSafeComponents(std::span<const std::string> components);

// One child folder of parentFd.
[[nodiscard]] PathStepResult<UniqueFd> openChild(int parentFd, const std::string &name, MountRule rule);

// One folder of a walk from "/" (AT_FDCWD and "/" for the root): a folder on the way is only
// entered, so one that can be entered but not listed (mode 0711) does not stop the walk; the
// last is opened for reading as well. Such a descriptor serves openat, fstat and fstatat.
[[nodiscard]] PathStepResult<UniqueFd> openOnTheWay(int parentFd, const std::string &name, bool last);

// An absolute folder, opened component by component from "/"; mounts may be crossed.
[[nodiscard]] PathStepResult<UniqueFd> openFromRoot(const std::string &path);

// Every component as a folder below rootFd (a duplicate of rootFd for none), refusing a
// name that is not plain and checking for cancellation before each step.
// duplicateWord names a failed duplicate.
[[nodiscard]] PathStepResult<UniqueFd> openBeneath(int rootFd, std::span<const std::string> components, MountRule rule,
    const char *duplicateWord, std::stop_token stop = {});

} // namespace nofollow

} // namespace quarnvel
