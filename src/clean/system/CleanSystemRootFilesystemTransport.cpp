/*
 * Runs inspections and removals directly on the file system, provided the process is root.
 * create() is the only way to get an instance, and both operations build a CleanSystemFilesystem
 * from the stored configuration for each call.
 */
#include "clean/system/CleanSystemRootFilesystemTransport.h"

#include "clean/system/CleanSystemFilesystem.h"

#include <unistd.h>

namespace quarnvel {

namespace {

// Both limits equal those that CleanSystemPrivilege::production() uses on the application's side;
// changing them here alone would make the two sides differ.
constexpr std::int64_t maximumEntries = 1'000'000;
constexpr std::int64_t maximumDepth = 64;

bool isRoot()
{
    // Both identities must be 0, so a process with only its effective user raised to root is
    // refused.
    return ::getuid() == 0 && ::geteuid() == 0;
}

} // namespace

CleanSystemRootFilesystemTransport::CleanSystemRootFilesystemTransport(CleanSystemConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

CleanSystemResult<CleanSystemRootFilesystemTransport> CleanSystemRootFilesystemTransport::create(
    std::chrono::system_clock::time_point now)
{
    if (!isRoot())
        return std::unexpected(
            CleanSystemError::refused("System filesystem transport requires the authenticated root helper."));
    // The reference time is fixed here and serves every later call on this instance.
    return CleanSystemRootFilesystemTransport(
        CleanSystemConfiguration {::getuid(), now, maximumEntries, maximumDepth, std::nullopt});
}

CleanSystemResult<CleanSystemSnapshot> CleanSystemRootFilesystemTransport::inspect(
    CleanSystemSourceID source, std::stop_token stop)
{
    // Asked again on each call, since a process can give up its root identity after create() has
    // succeeded.
    if (!isRoot())
        return std::unexpected(CleanSystemError::refused("Root helper identity changed."));
    return CleanSystemFilesystem(m_configuration).inspect(source, std::move(stop));
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemRootFilesystemTransport::remove(
    const CleanSystemRemovalRequest &request, std::stop_token stop)
{
    if (!isRoot())
        return std::unexpected(CleanSystemError::refused("Root helper identity changed."));
    return CleanSystemFilesystem(m_configuration).removeFixedSystem(request, std::move(stop));
}

} // namespace quarnvel
