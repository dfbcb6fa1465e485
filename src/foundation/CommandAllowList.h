#pragma once

#include "foundation/ChildCommand.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace quarnvel {

// The features' allow rules, one each. The issue that builds a feature adds its rule;
// until then the rule accepts nothing.
enum class CommandRule {
    aiTool,
    diagnostics,
    desktopTools,
    appsStartup,
    analyzeMetadata,
    rootLogErase,
    cleanSystemHelper,
    optimizeHelper,
    fileSearch,
    packageRoute,
    appsRemoval, // the last: it sizes the table
};

// Which command lines the production runner starts, and which of them must be allowed
// to run to their own end.
class CommandAllowList {
public:
    using Recognizer = std::function<bool(const ChildCommand &)>;

    // The list of the process, filled by the features at launch.
    [[nodiscard]] static std::shared_ptr<CommandAllowList> shared();

    void setRule(CommandRule rule, Recognizer recognizer);
    [[nodiscard]] bool recognizes(CommandRule rule, const ChildCommand &command) const;

    // True at the first rule that accepts, in the fixed order of the rules, then the
    // runner's own entries.
    [[nodiscard]] bool permits(const ChildCommand &command) const;
    // The clean helper's and the desktop tools' root command lines and the root log erase:
    // never signalled. The maintenance helper ends its own work at its limit, so it is.
    [[nodiscard]] bool finishesCurrent(const ChildCommand &command) const;

private:
    [[nodiscard]] Recognizer rule(CommandRule rule) const;

    mutable std::mutex m_mutex;
    std::array<Recognizer, static_cast<std::size_t>(CommandRule::appsRemoval) + 1> m_rules;
};

} // namespace quarnvel
