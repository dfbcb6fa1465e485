/*
 * Defines the AI feature's enumerations and, for each, a StoredNames table that pairs its cases
 * with their texts. The tables have fixed sizes, so a new case needs its enumerator, its row and a
 * larger count. A new tool also needs a title, and a new kind a place in band(). Changing a text
 * in a table makes values stored under the old one undecodable.
 */
#pragma once

#include "foundation/EnumNames.h"

#include <span>
#include <string_view>

namespace quarnvel {

// Enumerations stored by their text value, which is the case name; decoding is exact and
// case-sensitive, and an unknown text gives nothing.

// The supported AI coding tools, in their fixed order.
enum class AIToolID { codex, claudeCode, claudeDesktop, cursor, chatGPT, antigravity, gemini, openCode, copilot, grok, pi, ollama };
// What an item is.
enum class AIToolKind {
    // band() places this kind and oldVersion in the safe group.
    cache,
    oldVersion,
    // This kind, archive and worktree go to the review group.
    session,
    archive,
    worktree,
    // This kind, leftover and databaseMaintenance go to the tools group, as does localModel.
    unusedTool,
    leftover,
    databaseMaintenance,
    // Grouped under review like session, although its neighbours here belong to tools.
    codexSession,
    localModel,
};
// The groups the page shows, in this order.
enum class AIToolBand { safe, review, tools };
enum class AIToolReceiptStatus { movedToTrash, completed, kept, failed, cancelled };

template <> struct StoredNames<AIToolID> {
    static constexpr EnumNames<AIToolID, 12> names {{
        {AIToolID::codex, "codex"},
        {AIToolID::claudeCode, "claudeCode"},
        {AIToolID::claudeDesktop, "claudeDesktop"},
        {AIToolID::cursor, "cursor"},
        {AIToolID::chatGPT, "chatGPT"},
        {AIToolID::antigravity, "antigravity"},
        {AIToolID::gemini, "gemini"},
        {AIToolID::openCode, "openCode"},
        {AIToolID::copilot, "copilot"},
        {AIToolID::grok, "grok"},
        {AIToolID::pi, "pi"},
        {AIToolID::ollama, "ollama"},
    }};
};
// The rows follow the order of the enumerators, which makes a forgotten case easy to spot.
template <> struct StoredNames<AIToolKind> {
    static constexpr EnumNames<AIToolKind, 10> names {{
        {AIToolKind::cache, "cache"},
        {AIToolKind::oldVersion, "oldVersion"},
        {AIToolKind::session, "session"},
        {AIToolKind::archive, "archive"},
        {AIToolKind::worktree, "worktree"},
        {AIToolKind::unusedTool, "unusedTool"},
        {AIToolKind::leftover, "leftover"},
        {AIToolKind::databaseMaintenance, "databaseMaintenance"},
        {AIToolKind::codexSession, "codexSession"},
        {AIToolKind::localModel, "localModel"},
    }};
};
template <> struct StoredNames<AIToolBand> {
    static constexpr EnumNames<AIToolBand, 3> names {{
        {AIToolBand::safe, "safe"},
        {AIToolBand::review, "review"},
        {AIToolBand::tools, "tools"},
    }};
};
template <> struct StoredNames<AIToolReceiptStatus> {
    static constexpr EnumNames<AIToolReceiptStatus, 5> names {{
        {AIToolReceiptStatus::movedToTrash, "movedToTrash"},
        {AIToolReceiptStatus::completed, "completed"},
        {AIToolReceiptStatus::kept, "kept"},
        {AIToolReceiptStatus::failed, "failed"},
        {AIToolReceiptStatus::cancelled, "cancelled"},
    }};
};

// The span refers to the shared case table, so callers do not own or free it.
[[nodiscard]] std::span<const AIToolID> allAIToolIDs();
[[nodiscard]] std::span<const AIToolKind> allAIToolKinds();

// The display name ("Claude Code").
[[nodiscard]] std::string_view title(AIToolID tool);
[[nodiscard]] AIToolBand band(AIToolKind kind);

} // namespace quarnvel
