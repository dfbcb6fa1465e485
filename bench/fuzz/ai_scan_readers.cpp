// The outside text the AI scan reads: a process's stat, status and cmdline (parsed alone and
// as the files of one /proc entry), git's answers (worktree blocks, status lines, counts) and
// the rows of Codex's chat index. Nothing may crash; what is accepted keeps its own rules.
#include "FuzzSupport.h"
#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolWorktree.h"
#include "platform/ProcFileParse.h"
#include "platform/ProcessTable.h"

#include <filesystem>
#include <unistd.h>

using namespace quarnvel;

namespace {

const std::string &procRoot()
{
    static const std::string made = [] {
        const std::string base = fuzz::scratchFolder() + "/proc";
        std::filesystem::create_directories(base + "/91");
        return base;
    }();
    return made;
}

// The input cut at NUL bytes into at most six fields, a missing one standing for NULL.
std::vector<std::optional<std::string_view>> fields(std::string_view text)
{
    std::vector<std::optional<std::string_view>> parts;
    while (parts.size() < 6) {
        const auto end = text.find('\0');
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (parts.size() < 6)
        parts.emplace_back(std::nullopt);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::bytes(data, size);
    (void)parseProcessStat(text);
    (void)parseProcessStatus(text);
    if (const auto name = parseCommandName(text))
        fuzz::require(!name->empty() && name->find('\0') == std::string::npos);
    for (const char *file : {"stat", "status", "cmdline"})
        fuzz::writeFile(procRoot() + "/91/" + file, text);
    if (const auto activity
        = AIToolActivityReader::read(ProcessTable(procRoot()), ::getuid(), [](pid_t) { return true; }))
        fuzz::require(activity->issues.size() <= 1);

    (void)AIToolWorktree::listedState(text, "/home/u/.codex/worktrees/a");
    if (const auto reason = AIToolWorktree::statusReason(text))
        fuzz::require(!reason->empty());
    (void)AIToolWorktree::countsZero(text);

    const auto row = fields(text);
    if (const auto reference = AIToolCodex::referenceOf(row[0], row[1], row[2], row[3], row[4], row[5])) {
        fuzz::require(AIToolCodex::isThreadID(reference->threadID));
        fuzz::require(reference->updatedMilliseconds >= 1);
    }
    return 0;
}
