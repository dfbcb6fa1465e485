#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemTransport.h"
#include "clean/system/CleanSystemSnapshot.h"

#include <memory>

namespace quarnvel {

// The privileged helper as the application reaches it.
class CleanSystemPrivilegeRoute : public CleanSystemPrivilegedTransport {
public:
    // Installed, verified and answering for this account. Never fails.
    [[nodiscard]] virtual bool availability() = 0;
};

// What the application hands the Clean pipelines: inspects through the helper when it
// answers, otherwise with the user's own rights; removes only through the helper.
class CleanSystemAdaptiveTransport : public CleanSystemPrivilegedTransport, public CleanSystemAuthorizationReporting {
public:
    // local: the configuration of an unprivileged inspection; privilege: none while no
    // helper exists on this system.
    CleanSystemAdaptiveTransport(
        CleanSystemConfiguration local, std::shared_ptr<CleanSystemPrivilegeRoute> privilege = nullptr);

    [[nodiscard]] CleanSystemResult<CleanSystemSnapshot> inspect(
        CleanSystemSourceID source, std::stop_token stop) override;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override;
    [[nodiscard]] bool administratorAvailable() override;

private:
    CleanSystemConfiguration m_local;
    std::shared_ptr<CleanSystemPrivilegeRoute> m_privilege;
};

} // namespace quarnvel
