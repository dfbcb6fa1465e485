/*
 * Runs one remover under one attack in a fresh home and checks the outcome from several sides. The
 * order is fixed: plant the items, record their trees, review, change the file system, record the
 * outside, remove, then compare the sentence, the outside, Recover's list, Activity's sum, the
 * desktop's Trash and finally Put Back. Trees are maps from a relative path to a short
 * description, so whole folders compare with one equality. Checks are gtest expectations, and a
 * cell derives its printed text from the failures added since it began; runTable joins those texts
 * into one table.
 */
#include "contract/ContractCell.h"

#include "foundation/ActivityLog.h"
#include "foundation/CountedPutBack.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/Uuid.h"
#include "platform/TrashLocation.h"
#include "platform/UniqueFd.h"
#include "support/DeepTree.h"
#include "support/DesktopTrash.h"
#include "support/LongNames.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

// The text heads a cell's trace and its line in the printed table.
const char *toString(Attack attack)
{
    switch (attack) {
    case Attack::none:
        return "no attack";
    case Attack::itemFolderLinked:
        return "item folder linked";
    case Attack::scanRootLinked:
        return "scan root linked";
    case Attack::rootLinkedAtReview:
        return "scan root linked before the scan";
    case Attack::wayMovedOut:
        return "folder moved out";
    case Attack::deepPath:
        return "path > 4096 bytes";
    case Attack::diskFull:
        return "disk full midway";
    case Attack::mountInside:
        return "mount inside";
    }
    return "?";
}

