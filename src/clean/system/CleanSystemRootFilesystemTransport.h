#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemTransport.h"
#include "clean/system/CleanSystemSnapshot.h"

#include <chrono>

namespace quarnvel {

// The helper's own transport: inspects and removes the production folders as root.
class CleanSystemRootFilesystemTransport : public CleanSystemPrivilegedTransport {
public:
    // Refused unless the process runs as root; the folders are always the production ones.
    [[nodiscard]] static CleanSystemResult<CleanSystemRootFilesystemTransport> create(
        std::chrono::system_clock::time_point now);

    [[nodiscard]] CleanSystemResult<CleanSystemSnapshot> inspect(
        CleanSystemSourceID source, std::stop_token stop) override;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override;

    [[nodiscard]] const CleanSystemConfiguration &configuration() const { return m_configuration; }

private:
    explicit CleanSystemRootFilesystemTransport(CleanSystemConfiguration configuration);

    CleanSystemConfiguration m_configuration;
};

} // namespace quarnvel
