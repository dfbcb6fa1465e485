/*
 * Carries out three tasks through one method: setting aside a damaged recent-items list, setting
 * aside damaged settings files, and moving startup agents whose program is gone to the Trash. The
 * task id picks the folders, the name test, the content test and the action. Listing and judging
 * finish before anything is moved, so the list of eligible files gives both the check-only count
 * and the work of the last loop. A candidate that cannot be read is passed over, while a failed
 * move ends the task with the count reached so far.
 */
#include "apps/startup/AppsStartupFS.h"
#include "clean/engine/CleanFS.h"
#include "foundation/FileUrl.h"
#include "foundation/HomeAbbreviation.h"
#include "foundation/Utf8.h"
#include "optimize/engine/OptimizeRecentItemsList.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/ExternalVolumes.h"
#include "platform/HomePlaces.h"
#include "platform/PathText.h"
#include "platform/PropertyList.h"
#include "platform/SysError.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

// Each candidate is read whole into memory, so this bounds one read to 8 MiB, or 8,388,608 bytes.
constexpr std::int64_t contentLimit = 8 * 1024 * 1024;

// Only what the reader understands can be judged damaged: XML or binary property lists.
// Text property lists of the older kind, UTF-16 and any other format are left alone.
bool carriesPropertyListSignature(std::string_view content)
{
    // The binary signature counts only at the very first byte, so it is tested before a byte-order
    // mark and white space are skipped for the markup tests.
    if (content.starts_with("bplist00"))
        return true;
    content = markupStart(content);
    return content.starts_with("<?xml") || content.starts_with("<!DOCTYPE plist") || content.starts_with("<plist");
}

bool isDamaged(const std::string &content)
{
    return carriesPropertyListSignature(content) && !parsePropertyList(content);
}

struct Folder {
    std::string path;
    OptimizeUserFS::Recursion recursion;
};

// The folders a task lists, where this home keeps them; a place Linux has none of is left out.
std::vector<Folder> foldersOf(TuneUpTask id, const HomePlaces &places)
{
    const auto spelled = [&](std::string_view place, OptimizeUserFS::Recursion recursion) {
        std::vector<Folder> folders;
        if (auto found = places.place(place))
            folders.push_back({std::move(*found), recursion});
        return folders;
    };
    switch (id) {
    case TuneUpTask::repairRecentLists:
        // The list itself lies directly in the data folder.
        return {{places.data, OptimizeUserFS::Recursion::folderOnly}};
    case TuneUpTask::removeOrphanAgents:
        return spelled("Library/LaunchAgents", OptimizeUserFS::Recursion::folderOnly);
    default: {
        // The listing stays in one folder, so ByHost below Preferences has to be added as a folder
        // of its own.
        std::vector<Folder> folders = spelled("Library/Preferences", OptimizeUserFS::Recursion::folderOnly);
        for (Folder &byHost : spelled("Library/Preferences/ByHost", OptimizeUserFS::Recursion::folderOnly))
            folders.push_back(std::move(byHost));
        return folders;
    }
    }
}

bool settingsNameAllowed(const std::string &url, const std::string &home)
{
    const FileUrl file = FileUrl::file(url);
    const std::string name = file.lastComponent();
    const std::string lower = asciiLowercase(name);
    return file.pathExtension() == "plist" && !lower.starts_with("com.apple.")
        && !name.starts_with(".GlobalPreferences") && lower != "loginwindow.plist" && !CleanFS::isProtected(url, home);
}

} // namespace

