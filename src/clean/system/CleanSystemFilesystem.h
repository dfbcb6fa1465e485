#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemError.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "platform/UniqueFd.h"

#include <stop_token>
#include <string>

namespace quarnvel {

// Looks inside and removes from the fixed System Data folders, as root in the helper or
// unprivileged in the application. Never follows a link, never leaves the source's
// mount, and removes only what a fresh inspection proves is what the user reviewed.
class CleanSystemFilesystem {
public:
    enum class Ancestry { trusted, untrusted };

    explicit CleanSystemFilesystem(CleanSystemConfiguration configuration);

    // Problems become issues of the snapshot; only a bad fixture and cancellation fail.
    [[nodiscard]] CleanSystemResult<CleanSystemSnapshot> inspect(
        CleanSystemSourceID source, std::stop_token stop = {}) const;

    // Errors mean nothing was removed; once removal has begun every problem is in the receipt.
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> removeFixedSystem(
        const CleanSystemRemovalRequest &request, std::stop_token stop = {}) const;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> removeFixture(
        const CleanSystemRemovalRequest &request, std::stop_token stop = {}) const;

    // The folder at an absolute path, opened one component at a time from "/" without
    // following links; trusted: every folder on the way is root's and nobody else can write it.
    [[nodiscard]] static CleanSystemResult<UniqueFd> openPhysical(const std::string &path, Ancestry ancestry);
    // A fixture root is a private folder of this user, named for fixtures, with an owner marker.
    [[nodiscard]] static CleanSystemResult<void> validateFixture(const std::string &root);

private:
    [[nodiscard]] Ancestry ancestry() const;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> removeFixed(
        const CleanSystemRemovalRequest &request, const std::stop_token &stop) const;

    CleanSystemConfiguration m_configuration;
};

} // namespace quarnvel
