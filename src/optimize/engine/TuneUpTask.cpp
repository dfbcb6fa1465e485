/*
 * Describes the tune-up tasks in constant tables and answers lookups of their identifier, title,
 * group and administrator need. Two orders exist side by side: the catalogue, derived from the
 * task table, and the execution order, written out by hand. Parsing searches the table by
 * identifier, while the other task lookups index it by enum value. The one part that depends on
 * the machine is the last function, which drops the periodic scripts from a copy of the execution
 * order when a probe does not find their tool.
 */
#include "optimize/engine/TuneUpTask.h"

#include "foundation/EnumNames.h"
#include "foundation/SystemTools.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using enum TuneUpTask;

struct TaskRow {
    TuneUpTask task;
    std::string_view identifier;
    std::string_view title;
    TuneUpGroup group;
    bool requiresAdministrator;
};

// Rows must follow the enumerator order, since row() uses the enum value as the index. A new task
// needs its enumerator, its row at the same position, a place in executionOrder and a higher
// tuneUpTaskCount; a missing row would leave a value-initialised one at the end of the array.
constexpr std::array<TaskRow, tuneUpTaskCount> taskRows {{
    {resetPreviews, "resetPreviews", "Reset the preview cache", TuneUpGroup::launchSpeed, false},
    {resetThumbnails, "resetThumbnails", "Reset file icon thumbnails", TuneUpGroup::launchSpeed, false},
    {releaseMemory, "releaseMemory", "Release cached memory", TuneUpGroup::launchSpeed, true},
    {forgetWindowRestore, "forgetWindowRestore", "Forget old window-restore data", TuneUpGroup::maintenance, false},
    {eraseDownloadLog, "eraseDownloadLog", "Erase the downloaded-files log", TuneUpGroup::databases, false},
    {restoreSystemDefaults, "restoreSystemDefaults", "Undo leftover app power-saving and disk image tweaks",
        TuneUpGroup::maintenance, false},
    {repairHomePermissions, "repairHomePermissions", "Check permissions in your home folder", TuneUpGroup::maintenance,
        true},
    {runSystemScripts, "runSystemScripts", "Run the built-in daily, weekly and monthly scripts",
        TuneUpGroup::maintenance, true},
    {shrinkMailDatabases, "shrinkMailDatabases", "Shrink mail and chat databases", TuneUpGroup::databases, false},
    {repairRecentLists, "repairRecentLists", "Repair Recent Items and the file manager sidebar", TuneUpGroup::databases,
        false},
    {removeOrphanAgents, "removeOrphanAgents", "Remove background services whose app is gone", TuneUpGroup::maintenance,
        false},
    {replaceDamagedSettings, "replaceDamagedSettings", "Replace damaged settings files", TuneUpGroup::maintenance,
        false},
    {trimNotifications, "trimNotifications", "Trim old delivered notifications", TuneUpGroup::databases, false},
    {dropSpotlightLeftovers, "dropSpotlightLeftovers", "Drop search index rules left by removed apps",
        TuneUpGroup::networkSearch, false},
    {removeOrphanLoginItems, "removeOrphanLoginItems", "Remove login items that point nowhere",
        TuneUpGroup::maintenance, true},
    {ejectIdleImages, "ejectIdleImages", "Eject disk images nobody is using", TuneUpGroup::maintenance, false},
    {listOrphanCommandLinks, "listOrphanCommandLinks", "List command-line links that point nowhere",
        TuneUpGroup::maintenance, false},
}};

constexpr EnumNames<TuneUpGroup, 4> groupNames {{
    {TuneUpGroup::launchSpeed, "launchSpeed"},
    {TuneUpGroup::databases, "databases"},
    {TuneUpGroup::networkSearch, "networkSearch"},
    {TuneUpGroup::maintenance, "maintenance"},
}};

// Runs the groups one after another in TuneUpGroup order, which the catalogue does not:
// forgetWindowRestore is fourth there but ninth here, behind the database and search tasks. The
// results page sorts its rows by this order too.
constexpr std::array<TuneUpTask, tuneUpTaskCount> executionOrder {
    resetPreviews,
    resetThumbnails,
    releaseMemory,
    eraseDownloadLog,
    shrinkMailDatabases,
    repairRecentLists,
    trimNotifications,
    dropSpotlightLeftovers,
    forgetWindowRestore,
    removeOrphanAgents,
    replaceDamagedSettings,
    removeOrphanLoginItems,
    restoreSystemDefaults,
    ejectIdleImages,
    listOrphanCommandLinks,
    repairHomePermissions,
    runSystemScripts,
};

// Built at compile time from the table, so the catalogue cannot drift from the rows.
constexpr std::array<TuneUpTask, tuneUpTaskCount> catalogue = [] {
    std::array<TuneUpTask, tuneUpTaskCount> tasks {};
    for (std::size_t i = 0; i < tuneUpTaskCount; ++i)
        tasks[i] = taskRows[i].task;
    return tasks;
}();

// Does no range check: the value must be a real enumerator, so text from outside has to pass
// through tuneUpTaskFromString first.
const TaskRow &row(TuneUpTask task)
{
    return taskRows[static_cast<std::size_t>(task)];
}

} // namespace

const std::array<TuneUpTask, tuneUpTaskCount> &allTuneUpTasks()
{
    return catalogue;
}

std::string_view toString(TuneUpTask task)
{
    return row(task).identifier;
}

std::optional<TuneUpTask> tuneUpTaskFromString(std::string_view identifier)
{
    const auto found = std::ranges::find(taskRows, identifier, &TaskRow::identifier);
    return found == taskRows.end() ? std::nullopt : std::optional(found->task);
}

std::string_view title(TuneUpTask task)
{
    return row(task).title;
}

TuneUpGroup group(TuneUpTask task)
{
    return row(task).group;
}

bool requiresAdministrator(TuneUpTask task)
{
    return row(task).requiresAdministrator;
}

std::string_view toString(TuneUpGroup group)
{
    return nameOf(groupNames, group);
}

std::optional<TuneUpGroup> tuneUpGroupFromString(std::string_view text)
{
    return valueOf(groupNames, text);
}

const std::array<TuneUpTask, tuneUpTaskCount> &tuneUpExecutionOrder()
{
    return executionOrder;
}

bool systemToolIsExecutable(std::string_view macPath)
{
    const auto program = systemTool(macPath);
    if (!program)
        return false;
    // The copy gives stat and access the terminated string they need.
    const std::string path(*program);
    struct stat status { };
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // X_OK on a directory means permission to search it, not to run it.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<TuneUpTask> executionOrderOnThisMac(const SystemToolProbe &toolIsExecutable)
{
    // Works on a copy, as the shared order is constant. Without the tool the result has 16 tasks
    // instead of 17, the others in unchanged order.
    std::vector<TuneUpTask> order(executionOrder.begin(), executionOrder.end());
    if (!toolIsExecutable("/usr/sbin/periodic"))
        std::erase(order, runSystemScripts);
    return order;
}

} // namespace quarnvel
