#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The open directories from "/" down to one directory, with the identity each had when opened.
struct AppsRemovalChain {
    std::vector<UniqueFd> descriptors; // "/" first, the target directory last
    std::vector<AppsRemovalAncestor> identities;

    [[nodiscard]] int last() const { return descriptors.back().get(); }
    // Every pinned directory unchanged and still reached by its name from its pinned parent.
    [[nodiscard]] AppsResult<void> verifyAttached() const;
};

// The volume a reviewed tree lies on; a walk never leaves it.
struct AppsVolume {
    std::uint64_t device = 0;
    std::uint64_t mountId = 0;
};

// Proof, through pinned descriptors only, that an object is still exactly the reviewed one.
struct AppsRemovalFilesystem {
    AppsRemovalFilesystem() = delete;

    enum class RootChange { none, renamed }; // a just-renamed root may show a new change time
    enum class Ownership { userOnly, userOrRoot };

    [[nodiscard]] static AppsResult<AppsRemovalChain> openChain(const std::string &directory);
    // The identities of the chain of the object's parent; the descriptors are closed again.
    [[nodiscard]] static AppsResult<std::vector<AppsRemovalAncestor>> ancestors(const std::string &path);

    // The entry checked in its reviewed place, its parent chain verified around the check.
    [[nodiscard]] static AppsResult<void> verify(
        const AppsRemovalEntry &entry, const AppsConfiguration &configuration, std::stop_token stop = {});
    // The entry whose root is name in parent; signatureURL is where an administrator-installed
    // bundle's signature is checked (its new place after a move).
    [[nodiscard]] static AppsResult<void> verify(const AppsRemovalEntry &entry, int parent, const std::string &name,
        const AppsConfiguration &configuration, RootChange rootChange, const std::optional<std::string> &signatureURL,
        std::stop_token stop = {});

    // Appends the record of the open directory fd and of everything below it.
    [[nodiscard]] static AppsResult<void> walk(int fd, const std::string &relative, std::int64_t depth,
        AppsVolume volume, const AppsConfiguration &configuration, Ownership ownership,
        std::vector<AppsFileRecord> &records, std::stop_token stop = {});

    [[nodiscard]] static bool sameRecord(const AppsFileRecord &a, const AppsFileRecord &b, RootChange rootChange);
    // name in parent is the very directory open as descriptor.
    [[nodiscard]] static AppsResult<void> verifyDirectoryChild(int parent, const std::string &name, int descriptor);
};

} // namespace quarnvel
