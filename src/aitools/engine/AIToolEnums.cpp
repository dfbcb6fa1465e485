#include "aitools/engine/AIToolEnums.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

namespace {

constexpr EnumNames<AIToolID, 12> toolNames {{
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
constexpr EnumNames<AIToolID, 12> toolTitles {{
    {AIToolID::codex, "Codex"},
    {AIToolID::claudeCode, "Claude Code"},
    {AIToolID::claudeDesktop, "Claude"},
    {AIToolID::cursor, "Cursor"},
    {AIToolID::chatGPT, "ChatGPT"},
    {AIToolID::antigravity, "Antigravity"},
    {AIToolID::gemini, "Gemini CLI"},
    {AIToolID::openCode, "OpenCode"},
    {AIToolID::copilot, "GitHub Copilot"},
    {AIToolID::grok, "Grok"},
    {AIToolID::pi, "Pi"},
    {AIToolID::ollama, "Ollama"},
}};
constexpr EnumNames<AIToolKind, 10> kindNames {{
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
constexpr EnumNames<AIToolBand, 3> bandNames {{
    {AIToolBand::safe, "safe"},
    {AIToolBand::review, "review"},
    {AIToolBand::tools, "tools"},
}};
constexpr EnumNames<AIToolReceiptStatus, 5> statusNames {{
    {AIToolReceiptStatus::movedToTrash, "movedToTrash"},
    {AIToolReceiptStatus::completed, "completed"},
    {AIToolReceiptStatus::kept, "kept"},
    {AIToolReceiptStatus::failed, "failed"},
    {AIToolReceiptStatus::cancelled, "cancelled"},
}};

constexpr auto toolCases = casesOf(toolNames);
constexpr auto kindCases = casesOf(kindNames);

} // namespace

std::string_view toString(AIToolID value)
{
    return nameOf(toolNames, value);
}
std::string_view toString(AIToolKind value)
{
    return nameOf(kindNames, value);
}
std::string_view toString(AIToolBand value)
{
    return nameOf(bandNames, value);
}
std::string_view toString(AIToolReceiptStatus value)
{
    return nameOf(statusNames, value);
}

template <> std::optional<AIToolID> fromString<AIToolID>(std::string_view text)
{
    return valueOf(toolNames, text);
}
template <> std::optional<AIToolKind> fromString<AIToolKind>(std::string_view text)
{
    return valueOf(kindNames, text);
}
template <> std::optional<AIToolBand> fromString<AIToolBand>(std::string_view text)
{
    return valueOf(bandNames, text);
}
template <> std::optional<AIToolReceiptStatus> fromString<AIToolReceiptStatus>(std::string_view text)
{
    return valueOf(statusNames, text);
}

std::span<const AIToolID> allAIToolIDs()
{
    return toolCases;
}
std::span<const AIToolKind> allAIToolKinds()
{
    return kindCases;
}

std::string_view title(AIToolID tool)
{
    return nameOf(toolTitles, tool);
}

AIToolBand band(AIToolKind kind)
{
    switch (kind) {
    case AIToolKind::cache:
    case AIToolKind::oldVersion:
        return AIToolBand::safe;
    case AIToolKind::session:
    case AIToolKind::archive:
    case AIToolKind::worktree:
    case AIToolKind::codexSession:
        return AIToolBand::review;
    case AIToolKind::unusedTool:
    case AIToolKind::leftover:
    case AIToolKind::databaseMaintenance:
    case AIToolKind::localModel:
        break;
    }
    return AIToolBand::tools;
}

} // namespace quarnvel
