#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolPlan.h"
#include "aitools/engine/AIToolRetention.h"
#include "aitools/engine/AIToolScanResult.h"
#include "foundation/ChildCommand.h"
#include "platform/CodeSignature.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Codex chats are deleted only by Codex's own command-line tool: which executable may run,
// the only two command lines it may run, the runner's allow rule for them, and what the
// tool's help says about deletion.
struct AIToolCodex {
    AIToolCodex() = delete;

    enum class Capability { supported, unsupported, unconfirmed };

    static constexpr std::string_view approvedPath
        = "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex";
    static constexpr std::string_view signingIdentifier = "codex";
    static constexpr double probeTimeout = 20;
    static constexpr double deletionTimeout = 60;
    static constexpr std::int64_t outputLimit = 65'536;

    // The fixed executable, pinned and its signature checked. Linux signs nothing, so in
    // production this always refuses.
    [[nodiscard]] static AIToolResult<std::string> approvedExecutable();
    // The same checks of the executable at path with the given signature checker.
    [[nodiscard]] static AIToolResult<std::string> approvedExecutable(
        const std::string &path, const CodeSignatureChecker &signatures);
    // The executable this configuration may run, or nothing when the environment offers none.
    [[nodiscard]] static AIToolResult<std::optional<std::string>> executable(
        const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop = {});
    // With a thread id the deletion command, without one the delete-support probe.
    [[nodiscard]] static AIToolResult<ChildCommand> command(
        const std::string &executable, const std::optional<std::string> &threadID);
    // The allow rule: one of the two command lines for the approved executable, approved again now.
    [[nodiscard]] static bool recognizes(const ChildCommand &command);
    [[nodiscard]] static bool recognizes(
        const ChildCommand &command, const std::string &path, const CodeSignatureChecker &signatures);
    // What a probe's result says about delete support.
    [[nodiscard]] static Capability capability(const ChildCommandResult &result);
    // A lower-case UUID in its 8-4-4-4-12 form, nothing before or after.
    [[nodiscard]] static bool isThreadID(std::string_view text);

    // Codex's chat index: threads read from its newest "state_N.sqlite", read-only and bounded.
    static constexpr std::int64_t indexRowCeiling = 25'000;
    static constexpr std::int64_t indexTextBytes = 16'777'216;
    static constexpr std::int64_t indexDatabaseBytes = 134'217'728;

    struct IndexRead {
        std::vector<AIToolCodexReference> rows;
        std::optional<std::string> recoveryImage; // only when asked for
    };
    // The index files in ".codex", highest number first.
    [[nodiscard]] static AIToolResult<std::vector<std::string>> indexes(
        const AIToolConfiguration &configuration, std::stop_token stop = {});
    [[nodiscard]] static AIToolResult<IndexRead> read(const std::string &index,
        const std::optional<std::string> &threadID, bool recovery, std::int64_t maximumRows,
        const AIToolConfiguration &configuration, std::stop_token stop = {});
    // One row's checks; nothing when the row is unverified. Shared by the read and the fuzz target.
    [[nodiscard]] static std::optional<AIToolCodexReference> referenceOf(std::optional<std::string_view> id,
        std::optional<std::string_view> rolloutPath, std::optional<std::string_view> updated,
        std::optional<std::string_view> pinned, std::optional<std::string_view> cwd,
        std::optional<std::string_view> title);
    // The rollout file of a reference, in one of Codex's two session layouts.
    [[nodiscard]] static AIToolResult<std::string> rollout(
        const AIToolCodexReference &reference, const AIToolConfiguration &configuration);
    // The indexed chats of a scan, each with its hold reason; one bad row fails them all.
    [[nodiscard]] static AIToolResult<std::vector<AIToolItem>> scan(const AIToolRetention &retention,
        const AIToolActivity &activity, const AIToolConfiguration &configuration, const AIToolEnvironment &environment,
        std::int64_t maximumItems, std::stop_token stop = {});
    // A reviewed chat derived afresh, refused when its index, row or Codex changed.
    [[nodiscard]] static AIToolResult<AIToolItem> recheck(const AIToolItem &item, const AIToolRetention &retention,
        const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop = {});
    // Deletes a reviewed chat through Codex's own command after a verified recovery copy in the
    // Trash, then proves the thread and its rollout gone. Fails only before the copy exists;
    // from then on every outcome is a receipt.
    [[nodiscard]] static AIToolResult<AIToolReceipt> deleteThread(const AIToolItem &item,
        const AIToolRetention &retention, const AIToolConfiguration &configuration,
        const AIToolEnvironment &environment, std::stop_token stop = {});
};

} // namespace quarnvel
