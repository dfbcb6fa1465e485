/*
 * Answers inspect and remove requests inside the calling process by building a new
 * CleanSystemFilesystem from the stored configuration for each call. Nothing found by inspect() is
 * kept here for remove(), which works from its request alone.
 */
#include "clean/system/CleanSystemLocalTransport.h"

#include "clean/system/CleanSystemFilesystem.h"

namespace quarnvel {

CleanSystemLocalTransport::CleanSystemLocalTransport(
    CleanSystemConfiguration configuration, FixtureRemoval fixtureRemoval)
    : m_configuration(std::move(configuration))
    , m_fixtureRemoval(fixtureRemoval)
{
}

CleanSystemResult<CleanSystemSnapshot> CleanSystemLocalTransport::inspect(
    CleanSystemSourceID source, std::stop_token stop)
{
    return CleanSystemFilesystem(m_configuration).inspect(source, std::move(stop));
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemLocalTransport::remove(
    const CleanSystemRemovalRequest &request, std::stop_token stop)
{
    // Both conditions are needed: permission given at construction and a fixture configuration.
    // Permission alone does not let a production configuration reach removeFixture().
    if (m_fixtureRemoval != FixtureRemoval::permitted || !m_configuration.isFixture())
        return std::unexpected(CleanSystemError::unavailable(
            "Administrator Clean transport is not configured; no system files were removed."));
    return CleanSystemFilesystem(m_configuration).removeFixture(request, std::move(stop));
}

} // namespace quarnvel
