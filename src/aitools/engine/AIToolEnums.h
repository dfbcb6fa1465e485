#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// Enumerations stored by their text value, which is the case name; decoding is exact and
// case-sensitive, and an unknown text gives nothing.

// The supported AI coding tools, in their fixed order.
enum class AIToolID { codex, claudeCode, claudeDesktop, cursor, chatGPT, antigravity, gemini, openCode, copilot, grok, pi, ollama };
// What an item is.
enum class AIToolKind {
    cache,
    oldVersion,
    session,
    archive,
    worktree,
    unusedTool,
    leftover,
    databaseMaintenance,
    codexSession,
    localModel,
};
// The groups the page shows, in this order.
enum class AIToolBand { safe, review, tools };
enum class AIToolReceiptStatus { movedToTrash, completed, kept, failed, cancelled };

[[nodiscard]] std::string_view toString(AIToolID value);
[[nodiscard]] std::string_view toString(AIToolKind value);
[[nodiscard]] std::string_view toString(AIToolBand value);
[[nodiscard]] std::string_view toString(AIToolReceiptStatus value);

// fromString<AIToolID>("codex") and so on.
template <typename E> [[nodiscard]] std::optional<E> fromString(std::string_view text);

[[nodiscard]] std::span<const AIToolID> allAIToolIDs();
[[nodiscard]] std::span<const AIToolKind> allAIToolKinds();

// The display name ("Claude Code").
[[nodiscard]] std::string_view title(AIToolID tool);
[[nodiscard]] AIToolBand band(AIToolKind kind);

} // namespace quarnvel