// Returns an error only for what goes wrong before the first move; from then on every result is an
// outcome carrying a count.
OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::repairPropertyLists(
    TuneUpTask id, std::stop_token stop) const
{
    const OptimizeUserFS fs = QV_TRY(OptimizeUserFS::open(configuration.home, configuration.uid));
    const HomePlaces places = HomePlaces::forHome(configuration.home, configuration.xdg);
    const std::string recentItems = places.recentItemsList();
    std::vector<OptimizeUserFS::Entry> listed;
    for (const Folder &folder : foldersOf(id, places)) {
        // A folder the environment moved outside the home is not this account's to repair.
        if (!path::isBelow(folder.path, configuration.home))
            continue;
        // One failed listing ends the task, so a partial list is never judged.
        auto entries = QV_TRY(fs.entries(folder.path, folder.recursion, OptimizeUserFS::listingLimit, stop));
        listed.insert(listed.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }

    // The agent's program is missing, and it is on no unmounted volume.
    const auto orphanAgent = [&](const OptimizeUserFS::Entry &entry, const PlistValue &plist) {
        // A string in Program wins; otherwise the first entry of ProgramArguments stands in. With
        // neither, the agent cannot be judged and stays.
        const std::string *program = nullptr;
        if (const PlistValue *value = plist.member("Program"))
            program = value->get<std::string>();
        if (!program) {
            const PlistValue *arguments = plist.member("ProgramArguments");
            const auto *list = arguments ? arguments->get<PlistValue::Array>() : nullptr;
            if (list && !list->empty())
                program = list->front().get<std::string>();
        }
        if (!program)
            return false;
        const PlistValue *labelValue = plist.member("Label");
        const std::string *labelText = labelValue ? labelValue->get<std::string>() : nullptr;
        const FileUrl file = FileUrl::file(entry.url);
        std::string label = labelText ? *labelText : file.lastComponent();
        // Without a label the file name less its extension serves: for foo.plist, 9 - 5 - 1 leaves
        // the 3 characters of foo, the last 1 being the dot.
        if (!labelText && !file.pathExtension().empty())
            label.resize(label.size() - file.pathExtension().size() - 1);
        // A relative program gives no fixed path to look up, and a NUL byte would cut the path
        // short in a system call, so neither can be shown to be missing.
        if (!program->starts_with('/') || program->contains('\0') || label.starts_with("com.apple."))
            return false;
        // Judged as the Startup page judges it: by the agent's own names, not its folders.
        if (AppsStartupFS::protection(entry.url, label, *program))
            return false;
        // A program on an external volume looks missing while the volume is away, so the volume's
        // root must be known and exist before that absence means anything.
        if (const ExternalVolume volume = externalVolume(*program); volume.external) {
            if (!volume.root || pathVerdict(*volume.root) != OptimizeNativePathStatus::exists)
                return false; // its volume is not mounted
        }
        // Only a definite "missing" selects the agent; any other verdict keeps it.
        return pathVerdict(*program) == OptimizeNativePathStatus::missing;
    };

    std::vector<OptimizeUserFS::Entry> eligible;
    for (const OptimizeUserFS::Entry &entry : listed) {
        if (stop.stop_requested())
            return std::unexpected(OptimizeUserError::cancelled());
        if (!entry.metadata.isRegular())
            continue;
        // The recent-items task listed the whole data folder, yet only the entry at this exact
        // path passes.
        const bool named = id == TuneUpTask::repairRecentLists ? entry.url == recentItems
            : id == TuneUpTask::replaceDamagedSettings         ? settingsNameAllowed(entry.url, configuration.home)
                                                               : FileUrl::file(entry.url).pathExtension() == "plist";
        if (!named)
            continue;
        // The lambda confines the early return of QV_TRY: a file that fails its check or its read
        // ends here, and the loop can go on to the next one. Cancellation is the one error passed
        // up.
        auto content = [&]() -> OptimizeUserResult<std::string> {
            const OptimizeUserFS::CheckedFile file
                = QV_TRY(fs.checkedFile(entry, OptimizeUserFS::FileAccess::readOnly));
            return OptimizeUserFS::data(file.file.get(), contentLimit, stop);
        }();
        if (!content) {
            if (content.error().isCancellation())
                return std::unexpected(content.error());
            continue; // unreadable, linked, foreign-owned or oversized: never selected
        }
        // The two repair tasks look for damage, the agent task for a dictionary that parses: an
        // agent file that does not parse names no program and is left alone.
        if (id != TuneUpTask::removeOrphanAgents) {
            if (id == TuneUpTask::repairRecentLists ? isDamagedRecentItemsList(*content) : isDamaged(*content))
                eligible.push_back(entry);
            continue;
        }
        const auto plist = parsePropertyList(*content);
        if (plist && plist->get<PlistValue::Dictionary>() && orphanAgent(entry, *plist))
            eligible.push_back(entry);
    }

    const auto n = static_cast<std::int64_t>(eligible.size());
    // Answered before a Trash operation is chosen, so a check needs neither requireGlobal() nor an
    // injected sink.
    if (checkingOnly())
        return checkOnlyOutcome(id, n);
    OptimizeUserFS::TrashOperation trash;
    if (id == TuneUpTask::removeOrphanAgents && n > 0) {
        // An injected operation is used as it is. Without one, the real Trash needs
        // requireGlobal() to succeed and is refused to a fixture.
        if (environment.trashItem) {
            trash = environment.trashItem;
        } else {
            if (auto global = requireGlobal(); !global)
                return std::unexpected(global.error());
            if (environment.isFixture)
                return std::unexpected(OptimizeUserError::refused(
                    "Fixture LaunchAgent cleanup requires an injected contained Trash sink."));
            trash = OptimizeUserFS::recoverableTrashOperation(
                configuration.home, configuration.uid, configuration.xdg, "Optimize");
        }
    }
    if (n == 0)
        return nothingToFixOutcome(id);

    std::int64_t changed = 0;
    std::string moved;
    for (const OptimizeUserFS::Entry &entry : eligible) {
        auto done = [&]() -> OptimizeUserResult<std::string> {
            if (stop.stop_requested())
                return std::unexpected(OptimizeUserError::cancelled());
            if (id == TuneUpTask::removeOrphanAgents) {
                if (auto trashed = fs.trash(entry, trash, stop); !trashed)
                    return std::unexpected(trashed.error());
                return withValidUtf8(FileUrl::file(entry.url).lastComponent());
            }
            // A damaged file is kept aside under a name no later run selects; it is not in
            // Recover, so the note says where it is now.
            const std::string aside = QV_TRY(fs.setAside(entry, environment.now(), stop));
            return withEscapedBytes(abbreviatingHome(entry.url, configuration.home, HomeItself::shownInFull)) + " is now "
                + withEscapedBytes(aside);
        }();
        // An error here, a stop included, becomes a failed outcome so that the count survives: if
        // the second of three files fails, changed is 1 and the third is untouched.
        if (!done)
            return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed,
                done.error().message() + " Completed repairs are not rolled back.", changed};
        ++changed;
        // The semicolon keeps the longer "x is now y" clauses apart; the first item gets no
        // separator.
        const char *separator = id == TuneUpTask::removeOrphanAgents ? ", " : "; ";
        moved += (moved.empty() ? "" : separator) + *done;
    }
    // Each file by name, so the user can find it in the Trash or beside where it was.
    const std::string note = id == TuneUpTask::removeOrphanAgents
        ? "Moved stale startup files to the Trash (" + moved + "); no service was stopped."
        : "Kept each damaged file in its folder under a new name: " + moved + ".";
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, note, changed};
}

} // namespace quarnvel
