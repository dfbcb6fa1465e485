#pragma once

#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolScanResult.h"
#include "foundation/ChildCommand.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

struct AIToolConfiguration;

// The injected dependencies of AI scanning and removal. Each function blocks its caller, may
// be called from any thread and ends with AIToolError::cancelled() when stopped.
struct AIToolEnvironment {
    using ActivitySource = std::function<AIToolResult<AIToolActivity>(std::stop_token)>;
    using CommandRun = std::function<AIToolResult<ChildCommandResult>(const ChildCommand &, std::stop_token)>;
    using ExecutableSource = std::function<AIToolResult<std::optional<std::string>>(std::stop_token)>;

    ActivitySource activity; // the AI tools running for this account
    CommandRun run; // one allow-listed command (git, the Codex command line)
    bool isFixture = false; // true only for tests; must match the configuration
    ExecutableSource codexExecutable; // the approved Codex command-line executable, if any

    [[nodiscard]] static AIToolEnvironment production();

    // A fixture configuration goes only with a fixture environment, a live one only with the
    // live environment; each caller refuses a mismatch with its own sentence.
    [[nodiscard]] bool belongsTo(const AIToolConfiguration &configuration) const;
};

} // namespace quarnvel
