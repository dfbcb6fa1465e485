#pragma once

#include "platform/ProcessTable.h"
#include "status/engine/StatusProcess.h"
#include "status/engine/StatusProcessDetails.h"

#include <optional>
#include <string>

namespace quarnvel {

// Whether a group may be quit from here, quitting it, and its copied summary.
struct StatusProcessActions {
    StatusProcessActions() = delete;

    [[nodiscard]] static bool isSystemPath(const std::optional<std::string> &path);
    // The user's own application units only: members of app.slice or an app-*.scope of
    // the user's manager, never session scopes, init.scope or the manager's own services.
    [[nodiscard]] static bool isQuittableUnit(const std::string &cgroup);
    [[nodiscard]] static bool canQuit(const StatusProcessGroup &group);
    // Nothing on success, else the sentence for the user. Only the leader is signalled,
    // and only while it is still the process the sample saw.
    [[nodiscard]] static std::optional<std::string> perform(StatusPendingAction::Kind kind,
        const StatusProcessGroup &group, const ProcessTable &table = ProcessTable::production());
    [[nodiscard]] static std::string summary(const StatusProcessGroup &group, const StatusProcessDetails &details);
};

} // namespace quarnvel
