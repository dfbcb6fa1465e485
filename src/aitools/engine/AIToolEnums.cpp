/*
 * Supplies the case lists, display titles and page groups of the AI enumerations. Titles live
 * apart from the stored names, so wording shown to the user can change without affecting stored
 * values.
 */
#include "aitools/engine/AIToolEnums.h"

namespace quarnvel {

namespace {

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

} // namespace

std::span<const AIToolID> allAIToolIDs()
{
    return allCases<AIToolID>;
}
std::span<const AIToolKind> allAIToolKinds()
{
    return allCases<AIToolKind>;
}

std::string_view title(AIToolID tool)
{
    return nameOf(toolTitles, tool);
}

AIToolBand band(AIToolKind kind)
{
    // There is no default label, so compilers that check enum switches can point out a new kind.
    // The last four kinds leave the switch and share the return below it.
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
