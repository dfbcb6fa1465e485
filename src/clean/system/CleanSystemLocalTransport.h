#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemTransport.h"
#include "clean/system/CleanSystemSnapshot.h"

namespace quarnvel {

// Inspects in the calling process with its own rights; removes only from a fixture, and
// only when built to.
class CleanSystemLocalTransport : public CleanSystemPrivilegedTransport {
public:
    enum class FixtureRemoval { refused, permitted };

    explicit CleanSystemLocalTransport(
        CleanSystemConfiguration configuration, FixtureRemoval fixtureRemoval = FixtureRemoval::refused);

    [[nodiscard]] CleanSystemResult<CleanSystemSnapshot> inspect(
        CleanSystemSourceID source, std::stop_token stop) override;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override;

private:
    CleanSystemConfiguration m_configuration;
    FixtureRemoval m_fixtureRemoval;
};

} // namespace quarnvel
