/*
 * Forwards path checks and file access to AbsolutePathFS and restates its failures as AppsError,
 * so callers meet a single error type. The two textual checks return plain bools and go straight
 * through; the calls that touch the disk go through the apps helper.
 */
#include "apps/inventory/AppsFS.h"

namespace quarnvel {

namespace {

// Takes the result by value so that its payload, such as an open descriptor, is moved to the
// caller instead of copied.
template <typename T> AppsResult<T> apps(FileResult<T> result)
{
    if (result)
        return std::move(*result);
    return std::unexpected(AppsError::from(result.error()));
}

} // namespace

bool AppsFS::validAbsolute(std::string_view path)
{
    return AbsolutePathFS::validAbsolute(path);
}

bool AppsFS::isWithin(std::string_view path, std::string_view root)
{
    return AbsolutePathFS::isWithin(path, root);
}

AppsResult<UniqueFd> AppsFS::openDirectory(const std::string &path, std::stop_token stop)
{
    return apps(AbsolutePathFS::openDirectory(path, std::move(stop)));
}

AppsResult<AppsParent> AppsFS::openParent(const std::string &path, std::stop_token stop)
{
    return apps(AbsolutePathFS::openParent(path, std::move(stop)));
}

AppsResult<std::vector<std::string>> AppsFS::names(int dirFd, std::int64_t limit, std::stop_token stop)
{
    return apps(AbsolutePathFS::names(dirFd, limit, std::move(stop)));
}

AppsResult<std::string> AppsFS::readData(const std::string &path, std::int64_t maximumBytes,
    std::optional<std::uint32_t> uid, std::stop_token stop, const AppsReadObserver &observer)
{
    return apps(AbsolutePathFS::readData(path, maximumBytes, uid, std::move(stop), observer));
}

} // namespace quarnvel
