#pragma once

#include "clean/engine/CleanSystemError.h"
#include "clean/engine/CleanSystemSource.h"

#include <expected>
#include <stop_token>

namespace quarnvel {

// Defined with the System-files feature; the Clean side only carries them.
struct CleanSystemSnapshot;
struct CleanSystemRemovalRequest;
struct CleanSystemMutationReceipt;

// How System Data sources are inspected and changed. Calls block; callers run them
// in background work and stop them through the token.
class CleanSystemPrivilegedTransport {
public:
    virtual ~CleanSystemPrivilegedTransport() = default;
    [[nodiscard]] virtual std::expected<CleanSystemSnapshot, CleanSystemError> inspect(
        CleanSystemSourceID source, std::stop_token stop)
        = 0;
    [[nodiscard]] virtual std::expected<CleanSystemMutationReceipt, CleanSystemError> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop)
        = 0;
};

// Whether the administrator helper is installed and verified. Never fails.
class CleanSystemAuthorizationReporting {
public:
    virtual ~CleanSystemAuthorizationReporting() = default;
    [[nodiscard]] virtual bool administratorAvailable() = 0;
};

} // namespace quarnvel
