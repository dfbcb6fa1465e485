#include "aitools/engine/AIToolEnvironment.h"

#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolConfiguration.h"

namespace quarnvel {

AIToolEnvironment AIToolEnvironment::production()
{
    AIToolEnvironment environment;
    // The process inventory and the AI command runner are not wired yet: until they are,
    // the live environment refuses both, so every item stays held and nothing is run.
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> {
        return std::unexpected(AIToolError::refused("A bounded current-account AI process inventory could not be read."));
    };
    environment.run = [](const OptimizeCommand &, std::stop_token) -> AIToolResult<OptimizeCommandResult> {
        return std::unexpected(AIToolError::refused("The AI tool command is outside its fixed supported catalog."));
    };
    environment.isFixture = false;
    environment.codexExecutable = [](std::stop_token) -> AIToolResult<std::optional<std::string>> {
        auto approved = AIToolCodex::approvedExecutable();
        if (!approved)
            return std::unexpected(approved.error());
        return std::optional<std::string>(std::move(*approved));
    };
    return environment;
}

bool AIToolEnvironment::belongsTo(const AIToolConfiguration &configuration) const
{
    return isFixture == configuration.fixtureRoot.has_value();
}

} // namespace quarnvel
