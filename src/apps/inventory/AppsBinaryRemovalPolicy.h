#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFileRecord.h"
#include "platform/CodeSignature.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// Who owns an application bundle's files.
enum class AppsOwnership { currentUser, administrator };

// Whether an application bundle itself may be moved to the Trash.
struct AppsBinaryRemovalPolicy {
    AppsBinaryRemovalPolicy() = delete;

    // Every file the current account's, or some root's and the rest the account's.
    [[nodiscard]] static AppsResult<AppsOwnership> ownership(const AppsSnapshot &snapshot, std::uint32_t currentUID);
    // Apple and system applications, by identifier or location.
    [[nodiscard]] static bool protectedIdentity(const std::string &path, const std::optional<std::string> &bundleID);
    // A valid signature whose identifier is exactly bundleID; refused for unsigned code.
    [[nodiscard]] static AppsResult<void> validateSignedIdentity(
        const std::string &path, const std::string &bundleID, const CodeSignatureChecker &signatures);
};

// The signature check of an application bundle shared with updates: strict, nested code included.
[[nodiscard]] AppsResult<void> validateApplicationSignature(
    const std::string &bundlePath, const CodeSignatureChecker &signatures);

} // namespace quarnvel
