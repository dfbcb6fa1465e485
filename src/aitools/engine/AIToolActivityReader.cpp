/*
 * Works out which AI tools are running for an account by walking the process table and matching
 * its processes by application identity and by executable name. The short read() gathers the
 * production arguments, including per-thread state set by the KeptFiles and Deciding guards, and
 * passes them to the longer overload. That overload collects tools and issues through one callback
 * and returns them only if the walk succeeded and no stop was seen. The guards form a stack, so
 * they must end in reverse order on the thread that created them.
 */
#include "aitools/engine/AIToolActivityReader.h"

#include "foundation/Utf8.h"
#include "platform/ProcessTable.h"
#include "platform/ProcessWalk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <utility>

namespace quarnvel {

namespace {

using enum AIToolID;

struct NameRow {
    std::vector<std::string_view> names;
    std::vector<AIToolID> tools;
};

const std::vector<NameRow> &nameRows()
{
    // Names are compared with lower-cased input, so an entry with a capital letter could never
    // match. One name may stand for several tools: a process called node marks all seven tools in
    // its row, since the name alone cannot tell them apart.
    static const std::vector<NameRow> rows {
        {{"codex", "codex-cli", "codex app-server", "codex-helper"}, {codex}},
        {{"claude"}, {claudeCode, claudeDesktop}},
        {{"cursor", "cursor-agent"}, {cursor}},
        {{"chatgpt"}, {chatGPT, codex}},
        {{"antigravity"}, {antigravity, gemini}},
        {{"gemini"}, {gemini}},
        {{"opencode"}, {openCode}},
        {{"copilot"}, {copilot}},
        {{"grok"}, {grok}},
        {{"pi"}, {pi}},
        {{"ollama"}, {ollama}},
        {{"node", "nodejs"}, {claudeCode, cursor, gemini, openCode, copilot, grok, pi}},
    };
    return rows;
}

thread_local AIToolActivityReader::KeptFiles *keptFiles = nullptr;
thread_local AIToolActivityReader::Deciding *deciding = nullptr;

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::span<const std::pair<AIToolID, std::set<std::string>>> AIToolActivityReader::desktopIDs()
{
    static const std::array<std::pair<AIToolID, std::set<std::string>>, 7> rows {{
        {codex, {"com.openai.codex", "com.openai.chat"}},
        {chatGPT, {"com.openai.chat"}},
        {claudeDesktop, {"com.anthropic.claudefordesktop"}},
        {cursor, {"com.todesktop.230313mzl4w4u92"}},
        {antigravity, {"com.google.antigravity", "com.google.Antigravity"}},
        {ollama, {"com.electron.ollama"}},
        {openCode, {"ai.opencode.desktop"}},
    }};
    return rows;
}

std::vector<AIToolID> AIToolActivityReader::toolsNamed(std::string_view executableName)
{
    const std::string lower = asciiLowercase(executableName);
    for (const NameRow &row : nameRows()) {
        for (const std::string_view name : row.names) {
            if (name == lower)
                return row.tools;
        }
    }
    return {};
}

bool AIToolActivityReader::isAlive(pid_t pid)
{
    // Signal 0 delivers nothing and only tests the target. A failure with EPERM still means the
    // process exists, so ESRCH alone counts as gone.
    return !(::kill(pid, 0) == -1 && errno == ESRCH);
}

// The files are created before the thread's pointer is replaced, because the members are declared
// in that order; if the allocation throws, the outer guard stays in place.
AIToolActivityReader::KeptFiles::KeptFiles()
    : m_files(std::make_unique<ProcessWalkFiles>())
    , m_outer(std::exchange(keptFiles, this))
{
}

AIToolActivityReader::KeptFiles::~KeptFiles()
{
    keptFiles = m_outer;
}

AIToolActivityReader::Deciding::Deciding(std::set<AIToolID> tools)
    : m_tools(std::move(tools))
    , m_outer(std::exchange(deciding, this))
{
}

AIToolActivityReader::Deciding::~Deciding()
{
    deciding = m_outer;
}

// True for {grok, codex}, since codex has a row; false for {grok, pi} and for an empty set, which
// lets the production read leave out the application lookup.
bool AIToolActivityReader::identityMarks(const std::set<AIToolID> &tools)
{
    return std::ranges::any_of(desktopIDs(), [&](const auto &row) { return tools.contains(row.first); });
}

std::optional<std::set<AIToolID>> AIToolActivityReader::decidingTools()
{
    return deciding ? std::optional(deciding->m_tools) : std::nullopt;
}

AIToolResult<AIToolActivity> AIToolActivityReader::read(std::stop_token stop)
{
    const auto tools = decidingTools();
    return read(ProcessTable::production(), ::getuid(), &isAlive, stop, maximumProcesses,
        keptFiles ? keptFiles->m_files.get() : nullptr, tools && !identityMarks(*tools));
}

AIToolResult<AIToolActivity> AIToolActivityReader::read(const ProcessTable &table, uid_t uid, const Liveness &exists,
    std::stop_token stop, std::size_t maximumIds, ProcessWalkFiles *kept, bool namesOnly)
{
    AIToolActivity activity;
    bool cancelled = false;
    const auto judge = [&](pid_t pid, const SysResult<ProcessInfo> &info) {
        if (stop.stop_requested()) {
            cancelled = true;
            return false;
        }
        if (!info) {
            // A process that ended between listing and reading is normal and leaves no issue; any
            // other failure counts only while the pid still exists.
            if (info.error().code != ESRCH && exists(pid))
                activity.issues.emplace_back("A live process could not be attributed to an account.");
            return true;
        }
        // Another account's process, and one that has ended but is not reaped yet, run nothing of ours.
        if (info->owner != uid || info->zombie)
            return true;
        // The loop runs through every row because one identifier may sit in several:
        // com.openai.chat marks both codex and chatGPT.
        for (const auto &[tool, identifiers] : desktopIDs()) {
            if (identifiers.contains(info->bundleIdentifier))
                activity.activeTools.insert(tool);
        }
        // A process that is not dumpable hides its executable link from its own account;
        // its command line still names it.
        std::string_view name = lastComponent(info->executablePath);
        if (name.empty())
            name = lastComponent(info->commandName);
        if (name.empty()) {
            if (exists(pid))
                activity.issues.emplace_back("A current-user process executable could not be verified.");
            return true;
        }
        for (const AIToolID tool : toolsNamed(name))
            activity.activeTools.insert(tool);
        return true;
    };
    // A walk error is reported ahead of a cancellation, and either one drops the partial activity,
    // so a caller cannot take it for a full inventory.
    if (const auto walked = table.visitOwnedBy(
            uid, maximumIds, judge, kept, namesOnly ? ProcessDetail::identityOnly : ProcessDetail::withApplication);
        !walked) {
        return std::unexpected(AIToolError::refused(walked.error().code == EOVERFLOW
                ? "The current-account AI process inventory was incomplete."
                : "A bounded current-account AI process inventory could not be read."));
    }
    if (cancelled)
        return std::unexpected(AIToolError::cancelled());
    return activity;
}

} // namespace quarnvel
