/*
 * Wires the live environment to the real activity reader, the policy-checked command runner and
 * the Codex executable lookup. Because commands go through AIToolProcess::run(), they are held to
 * its catalog.
 */
#include "aitools/engine/AIToolEnvironment.h"

#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolCommandPolicy.h"
#include "aitools/engine/AIToolConfiguration.h"

namespace quarnvel {

AIToolEnvironment AIToolEnvironment::production()
{
    AIToolEnvironment environment;
    environment.activity = [](std::stop_token stop) { return AIToolActivityReader::read(stop); };
    environment.run
        = [](const ChildCommand &command, std::stop_token stop) { return AIToolProcess::run(command, stop); };
    environment.isFixture = false;
    environment.codexExecutable = [](std::stop_token) -> AIToolResult<std::optional<std::string>> {
        auto approved = AIToolCodex::approvedExecutable();
        // A failed approval is passed on as an error, so this source never succeeds with an empty
        // optional.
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
