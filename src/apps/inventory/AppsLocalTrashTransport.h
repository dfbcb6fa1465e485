#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsTrashTransport.h"
#include "platform/TrashLocation.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// Moves each registered entry itself into the user's Trash, under a free name of its own
// with an info file naming its place, by one exclusive rename; proves the moved tree is the
// reviewed one, and puts it back, unlisted, when that proof fails and its old name is
// provably still free. One call at a time.
class AppsLocalTrashTransport final : public AppsTrashTransport {
public:
    // Test hooks; refused outside a fixture.
    struct FixtureHooks {
        std::function<AppsResult<void>()> beforeCapture; // before the last check ahead of the move
        std::function<AppsResult<void>(const std::string &destination)> afterCapture; // right after the move
    };

    explicit AppsLocalTrashTransport(AppsConfiguration configuration, std::optional<FixtureHooks> hooks = {});

    // The Trash Apps removals go to: the home's freedesktop Trash, or "Trash" in a fixture.
    [[nodiscard]] static TrashLocation trashLocation(const AppsConfiguration &configuration);

    // Replaces the registrations with the entries that have a captured parent chain.
    [[nodiscard]] AppsResult<void> registerEntries(const std::vector<AppsRemovalEntry> &entries,
        const std::map<std::string, std::vector<AppsRemovalAncestor>> &ancestors, const std::string &namespaceIdentity);

    // Consumes the entry's registration, whatever the outcome.
    [[nodiscard]] AppsResult<AppsTrashReceipt> trash(const AppsTrashRequest &request, std::stop_token stop) override;
    [[nodiscard]] std::vector<std::optional<std::string>> plannedPaths(
        const std::vector<AppsRemovalEntry> &entries, std::stop_token stop) const override;

    // What a move says of a Trash name it could not claim (its info file unwritten), with the reason.
    [[nodiscard]] static AppsError claimFailure(const SysError &error);

    // Equal in every field but the display name.
    [[nodiscard]] static bool matches(const AppsRemovalEntry &a, const AppsRemovalEntry &b);

private:
    AppsConfiguration m_configuration;
    std::optional<FixtureHooks> m_hooks;
    std::mutex m_mutex;
    std::map<std::string, std::pair<AppsRemovalEntry, std::vector<AppsRemovalAncestor>>> m_registered;
};

} // namespace quarnvel