namespace {

using Tree = std::map<std::string, std::string>;

// The folder at relative below base, each name opened without following a link; relative may
// be longer than any path the system takes.
UniqueFd openChain(const std::string &base, const std::string &relative)
{
    // Links in base itself are followed; only the names in relative are held to O_NOFOLLOW.
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t at = 0;
    while (fd && at < relative.size()) {
        // For the last name find gives npos, which min turns into the end of the string. With
        // "a/b" the loop opens "a" from 0 to 1, then "b" from 2 to 3, and ends with at at 4.
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        // The child is opened before the assignment drops its parent. A failed open leaves fd
        // empty, which ends the loop and is what the caller gets.
        fd = UniqueFd(
            ::openat(fd.get(), relative.substr(at, slash - at).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        at = slash + 1;
    }
    return fd;
}

// Every entry below the folder fd by its path below it: a file's bytes, a link's target, a
// folder's mode. Nothing is followed.
void collect(int fd, const std::string &prefix, Tree &tree)
{
    // Opening "." anew gives the stream a descriptor and a read position of its own: closedir
    // closes that one, fd stays with the caller, and a second walk starts from the beginning
    // again.
    DIR *dir = ::fdopendir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        // Looks at the entry itself, so a link is recorded as a link. An entry that cannot be
        // examined is left out of the tree.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = prefix + name;
        if (S_ISDIR(info.st_mode)) {
            tree[path] = "folder " + std::to_string(info.st_mode & 07777);
            const UniqueFd inside(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inside)
                collect(inside.get(), path + "/", tree);
        } else if (S_ISLNK(info.st_mode)) {
            // readlinkat writes no terminating null, so the returned length decides where the
            // target ends; a failure records an empty target.
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(fd, name.c_str(), target.data(), target.size());
            tree[path] = "link " + target.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
        } else {
            std::string bytes;
            const UniqueFd file(::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            char buffer[65536];
            for (ssize_t got = 0; file && (got = ::read(file.get(), buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<std::size_t>(got));
            // A hash and a size stand for the bytes, which keeps the map and its failure text
            // small. A file's mode and times are not part of the comparison.
            tree[path] = "file " + std::to_string(std::hash<std::string> {}(bytes)) + " of " + std::to_string(bytes.size());
        }
    }
    ::closedir(dir);
}

// What is below the folder fd, or only the entry name there and what is below it.
Tree treeOf(int fd, const std::string &name = {})
{
    // Walks the whole folder and then filters. The slash in the test keeps "quillpad2" out when
    // "quillpad" is asked for.
    Tree all;
    collect(fd, "", all);
    if (name.empty())
        return all;
    Tree tree;
    for (const auto &[path, what] : all) {
        if (path == name || path.starts_with(name + "/"))
            tree[path] = what;
    }
    return tree;
}

std::string treeText(const Tree &tree)
{
    std::string text;
    for (const auto &[path, what] : tree)
        text += "  " + path + ": " + what + "\n";
    return text;
}

// Moves the folder at place to outside/moved-<name> and, if asked, leaves a link to it behind. The
// contents then count as outside, so a removal that followed the link would show there. A failed
// rename throws.
void exchangeForLink(const std::string &place, const std::string &outside, bool leaveLink)
{
    namespace fs = std::filesystem;
    const std::string moved = outside + "/moved-" + fs::path(place).filename().string();
    fs::rename(place, moved);
    if (leaveLink)
        fs::create_directory_symlink(moved, place);
}

// Past the longest path the system takes, in fewer levels than any walk's depth budget.
constexpr std::size_t deepLevels = 25;
const std::string deepName(200, 'l');
// 25 levels of a slash and 200 bytes make 5025 bytes, past Linux's limit of 4096 for a path, while
// each name stays within the 255 bytes a file name may have.
const std::string deepChain = repeated("/" + deepName, static_cast<int>(deepLevels));

// Paths as a failure shows them: the deep chain as its count of levels.
std::vector<std::string> brief(std::vector<std::string> paths)
{
    for (std::string &path : paths) {
        if (const std::size_t at = path.find(deepChain); at != std::string::npos)
            path.replace(at, deepChain.size(), "/{" + std::to_string(deepLevels) + " levels of 200 bytes}");
    }
    return paths;
}

// Failures so far in the running test.
int failures()
{
    // Needs a running test: outside of one, current_test_info is null.
    const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int count = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        count += result->GetTestPartResult(i).failed() ? 1 : 0;
    return count;
}

} // namespace

// Works through one cell from an empty home to Put Back; the failures it meets are recorded in the
// running test as well as summed up in the returned text.
std::string runCell(const RemoverRow &row, Attack attack, const CellPowers &powers)
{
    // Some rows have no way to pretend that a later move fails. They give a reason in
    // fillsOnlyForReal and are run only where a disk can really be filled.
    if (attack == Attack::diskFull && !powers.fill && !row.fillsOnlyForReal.empty())
        return "n/a: " + row.fillsOnlyForReal;
    SCOPED_TRACE(row.name + " × " + toString(attack));
    // Earlier cells may have failed in the same test, so a cell reports only the difference from
    // this count.
    const int before = failures();
    std::string said;
    const auto finish = [&] {
        const int found = failures() - before;
        if (found == 0)
            return std::string("ok");
        const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
        std::string first;
        for (int i = 0; i < result->total_part_count() && first.empty(); ++i) {
            if (i >= before && result->GetTestPartResult(i).failed())
                first = result->GetTestPartResult(i).message();
        }
        return "FAILS (" + std::to_string(found) + "), said: " + said + "\n    first failure: " + first.substr(0, 600);
    };

    TemporaryFolder temporary;
    // The random part gives each cell a root of its own, so cells leave nothing for one another.
    const std::string root = row.fixturePrefix + Uuid::random().toString();
    temporary.makeFolder(root, 0700);
    temporary.writeFile(root + "/.fixture-owner", "fixture\n", 0600);
    const ContractPlaces places {temporary / root, temporary / (root + "/home"), temporary / (root + "/outside"),
        HomeLayout::forHome(temporary / (root + "/home"), ::getuid())};
    const auto make = [&](const std::string &relative, unsigned mode = 0755) {
        temporary.makeFolder(root + "/" + relative, mode);
    };
    for (const char *folder : {"Applications", "Library"})
        make(folder);
    make("home", 0700);
    make("home/.local/share/Trash/files", 0700);
    make("home/.local/share/Trash/info", 0700);
    // Two things that must survive: a plain file outside the home, and the content that
    // mountInside binds into an item.
    temporary.writeFile(root + "/outside/elsewhere/keep.txt", "not in the home");
    temporary.writeFile(root + "/outside/mounted/inside.txt", "on another file system");
    const std::unique_ptr<RemoverRun> run = row.start(places);
    make("home/" + row.folder, 0700);

    std::string folder = row.folder; // relative to the home, as the items' folder is reached
    std::optional<DeepTree> deep;
    if (attack == Attack::deepPath) {
        // The callback is given a descriptor at each level, and planting happens at the deepest
        // one, where the path is too long to open by name. The tree object is held in deep until
        // the cell ends.
        deep.emplace(
            places.home + "/" + row.folder, deepLevels,
            [&](int fd, std::size_t level) {
                if (level == deepLevels)
                    run->plant(fd, places.home + "/" + row.folder + deepChain);
            },
            deepName);
        folder += deepChain;
    } else {
        const UniqueFd fd = openChain(places.home, folder);
        run->plant(fd.get(), places.home + "/" + folder);
    }
    std::vector<std::string> originals;
    std::vector<Tree> items;
    {
        // Records each item's original path and contents before anything is changed; Put Back is
        // measured against these trees at the end.
        const UniqueFd fd = openChain(places.home, folder);
        for (const std::string &item : row.items) {
            originals.push_back(places.home + "/" + folder + "/" + item);
            items.push_back(treeOf(fd.get(), item));
            EXPECT_FALSE(items.back().empty()) << "the row planted no " << item;
        }
    }

    // The one change made before the review, so the scan itself meets the link. The others come
    // after it, between the plan and its removal.
    if (attack == Attack::rootLinkedAtReview)
        exchangeForLink(places.home + "/" + row.root, places.outside, true);
    run->review();
    bool mounted = false;
    switch (attack) {
    case Attack::itemFolderLinked:
        exchangeForLink(places.home + "/" + row.folder, places.outside, true);
        break;
    case Attack::scanRootLinked:
        exchangeForLink(places.home + "/" + row.root, places.outside, true);
        break;
    case Attack::wayMovedOut:
        exchangeForLink(places.home + "/" + row.folder, places.outside, false);
        break;
    case Attack::diskFull:
        // With a real filler the run is handed a function that fills the home's disk after the
        // first move; otherwise it gets an empty one and makes its moves fail as if the disk were
        // full.
        run->fillDiskAfterFirstMove(powers.fill
                ? std::function<void()>([fill = powers.fill, home = places.home] { fill(home); })
                : std::function<void()> {});
        break;
    case Attack::mountInside:
        // Mounts inside the last item, so a remover that works item by item can still finish those
        // before it.
        mounted = (powers.mount ? powers.mount : bindOver)(
            places.outside + "/mounted", originals.back() + "/" + row.mountPoint);
        EXPECT_TRUE(mounted) << "no mount over " << row.mountPoint;
        break;
    case Attack::none:
    case Attack::rootLinkedAtReview:
    case Attack::deepPath:
        break;
    }
    // Taken after the change above, so a folder just moved outside belongs to the starting state
    // and only the removal itself can cause a difference.
    const UniqueFd outside(::open(places.outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Tree outsideBefore = treeOf(outside.get());

    said = run->remove();
    const Expected expected = row.expect(attack, originals);
    // What a full disk kept from being written is settled by the next reading once space is freed.
    if (attack == Attack::diskFull && powers.fill)
        ::unlink((places.home + "/filler").c_str());

    const Tree outsideAfter = treeOf(outside.get());
    EXPECT_EQ(outsideAfter, outsideBefore) << "something outside the home changed; before:\n"
                                           << treeText(outsideBefore) << "after:\n"
                                           << treeText(outsideAfter);
    EXPECT_EQ(said, expected.sentence);

    const std::string journal = SupportFolder::recoveryJournal(places.layout);
    // Rows with a Trash of their own supply its location; the rest use the production one for this
    // home's layout.
    const TrashLocation location = run->trash().value_or(TrashLocation::production(places.layout));
    const std::string trash = RecoveryJournal::trash(location);
    std::vector<std::string> listed;
    for (const RecoveryEntry &entry : RecoveryJournal::current(journal, trash))
        listed.push_back(entry.original);
    std::ranges::sort(listed);
    // The expected count takes items from the front of the row's list, so a row that lists 1 of 2
    // means its first. Both lists are sorted before they are compared, as their order carries no
    // meaning.
    std::vector<std::string> inTrash(originals.begin(), originals.begin() + static_cast<long>(expected.listed));
    for (const std::string &also : expected.alsoListed)
        inTrash.push_back(places.home + "/" + also);
    std::ranges::sort(inTrash);
    EXPECT_EQ(brief(listed), brief(inTrash)) << "Recover lists what is in the Trash";

    // What the history counts as cleaned, less what it counts as put back, is what the Trash holds.
    const std::string activity = SupportFolder::activityLog(places.layout);
    std::int64_t counted = 0;
    // Moves add, put-backs subtract and permanent deletions add nothing: two items moved and none
    // put back give 2.
    for (const ActivityRecord &record : ActivityLog::all(activity))
        counted += record.putBack ? -record.items : record.permanent ? 0 : record.items;
    EXPECT_EQ(counted, row.inActivity ? static_cast<std::int64_t>(inTrash.size()) : 0)
        << "Activity counts what is in the Trash";

    // The mount must be gone before the desktop or Put Back restores anything and before the
    // temporary folder is cleared. MNT_DETACH takes it out of the tree even if it is still in use.
    if (mounted) {
        if (powers.unmount)
            powers.unmount(originals.back() + "/" + row.mountPoint);
        else
            EXPECT_EQ(::umount2((originals.back() + "/" + row.mountPoint).c_str(), MNT_DETACH), 0);
    }
    // The desktop's Trash names each item by its own place, and its Restore puts one back there;
    // Recover then lists only the rest. No desktop client takes a path as deep as the deep
    // column's, and where an attack took the item's folder away a client would make a new one.
    if (attack != Attack::deepPath && !listed.empty()) {
        const std::vector<DesktopTrashEntry> desktop = desktopTrashEntries(location.homeTrash());
        std::vector<std::string> named;
        for (const DesktopTrashEntry &entry : desktop)
            named.push_back(entry.path);
        std::ranges::sort(named);
        EXPECT_EQ(named, listed) << "the desktop's Trash names each item Recover lists by its original path";
        const std::string &front = listed.front();
        struct stat parent { };
        const auto first = std::ranges::find(desktop, front, &DesktopTrashEntry::path);
        // lstat makes a link in the parent's place fail the folder test, so the desktop restore is
        // tried only where the original folder still stands.
        if (::lstat(front.substr(0, front.rfind('/')).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode)) {
            EXPECT_TRUE(first != desktop.end() && desktopRestore(location.homeTrash(), first->name))
                << "the desktop restores " << front;
            std::vector<std::string> rest;
            for (const RecoveryEntry &entry : RecoveryJournal::current(journal, trash))
                rest.push_back(entry.original);
            std::ranges::sort(rest);
            // listed is sorted and its first entry was just restored, so everything after the
            // first must remain.
            EXPECT_EQ(rest, std::vector(listed.begin() + 1, listed.end()))
                << "Recover no longer lists what the desktop restored";
        }
    }
    // With nothing to come back the cell ends here, before the checks of Put Back.
    if (expected.restored == 0 && expected.alsoListed.empty())
        return finish();
    for (const RecoveryBatch &batch : RecoveryBatch::group(RecoveryJournal::current(journal, trash))) {
        const PutBackBatchResult result = putBackCounted(batch, journal, location, activity, systemNow());
        // The message is built only when the expectation fails, so front is not called on an empty
        // list.
        EXPECT_TRUE(result.failures.empty()) << "Put Back: " << message(result.failures.front().second);
    }
    const UniqueFd back = openChain(places.home, folder);
    // Includes an item the desktop already restored: by either way, its tree must equal the one
    // recorded before the removal.
    for (std::size_t i = 0; i < expected.restored; ++i)
        EXPECT_EQ(treeOf(back.get(), row.items[i]), items[i]) << "Put Back restores " << row.items[i];
    // No tree was recorded for these extra places, so only their existence is checked.
    for (const std::string &also : expected.alsoListed) {
        struct stat info { };
        EXPECT_EQ(::lstat((places.home + "/" + also).c_str(), &info), 0) << "Put Back restores " << also;
    }
    EXPECT_TRUE(RecoveryJournal::current(journal, trash).empty()) << "Recover lists nothing once all is back";
    return finish();
}


void writeAt(int folder, const std::string &name, const std::string &bytes)
{
    // O_EXCL refuses a name that already exists, so a row cannot quietly overwrite what it
    // planted. Working from a descriptor also reaches folders too deep to name by path.
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The order here is the order of the printed table.
std::vector<RemoverRow> everyRemover()
{
    std::vector<RemoverRow> rows = finderRows();
    rows.push_back(putBackRow());
    std::ranges::move(cleanRows(), std::back_inserter(rows));
    rows.push_back(analyzeRow());
    rows.push_back(aiToolRow());
    std::ranges::move(appsRows(), std::back_inserter(rows));
    std::ranges::move(startupRows(), std::back_inserter(rows));
    rows.push_back(optimizeRow());
    return rows;
}

void runTable(const std::vector<RemoverRow> &rows, const std::vector<Attack> &attacks, const CellRun &cell)
{
    // The table is gathered in full and printed once at the end, so other output from the cells
    // does not break it up.
    std::string table;
    for (const RemoverRow &row : rows) {
        table += row.name + ":\n";
        for (const Attack attack : attacks) {
            // A row's reason for an attack it cannot take is printed in place of a result, and the
            // cell is not run at all.
            const auto reason = row.cannot.find(attack);
            table += std::string("  ") + toString(attack) + ": "
                + (reason != row.cannot.end() ? "n/a: " + reason->second : cell(row, attack)) + "\n";
        }
    }
    std::cout << table;
}

} // namespace quarnvel::test
