/*
 * Chooses for each inspection between the administrator helper and a local transport, and sends
 * removals to the helper alone. inspect asks administratorAvailable every time, so a helper that
 * appears or goes away between calls is taken into account.
 */
#include "clean/system/CleanSystemAdaptiveTransport.h"

#include "clean/system/CleanSystemLocalTransport.h"

namespace quarnvel {

CleanSystemAdaptiveTransport::CleanSystemAdaptiveTransport(
    CleanSystemConfiguration local, std::shared_ptr<CleanSystemPrivilegeRoute> privilege)
    : m_local(std::move(local))
    , m_privilege(std::move(privilege))
{
}

CleanSystemResult<CleanSystemSnapshot> CleanSystemAdaptiveTransport::inspect(
    CleanSystemSourceID source, std::stop_token stop)
{
    if (administratorAvailable())
        return m_privilege->inspect(source, std::move(stop));
    return CleanSystemLocalTransport(m_local).inspect(source, std::move(stop));
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemAdaptiveTransport::remove(
    const CleanSystemRemovalRequest &request, std::stop_token stop)
{
    // Never a local fallback: only the helper removes System Data.
    if (!m_privilege)
        return std::unexpected(CleanSystemError::unavailable(
            "Administrator Clean transport is not configured; no system files were removed."));
    // Availability is not asked first, so whatever error the helper route gives goes back to the
    // caller unchanged.
    return m_privilege->remove(request, std::move(stop));
}

bool CleanSystemAdaptiveTransport::administratorAvailable()
{
    return m_privilege && m_privilege->availability();
}

} // namespace quarnvel
