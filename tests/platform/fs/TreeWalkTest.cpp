/*
 * Checks the walk by the calls it makes to its visitors. Recorders, one per worker, write each
 * call as a short line into one shared log, and most expectations compare that log with
 * hand-written lists. A walk on the calling thread must match line for line, with or without
 * reading ahead; a pool must make the same calls, with what happens in a folder nested between its
 * enter and leave. Some tests change the tree from inside a visitor's call, cancel the walk or
 * lower the open file limit, and then look for events that must or must not appear.
 */
#include "platform/fs/TreeWalk.h"

#include "platform/UniqueFd.h"
#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// string_view compares chars as unsigned bytes, which gives the order the expected lists are
// written in: deep, passed, q in a, and link-to-a, out, y, z in b.
bool byteOrder(std::string_view a, std::string_view b)
{
    return a < b;
}

// The switch has no default, so a compiler can warn when a kind is added without a word here. The
// words go into the recorded events, where the expected lists spell them.
const char *kindName(WalkFailureKind kind)
{
    switch (kind) {
    case WalkFailureKind::open:
        return "open";
    case WalkFailureKind::changed:
        return "changed";
    case WalkFailureKind::listing:
        return "listing";
    case WalkFailureKind::children:
        return "children";
    case WalkFailureKind::depth:
        return "depth";
    case WalkFailureKind::entries:
        return "entries";
    case WalkFailureKind::cut:
        return "cut";
    }
    return "?";
}

// The calls of every worker's visitor, in the one order they were made.
struct EventLog {
    // Guards events while workers append. The tests read events without it, after the run has
    // returned.
    std::mutex mutex;
    std::vector<std::string> events;
};

// Every call the walk makes, as "visit /a/" (a folder ends in "/"), "enter /a", "leave /a" and
// "failed open /a", the path below the root last; the steps it answers come from the rows.
class Recorder : public TreeVisitor {
public:
    // The root is copied, while the log is held by reference and must outlive the recorder: the
    // recorders of one walk share it and the test reads it afterwards.
    Recorder(std::string root, EventLog &log)
        : m_root(std::move(root))
        , m_log(log)
    {
    }

    std::map<std::string, WalkStep> visitSteps; // by path, else descend
    // A folder named here is answered with skip from entered; its names then go unvisited and no
    // leave follows.
    std::set<std::string> skippedOnEntry;
    // Called in visit, before the step is answered.
    std::function<void(const WalkEntry &)> onVisit;
    // Called in failed, after the event was recorded. In a pool several recorders may call theirs
    // at once, so whatever the callbacks share needs a lock of its own.
    std::function<void(const WalkFailure &)> onFailure;
    // Called in leave, once the folder's descriptor was checked.
    std::function<void(const WalkFolder &)> onLeave;
    std::map<std::string, std::int64_t> namesBounds; // by folder path
    // namesVisited is recorded as "names /a" and answered from here, else descend.
    bool tellsNamesVisited = false;
    std::map<std::string, WalkStep> namesVisitedSteps;
    // leave is asked with the parent open, and checked to be.
    bool checksParent = false;

    // A name turned away here leaves no event, and neither does anything below it.
    bool admits(const WalkFolder &, const std::string &name) override { return name != "passed"; }
    WalkStep visit(const WalkEntry &entry) override
    {
        const std::string path = relative(entry.path());
        // Recorded before onVisit runs, so a callback that swaps folders or asks for a stop acts
        // once its own visit is in the log. Another mount is spelled out so that crossing one
        // unexpectedly matches no expected line. An entry without a status gets no trailing slash.
        record((entry.otherMount ? "visit on another mount " : "visit ") + path
            + (entry.stat && entry.stat->isDirectory() ? "/" : ""));
        if (onVisit)
            onVisit(entry);
        const auto step = visitSteps.find(path);
        return step == visitSteps.end() ? WalkStep::descend : step->second;
    }
    WalkStep entered(const WalkFolder &folder, int fd) override
    {
        expectOpen(folder, fd);
        const std::string path = relative(folder.path());
        record("enter " + path);
        return skippedOnEntry.contains(path) ? WalkStep::skip : WalkStep::descend;
    }
    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        // Checked before the event is recorded, so a leave handed some other folder's descriptor
        // fails the test even where the order of events is right.
        expectOpen(folder, fd);
        record("leave " + relative(folder.path()));
        if (onLeave)
            onLeave(folder);
        return WalkStep::skip;
    }
    // Ends in leave itself, so the event is the same in either form and the expected lists need
    // not tell them apart.
    WalkStep leaveIn(const WalkFolder &folder, int fd, int parentFd) override
    {
        if (checksParent && folder.parent) {
            struct stat parent { };
            EXPECT_EQ(::fstat(parentFd, &parent), 0) << folder.path();
            // An open descriptor is not enough: its inode must be the one the walk keeps for the
            // parent.
            EXPECT_EQ(parent.st_ino, folder.parent->stat.inode) << folder.path();
        } else if (checksParent) {
            EXPECT_EQ(parentFd, -1) << "the root was given by its path";
        }
        return leave(folder, fd);
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        // A cut carries its bound into the event, as in "failed cut 3 /b". The path stays last
        // because expectNested reads it from behind the final space.
        const std::string bound = failure.kind == WalkFailureKind::cut ? " " + std::to_string(failure.bound) : "";
        record(std::string("failed ") + kindName(failure.kind) + bound + " " + relative(failure.path()));
        if (onFailure)
            onFailure(failure);
        return WalkStep::skip;
    }

    std::optional<std::int64_t> namesBound(const WalkFolder &folder) override
    {
        const auto bound = namesBounds.find(relative(folder.path()));
        // A folder without a row gets no value, and so no bound of its own from the visitor.
        return bound == namesBounds.end() ? std::nullopt : std::optional(bound->second);
    }
    WalkStep namesVisited(const WalkFolder &folder, int fd) override
    {
        expectOpen(folder, fd);
        const std::string path = relative(folder.path());
        // The event is optional so that the lists of tests about other calls stay free of it; the
        // descriptor is checked and the step answered either way.
        if (tellsNamesVisited)
            record("names " + path);
        const auto step = namesVisitedSteps.find(path);
        return step == namesVisitedSteps.end() ? WalkStep::descend : step->second;
    }

private:
    // A failed ASSERT leaves this helper alone and not its caller, which still records its event.
    // It also keeps the inode of an unfilled struct from being compared.
    static void expectOpen(const WalkFolder &folder, int fd)
    {
        struct stat own { };
        ASSERT_EQ(::fstat(fd, &own), 0);
        EXPECT_EQ(own.st_ino, folder.stat.inode) << folder.path();
    }
    // The root itself becomes an empty string, which is why its events read "enter " and "leave "
    // with nothing behind the space. A path outside the root is kept whole.
    std::string relative(const std::string &path) const
    {
        return path.starts_with(m_root) ? path.substr(m_root.size()) : path;
    }
    // The event is spelled before the lock is taken, so workers wait for no more than the append.
    // The order of the log is the order in which they got the lock.
    void record(std::string event)
    {
        std::lock_guard lock(m_log.mutex);
        m_log.events.push_back(std::move(event));
    }

    std::string m_root;
    EventLog &m_log;
};

// A root of two folders: a holds a subfolder, a name the visitor passes over and a file; b
// holds two files, a link to a folder and a link out of the tree.
void makeTree(const test::TemporaryFolder &tree)
{
    tree.writeFile("a/deep/file", "x");
    // passed is a folder with a file in it, so turning the name away must also keep the walk out
    // of what lies below.
    tree.writeFile("a/passed/never", "x");
    tree.writeFile("a/q", "x");
    tree.writeFile("b/z", "z");
    tree.writeFile("b/y", "y");
    // The target is resolved from the link's own folder b, so ../a is the sibling a.
    tree.makeSymlink("../a", "b/link-to-a");
    tree.makeSymlink("/", "b/out");
}

// Each folder entered before its names and left after its whole subtree, in any order of
// workers: the events of one folder nest inside its enter and leave.
void expectNested(const std::vector<std::string> &events)
{
    std::map<std::string, std::size_t> entered;
    std::map<std::string, std::size_t> left;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string &event = events[i];
        if (event.starts_with("enter "))
            entered[event.substr(6)] = i;
        if (event.starts_with("leave "))
            left[event.substr(6)] = i;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string &event = events[i];
        // "visit /a/deep/" gives /a/deep and "failed cut 3 /b" gives /b. This needs paths without
        // spaces, which the trees here have.
        std::string path = event.substr(event.rfind(' ') + 1);
        if (path.ends_with('/'))
            path.pop_back();
        // Each folder the event lies in, from the nearest up to the root.
        for (std::string folder = path; !folder.empty();) {
            // /a/deep/file becomes /a/deep, then /a, then the empty path of the root, which is
            // still checked before the loop ends. The path itself is not among them, so a folder's
            // enter and leave are held against its ancestors and not against each other.
            folder.resize(folder.rfind('/'));
            // A folder that was refused or skipped on entry lacks at least one of the two events,
            // so there is no pair to nest in.
            if (!entered.contains(folder) || !left.contains(folder))
                continue;
            EXPECT_LT(entered.at(folder), i) << event << " before entering " << folder;
            EXPECT_GT(left.at(folder), i) << event << " after leaving " << folder;
        }
    }
}

// Works on a copy, because expectEvents still needs the log in its recorded order for the nesting
// check.
std::vector<std::string> sorted(std::vector<std::string> events)
{
    std::ranges::sort(events);
    return events;
}

struct Mode {
    // At least 1, since walkedWith hands the first recorder to the run directly.
    unsigned workers;
    unsigned readAhead;
};

struct Walked {
    WalkEnd end;
    std::vector<std::string> events;
};

// What a walk of the tree is asked besides its mode; a root name walks that entry of the tree
// as the root visited first.
struct WalkSetUp {
    // The default does nothing but can be called; an empty std::function would throw when
    // walkedWith calls it.
    std::function<void(Recorder &)> recorder = [](Recorder &) {};
    WalkLimits limits = {};
    std::stop_token stop = {};
    std::string rootName = {};
    // No value lets the walk list the root; an empty vector is a list too, one of no names.
    std::optional<std::vector<std::string>> rootNames = {};
    bool subfoldersLastFirst = false;
    WalkNameOrder order = byteOrder;
};

// One walk of the tree in the byte order, a recorder per worker.
Walked walkedWith(const test::TemporaryFolder &tree, Mode mode, const WalkSetUp &setUp)
{
    EventLog log;
    std::vector<std::unique_ptr<Recorder>> visitors;
    // The recorders get the same rows before the run starts, because in a pool any worker may meet
    // any path.
    for (unsigned i = 0; i < mode.workers; ++i)
        setUp.recorder(*visitors.emplace_back(std::make_unique<Recorder>(tree.path(), log)));
    TreeWalkOptions options;
    options.limits = setUp.limits;
    options.order = setUp.order;
    options.workers = mode.workers;
    options.readAhead = mode.readAhead;
    // at throws for a number past the recorders, so workers must be numbered from 0 to workers -
    // 1. The function refers to the local vector and must not be used after this call.
    options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return *visitors.at(worker); };
    options.rootNames = setUp.rootNames;
    options.subfoldersLastFirst = setUp.subfoldersLastFirst;
    WalkEnd end;
    if (setUp.rootName.empty()) {
        end = TreeWalk::run(tree.path(), *visitors[0], options, setUp.stop);
    } else {
        // The folder that holds the root stays open until the run is over and is closed at the end
        // of the block. The full path is passed beside the name, so the events are still spelled
        // from the top of the tree.
        const UniqueFd parent(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        end = TreeWalk::run(parent.get(), setUp.rootName, tree / setUp.rootName, *visitors[0], options, setUp.stop);
    }
    // The log as a whole cannot be returned, as its mutex cannot be moved. The run is over by now,
    // so the events are taken without the lock.
    return {end, std::move(log.events)};
}

// Sequentially the calls themselves; in the pool, which runs folders in any order, the same
// calls with each folder's own nested in it.
void expectEvents(Mode mode, const Walked &walked, const std::vector<std::string> &events, const std::string &label)
{
    if (mode.workers == 1) {
        EXPECT_EQ(walked.events, events) << label;
    } else {
        // Sorting drops the order but keeps duplicates, so a call lost or made twice still shows.
        // The nesting check then covers the part of the order that a pool has to keep.
        EXPECT_EQ(sorted(walked.events), sorted(events)) << label;
        expectNested(walked.events);
    }
}

// The calling thread alone, the calling thread with two threads reading ahead, and a pool of four.
const Mode everyMode[] = {{1, 0}, {1, 2}, {4, 0}};

bool holds(const std::vector<std::string> &events, const std::string &event)
{
    return std::ranges::find(events, event) != events.end();
}

TEST(TreeWalk, StepsLimitsAndEventsInOrderAndInThePool)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    using Steps = std::map<std::string, WalkStep>;
    struct Case {
        const char *name;
        Steps steps;
        std::set<std::string> skippedOnEntry;
        WalkLimits limits;
        WalkEnd end;
        std::vector<std::string> events;
    };
    // The whole of b: its two links are visited as entries and not entered.
    const std::vector<std::string> b {
        "visit /b/", "enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y", "visit /b/z", "leave /b"};
    // Takes the first list by value, so lists used in several rows stay as they are.
    const auto with = [](std::vector<std::string> first, const std::vector<std::string> &then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // The first three limits are entries, depth and children. With depth 1, a is entered and
    // a/deep, at depth 2, is refused. With children 3, a's three names fit and b's four do not.
    // With 3 entries, a, a/deep and a/deep/file spend them and a/q is refused; passed sorts before
    // q but was turned away and costs nothing. The fourth limit holds a folder's names against the
    // entries left, which are too few for a or b.
    const Case cases[] = {
        {"everything", {}, {}, {}, WalkEnd::finished,
            with({"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                     "leave /a/deep", "visit /a/q", "leave /a"},
                with(b, {"leave "}))},
        {"a folder skipped", {{"/a", WalkStep::skip}}, {}, {}, WalkEnd::finished,
            with({"enter ", "visit /a/"}, with(b, {"leave "}))},
        {"skipped once entered", {}, {"/a"}, {}, WalkEnd::finished,
            with({"enter ", "visit /a/", "enter /a"}, with(b, {"leave "}))},
        {"stopped", {{"/a/deep/file", WalkStep::stop}}, {}, {}, WalkEnd::stopped,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file"}},
        {"depth", {}, {}, {{}, 1, {}}, WalkEnd::finished,
            with(
                {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "failed depth /a/deep", "visit /a/q", "leave /a"},
                with(b, {"leave "}))},
        {"children", {}, {}, {{}, {}, 3}, WalkEnd::finished,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                "leave /a/deep", "visit /a/q", "leave /a", "visit /b/", "enter /b", "failed children /b", "leave "}},
        {"entries", {}, {}, {3, {}, {}}, WalkEnd::stopped,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                "leave /a/deep", "failed entries /a/q"}},
        {"children within entries", {}, {}, {3, {}, {}, true}, WalkEnd::finished,
            {"enter ", "visit /a/", "enter /a", "failed children /a", "visit /b/", "enter /b", "failed children /b",
                "leave "}},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            WalkSetUp setUp;
            setUp.recorder = [&](Recorder &recorder) {
                recorder.visitSteps = c.steps;
                recorder.skippedOnEntry = c.skippedOnEntry;
            };
            setUp.limits = c.limits;
            const Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.workers) + " workers, "
                + std::to_string(mode.readAhead) + " reading ahead";
            // The end is compared in each mode, even where the events of a pool are not.
            EXPECT_EQ(walked.end, c.end) << label;
            // Where a pool ends early, which folders were done by then is its own.
            if (mode.workers == 1 || c.end == WalkEnd::finished)
                expectEvents(mode, walked, c.events, label);
        }
    }
}

// On the calling thread: a budget that marks every folder on the path with names left and
// leaves each as usual, a link followed where the visitor asks, and each folder left with its
// parent open.
TEST(TreeWalk, ABudgetMarksThePathALinkIsFollowedWhereAskedAndAFolderIsLeftWithItsParentOpen)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    using Steps = std::map<std::string, WalkStep>;
    struct Case {
        const char *name;
        Steps steps;
        WalkLimits limits;
        std::vector<std::string> events;
    };
    // With the mark set the walk goes on to finished, where the same budget alone stops it at a/q.
    // a still has q left and the root still has b, so both are reported and then left; a/deep has
    // no name left and is not reported.
    WalkLimits marking;
    marking.entries = 3;
    marking.entriesMarkPath = true;
    const std::vector<std::string> b {"visit /b/", "enter /b"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string> &then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // In the second row a is skipped, so the folder behind the link is met for the first time and
    // its entries are spelled through the link. In the third it was walked already, so the link is
    // visited and nothing is entered, without a failure.
    const Case cases[] = {
        {"the budget marks the path", {}, marking,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                "leave /a/deep", "failed entries /a", "leave /a", "failed entries ", "leave "}},
        {"a link followed", {{"/a", WalkStep::skip}, {"/b/link-to-a", WalkStep::followLink}}, {},
            with({"enter ", "visit /a/"},
                with(b, {"visit /b/link-to-a", "enter /b/link-to-a", "visit /b/link-to-a/deep/",
                            "enter /b/link-to-a/deep", "visit /b/link-to-a/deep/file", "leave /b/link-to-a/deep",
                            "visit /b/link-to-a/q", "leave /b/link-to-a", "visit /b/out", "visit /b/y", "visit /b/z",
                            "leave /b", "leave "}))},
        {"a link to a folder walked before", {{"/b/link-to-a", WalkStep::followLink}}, {},
            with({"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                     "leave /a/deep", "visit /a/q", "leave /a"},
                with(b, {"visit /b/link-to-a", "visit /b/out", "visit /b/y", "visit /b/z", "leave /b", "leave "}))},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            if (mode.workers > 1)
                continue;
            WalkSetUp setUp;
            setUp.recorder = [&](Recorder &recorder) {
                recorder.visitSteps = c.steps;
                // Makes each leave check the parent's descriptor too, which the lists of events
                // cannot show.
                recorder.checksParent = true;
            };
            setUp.limits = c.limits;
            const Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.readAhead) + " reading ahead";
            EXPECT_EQ(walked.end, WalkEnd::finished) << label;
            expectEvents(mode, walked, c.events, label);
        }
    }
}

// The visits of names in folder, which a listing cut short picks in the file system's order,
// as "visit folder/*"; those names must come in walk order.
std::vector<std::string> maskedNamesOf(const std::vector<std::string> &events, const std::string &folder)
{
    const std::string visit = "visit " + folder + "/";
    std::vector<std::string> masked;
    std::string last;
    for (const std::string &event : events) {
        // Three kinds pass unmasked: events that are no visit in this folder, the folder's own
        // "visit /b/", which is as long as the prefix, and visits with a further slash, which are
        // of a subfolder or something deeper.
        if (!event.starts_with(visit) || event.size() == visit.size()
            || event.find('/', visit.size()) != std::string::npos) {
            masked.push_back(event);
            continue;
        }
        const std::string name = event.substr(visit.size());
        // last starts out empty, below any name, and the strict comparison also catches a name
        // visited twice.
        EXPECT_LT(last, name) << event;
        last = name;
        // One mark per name, so the number of visits is still compared even though the names are
        // not.
        masked.push_back(visit + "*");
    }
    return masked;
}

TEST(TreeWalk, SubfoldersLastFirstAndListingsCutShortInOrderAndInThePool)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    struct Case {
        const char *name;
        bool subfoldersLastFirst;
        WalkLimits limits;
        bool boundByEntries; // the pool lists folders in its own order, so its entries left differ
        std::vector<std::string> events;
    };
    // There is no "visit /a/" here: a is visited among the root's names, before b is entered. In
    // the same way deep is visited beside q and entered after it.
    const std::vector<std::string> aNamesFirst {"enter /a", "visit /a/deep/", "visit /a/q", "enter /a/deep",
        "visit /a/deep/file", "leave /a/deep", "leave /a"};
    const std::vector<std::string> aInOrder {"visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep",
        "visit /a/deep/file", "leave /a/deep", "visit /a/q", "leave /a"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string> &then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // Subfolders last first means a folder's names are visited in order and its subfolders then
    // entered from the last to the first, so b comes before a. With the fifth limit, cutShort, b's
    // four names are cut to the bound of 3 instead of being refused. With 6 entries, a, a/deep,
    // a/deep/file, a/q and b spend five, which leaves b a bound of 1.
    const Case cases[] = {
        {"subfolders last first", true, {}, false,
            with({"enter ", "visit /a/", "visit /b/", "enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y",
                     "visit /b/z", "leave /b"},
                with(aNamesFirst, {"leave "}))},
        {"cut to the children bound", false, {{}, {}, 3, false, true}, false,
            with(with({"enter "}, aInOrder),
                {"visit /b/", "enter /b", "failed cut 3 /b", "visit /b/*", "visit /b/*", "visit /b/*", "leave /b",
                    "leave "})},
        {"cut to the entries left", false, {6, {}, {}, true, true}, true,
            with(with({"enter "}, aInOrder), {"visit /b/", "enter /b", "failed cut 1 /b", "visit /b/*", "leave /b", "leave "})},
        {"both", true, {{}, {}, 3, false, true}, false,
            with({"enter ", "visit /a/", "visit /b/", "enter /b", "failed cut 3 /b", "visit /b/*", "visit /b/*",
                     "visit /b/*", "leave /b"},
                with(aNamesFirst, {"leave "}))},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            if (c.boundByEntries && mode.workers > 1)
                continue;
            WalkSetUp setUp;
            setUp.limits = c.limits;
            setUp.subfoldersLastFirst = c.subfoldersLastFirst;
            Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.workers) + " workers, "
                + std::to_string(mode.readAhead) + " reading ahead";
            EXPECT_EQ(walked.end, WalkEnd::finished) << label;
            // Which of b's names survive a cut depends on the file system, so they are masked;
            // rows without a cut compare them exactly.
            if (c.limits.cutShort)
                walked.events = maskedNamesOf(walked.events, "/b");
            expectEvents(mode, walked, c.events, label);
        }
    }
}

// An order given as a sort of a whole listing puts names where the same order as a "less than"
// does, in every mode and for listings read ahead.
TEST(TreeWalk, AListingSortedWholeIsInTheOrderOfTheSameLessThan)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    const auto descending = [](std::string_view a, std::string_view b) { return b < a; };
    // order comes in holding indexes into names and is rearranged in place, while names stays as
    // it is. For the names a and b, the indexes 0, 1 become 1, 0.
    const auto sortedDescending = [](std::span<const std::string_view> names, std::span<std::uint32_t> order) {
        std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return names[b] < names[a]; });
    };
    for (const Mode mode : everyMode) {
        const std::string label
            = std::to_string(mode.workers) + " workers, " + std::to_string(mode.readAhead) + " reading ahead";
        WalkSetUp setUp;
        setUp.order = descending;
        const Walked byLess = walkedWith(tree, mode, setUp);
        // Nothing but the order changes between the two walks, so a difference in their events
        // comes from how the order was given.
        setUp.order = WalkNameOrder::sorting(sortedDescending);
        const Walked bySort = walkedWith(tree, mode, setUp);
        EXPECT_EQ(bySort.end, WalkEnd::finished) << label;
        expectEvents(mode, bySort, byLess.events, label);
        if (mode.workers == 1) {
            // Two walks that both ignored the order would agree as well, so b coming before a is
            // checked on its own. The size is asserted first, since indexing a shorter log would
            // read past its end.
            ASSERT_GE(bySort.events.size(), 3u) << label;
            EXPECT_EQ(bySort.events[1], "visit /b/") << label;
            EXPECT_EQ(bySort.events[2], "enter /b") << label;
        }
    }
}

TEST(TreeWalk, TheVisitorBoundsAFolderAndHearsWhenItsNamesWereVisited)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    struct Case {
        const char *name;
        std::map<std::string, std::int64_t> bounds;
        std::map<std::string, WalkStep> namesSteps;
        bool cutShort;
        WalkEnd end;
        std::vector<std::string> events;
    };
    // b has no subfolder to enter, yet it is told that its names were visited before it is left.
    const std::vector<std::string> bWhole {"enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y",
        "visit /b/z", "names /b", "leave /b"};
    const std::vector<std::string> aWhole {"enter /a", "visit /a/deep/", "visit /a/q", "names /a", "enter /a/deep",
        "visit /a/deep/file", "names /a/deep", "leave /a/deep", "leave /a"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string> &then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // The root's names come first, and "names " is recorded before either subfolder is entered.
    const std::vector<std::string> top {"enter ", "visit /a/", "visit /b/", "names "};
    // A skip for a keeps a/deep from being entered, but a is still left. A stop at the root ends
    // the walk there, without a leave. The bound of 2 cuts b's four names, while 3 is as many as a
    // holds and leaves it whole. Without cutShort, b's bound of 3 becomes a refusal, after which
    // neither namesVisited nor leave is called for it.
    const Case cases[] = {
        {"told between the names and the subfolders", {}, {}, false, WalkEnd::finished,
            with(with(with(top, bWhole), aWhole), {"leave "})},
        {"skip enters none of the subfolders", {}, {{"/a", WalkStep::skip}}, false, WalkEnd::finished,
            with(with(top, bWhole), {"enter /a", "visit /a/deep/", "visit /a/q", "names /a", "leave /a", "leave "})},
        {"stop ends the walk", {}, {{"", WalkStep::stop}}, false, WalkEnd::stopped, top},
        {"its own bound cuts a folder short", {{"/b", 2}, {"/a", 3}}, {}, true, WalkEnd::finished,
            with(with(top, {"enter /b", "failed cut 2 /b", "visit /b/*", "visit /b/*", "names /b", "leave /b"}),
                with(aWhole, {"leave "}))},
        {"or refuses it", {{"/b", 3}}, {}, false, WalkEnd::finished,
            with(with(top, {"enter /b", "failed children /b"}), with(aWhole, {"leave "}))},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            if (mode.workers > 1)
                continue; // on the calling thread only
            WalkSetUp setUp;
            setUp.subfoldersLastFirst = true;
            // The bounds come from the visitor; this limit decides whether a folder beyond its
            // bound is cut or refused.
            setUp.limits.cutShort = c.cutShort;
            setUp.recorder = [&](Recorder &recorder) {
                recorder.namesBounds = c.bounds;
                recorder.tellsNamesVisited = true;
                recorder.namesVisitedSteps = c.namesSteps;
            };
            Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.readAhead) + " reading ahead";
            EXPECT_EQ(walked.end, c.end) << label;
            if (c.cutShort)
                walked.events = maskedNamesOf(walked.events, "/b");
            expectEvents(mode, walked, c.events, label);
        }
    }
}

// Reading ahead, the walk asks for each subfolder but the one it enters first, and a folder
// refused is listed only when the walk enters it: a name made in it meanwhile is visited.
TEST(TreeWalk, ReadingAheadAsksForEachSubfolderAndLeavesThoseRefusedToTheWalk)
{
    struct Case {
        const char *name;
        bool subfoldersLastFirst;
        std::vector<std::string> asked; // as "folder/name", the root's folder ""
    };
    // The root has the subfolders a and b. In order, a is entered first and b is asked about; last
    // first, it is the other way round.
    const Case cases[] = {
        {"in order", false, {"/b"}},
        {"subfolders last first", true, {"/a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder tree;
        tree.writeFile("a/q", "x");
        tree.writeFile("b/y", "y");
        EventLog log;
        Recorder recorder(tree.path(), log);
        // Made while the walk is in the folder it enters first.
        const std::string first = c.subfoldersLastFirst ? "/b/y" : "/a/q";
        const std::string late = c.subfoldersLastFirst ? "a/late" : "b/late";
        // At this visit the other folder has yet to be entered. A listing of it made earlier could
        // miss the late name, while one made on entry must have it.
        recorder.onVisit = [&](const WalkEntry &entry) {
            if (entry.path() == tree.path() + first)
                tree.writeFile(late, "l");
        };
        std::vector<std::string> asked;
        TreeWalkOptions options;
        options.order = byteOrder;
        options.readAhead = 2;
        options.subfoldersLastFirst = c.subfoldersLastFirst;
        // asked has no lock and relies on this being called from one thread at a time. Returning
        // false refuses the folder, which leaves its listing to the walk.
        options.readsAhead = [&](const WalkFolder &folder, std::string_view name) {
            asked.push_back(folder.path().substr(tree.path().size()) + "/" + std::string(name));
            return false;
        };
        EXPECT_EQ(TreeWalk::run(tree.path(), recorder, options, {}), WalkEnd::finished);
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(holds(log.events, "visit /" + late)) << testing::PrintToString(log.events);
    }
}

TEST(TreeWalk, TheRootIsVisitedAsAnEntryFirst)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    struct Case {
        const char *name;
        WalkStep step;
        WalkEnd end;
        std::vector<std::string> events;
    };
    // The walk starts at the named entry, so the top folder of the tree has no events. A plain
    // file or a link is visited and the walk finishes. A missing name is visited too, before the
    // walk ends in rootFailed.
    const Case cases[] = {
        {"a", WalkStep::descend, WalkEnd::finished,
            {"visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file", "leave /a/deep",
                "visit /a/q", "leave /a"}},
        {"a", WalkStep::skip, WalkEnd::finished, {"visit /a/"}},
        {"a", WalkStep::stop, WalkEnd::stopped, {"visit /a/"}},
        {"b/y", WalkStep::descend, WalkEnd::finished, {"visit /b/y"}},
        {"b/link-to-a", WalkStep::descend, WalkEnd::finished, {"visit /b/link-to-a"}}, // never followed
        {"missing", WalkStep::descend, WalkEnd::rootFailed, {"visit /missing"}},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            WalkSetUp setUp;
            // The row's step answers the root's own visit; paths without a row descend.
            setUp.recorder = [&](Recorder &recorder) { recorder.visitSteps["/" + std::string(c.name)] = c.step; };
            setUp.rootName = c.name;
            const Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.workers) + " workers";
            EXPECT_EQ(walked.end, c.end) << label;
            expectEvents(mode, walked, c.events, label);
        }
    }
    EventLog log;
    Recorder counter(tree.path(), log);
    // A root given by path alone is not visited as an entry, so the plain file that finished above
    // is a failure here.
    EXPECT_EQ(TreeWalk::run(tree / "b/y", counter, {}, {}), WalkEnd::rootFailed);
    EXPECT_EQ(TreeWalk::run(tree / "missing", counter, {}, {}), WalkEnd::rootFailed);
}

TEST(TreeWalk, TheRootsNamesGivenAreWalkedInTheirOrderInPlaceOfItsListing)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    struct Case {
        const char *name;
        std::vector<std::string> rootNames;
        std::vector<std::string> events;
    };
    // Eight events, indexed one by one in the rows so that they can stand between others.
    const std::vector<std::string> a {"visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
        "leave /a/deep", "visit /a/q", "leave /a"};
    // The names given overrule the byte order, so b comes before a. A name that is not on disk is
    // still visited, but one with a slash, a dot name or an empty one gets no event. An empty list
    // enters and leaves the root without a visit, although a and b are there.
    const Case cases[] = {
        {"last first", {"b", "a"},
            {"enter ", "visit /b/", "enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y", "visit /b/z",
                "leave /b", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], "leave "}},
        {"a name not there, and names that are not plain", {"missing", "a/deep", "..", ".", "", "a"},
            {"enter ", "visit /missing", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], "leave "}},
        {"none", {}, {"enter ", "leave "}},
    };
    for (const Case &c : cases) {
        for (const Mode mode : everyMode) {
            WalkSetUp setUp;
            setUp.rootNames = c.rootNames;
            const Walked walked = walkedWith(tree, mode, setUp);
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.workers) + " workers, "
                + std::to_string(mode.readAhead) + " reading ahead";
            EXPECT_EQ(walked.end, WalkEnd::finished) << label;
            expectEvents(mode, walked, c.events, label);
        }
    }
}

TEST(TreeWalk, AFolderSwappedBeforeItIsOpenedIsNotEntered)
{
    for (const Mode mode : {Mode {1, 0}, Mode {4, 0}}) {
        test::TemporaryFolder tree;
        tree.writeFile("swap/inside", "x");
        tree.writeFile("other/elsewhere", "x");
        // Listed and looked up as one folder, another stands there when the walk opens it.
        WalkSetUp setUp;
        setUp.recorder = [&](Recorder &recorder) {
            recorder.onVisit = [&](const WalkEntry &entry) {
                if (entry.name != "swap")
                    return;
                // The renames run inside visit, after swap was looked up and before it is opened.
                // Both folders can be opened, so a successful open does not reveal the exchange;
                // the walk has to notice that it holds another folder than the one it looked up.
                ASSERT_EQ(::renameat(entry.folderFd, "swap", entry.folderFd, "swapped-out"), 0);
                ASSERT_EQ(::renameat(entry.folderFd, "other", entry.folderFd, "swap"), 0);
            };
        };
        const Walked walked = walkedWith(tree, mode, setUp);
        EXPECT_EQ(walked.end, WalkEnd::finished);
        // The failure is reported at the path the walk knew, and the contents of neither folder
        // may appear below it.
        EXPECT_TRUE(holds(walked.events, "failed changed /swap")) << mode.workers;
        EXPECT_FALSE(holds(walked.events, "enter /swap")) << mode.workers;
        EXPECT_FALSE(holds(walked.events, "visit /swap/elsewhere")) << mode.workers;
        EXPECT_FALSE(holds(walked.events, "visit /swap/inside")) << mode.workers;
    }
}

TEST(TreeWalk, AFolderThatCannotBeOpenedIsReportedAndPassed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root out";
    test::TemporaryFolder tree;
    makeTree(tree);
    // The status of deep can still be read through a, so it is visited first and fails when it is
    // opened.
    ASSERT_EQ(::chmod((tree / "a/deep").c_str(), 0), 0);
    for (const Mode mode : everyMode) {
        std::vector<int> errors;
        // The recorders of four workers append to one vector, hence the lock.
        std::mutex mutex;
        WalkSetUp setUp;
        setUp.recorder = [&](Recorder &recorder) {
            recorder.onFailure = [&](const WalkFailure &failure) {
                std::lock_guard lock(mutex);
                errors.push_back(failure.error);
            };
        };
        const Walked walked = walkedWith(tree, mode, setUp);
        EXPECT_EQ(walked.end, WalkEnd::finished) << mode.workers;
        expectEvents(mode, walked,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "failed open /a/deep", "visit /a/q", "leave /a",
                "visit /b/", "enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y", "visit /b/z", "leave /b",
                "leave "},
            std::to_string(mode.workers) + " workers");
        // One folder fails, so one error is expected in each mode; a second report of the same
        // folder would show here.
        EXPECT_EQ(errors, std::vector<int> {EACCES}) << mode.workers;
    }
    // Restored so that an ordinary user can empty the tree again.
    ASSERT_EQ(::chmod((tree / "a/deep").c_str(), 0755), 0);
}

TEST(TreeWalk, CancellationEndsTheWalkBeforeTheNextEntry)
{
    test::TemporaryFolder tree;
    makeTree(tree);
    for (const Mode mode : everyMode) {
        std::stop_source source;
        WalkSetUp setUp;
        setUp.recorder = [&](Recorder &recorder) {
            recorder.onVisit = [&](const WalkEntry &entry) {
                // The stop is asked for inside the visit, which still answers descend, so the walk
                // has to look at the token again before it enters deep.
                if (entry.name == "deep")
                    source.request_stop();
            };
        };
        setUp.stop = source.get_token();
        const Walked walked = walkedWith(tree, mode, setUp);
        EXPECT_EQ(walked.end, WalkEnd::cancelled) << mode.workers;
        // In a pool other workers may be busy in b at this moment, so these two absences are
        // checked there and the exact list is kept for a single worker.
        EXPECT_FALSE(holds(walked.events, "visit /a/deep/file")) << mode.workers;
        EXPECT_FALSE(holds(walked.events, "leave ")) << mode.workers;
        if (mode.workers == 1) {
            EXPECT_EQ(walked.events, (std::vector<std::string> {"enter ", "visit /a/", "enter /a", "visit /a/deep/"}));
        }

        std::stop_source before;
        // A token stopped beforehand must keep even the root from being entered, so the log stays
        // empty.
        before.request_stop();
        const Walked none = walkedWith(tree, mode, {.stop = before.get_token()});
        EXPECT_EQ(none.end, WalkEnd::cancelled);
        EXPECT_TRUE(none.events.empty());
    }
}

// A tree of fan-out and depth: every folder holds `fan` folders and two files, `levels` deep.
void makeFanOut(const std::string &folder, int fan, int levels)
{
    // mkdir fails for a folder that exists, so the path must be new. A failed ASSERT ends this
    // call alone, and the calls above it go on.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const char *file : {"/f", "/g"})
        ::close(::open((folder + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // At level 0 the recursion ends after the two files were made, so the lowest folders hold
    // files too. Fan 4 and 5 levels give 1 + 4 + 16 + 64 + 256 + 1024 = 1365 folders.
    for (int i = 0; levels > 0 && i < fan; ++i)
        makeFanOut(folder + "/d" + std::to_string(i), fan, levels - 1);
}

// Each folder's entries below it, summed into its parent as it is left: a leave that came
// before one of its subfolders' would lose that subfolder's sum.
class SubtreeCounter : public TreeVisitor {
public:
    // Stays -1 in the counter of a worker that does not leave the root.
    std::atomic<std::int64_t> rootTotal = -1;
    std::atomic<std::int64_t> visits = 0;

    WalkStep entered(const WalkFolder &folder, int) override
    {
        // The sum hangs on the folder because in a pool its visits, its subfolders and its leave
        // may fall to different workers, and it is atomic for the same reason. It must exist
        // before the first visit in the folder.
        folder.data = std::make_shared<std::atomic<std::int64_t>>(0);
        return WalkStep::descend;
    }
    WalkStep visit(const WalkEntry &entry) override
    {
        ++visits;
        // Counts on the entry having a folder, which holds here because the walk starts from a
        // path and does not visit its root.
        ++sumOf(*entry.folder);
        return WalkStep::descend;
    }
    WalkStep leave(const WalkFolder &folder, int) override
    {
        // The subfolders have added their sums by now. A lowest folder passes up 2; its parent has
        // 2 files, 4 folders and 4 times 2 below them, and passes up 14.
        if (folder.parent)
            sumOf(*folder.parent) += sumOf(folder).load();
        else
            rootTotal = sumOf(folder).load();
        return WalkStep::skip;
    }

private:
    static std::atomic<std::int64_t> &sumOf(const WalkFolder &folder)
    {
        // The cast makes a temporary shared pointer, but folder.data still owns the number, so the
        // reference stays valid while the folder keeps its data.
        return *std::static_pointer_cast<std::atomic<std::int64_t>>(folder.data);
    }
};

TEST(TreeWalk, ThePoolMakesTheSequentialWalksCallsAndLeavesEachFolderAfterItsSubtree)
{
    test::TemporaryFolder tree;
    makeFanOut(tree / "t", 4, 5); // 1,365 folders, 2,730 files below the root
    constexpr std::size_t entries = 1365 + 2730;
    const auto walkedIn = [&](Mode mode) { return walkedWith(tree, mode, {}); };
    const Walked inOrder = walkedIn({1, 0});
    ASSERT_EQ(inOrder.end, WalkEnd::finished);
    // 4,095 visits and 2,732 enters and leaves make 6,827 events.
    ASSERT_EQ(inOrder.events.size(), entries + 2 * (1 + 1365)); // and the root entered and left
    for (const Mode mode : {Mode {1, 3}, Mode {2, 0}, Mode {8, 0}}) {
        const Walked walked = walkedIn(mode);
        EXPECT_EQ(walked.end, WalkEnd::finished) << mode.workers;
        expectEvents(mode, walked, inOrder.events, std::to_string(mode.workers) + " workers");

        // Built at its full size in one step, since counters that hold atomics cannot be moved by
        // a growing vector.
        std::vector<SubtreeCounter> counters(mode.workers);
        TreeWalkOptions options;
        options.workers = mode.workers;
        options.readAhead = mode.readAhead;
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return counters.at(worker); };
        EXPECT_EQ(TreeWalk::run(tree.path(), counters[0], options, {}), WalkEnd::finished);
        std::int64_t visits = 0;
        for (const SubtreeCounter &counter : counters)
            visits += counter.visits;
        EXPECT_EQ(visits, entries);
        // One counter holds the root's total and the others keep -1, so the greatest value is that
        // total.
        std::int64_t total = -1;
        for (const SubtreeCounter &counter : counters)
            total = std::max<std::int64_t>(total, counter.rootTotal);
        EXPECT_EQ(total, entries) << mode.workers;
    }
}

// Levels above the deepest the in-order walk keeps open are made unreadable once it stands at
// the bottom of a chain: each one it looks for again on the way back up is a changed folder.
TEST(TreeWalk, GoingBackUpInOrderOnlyFoldersWithNamesLeftOrToLeaveAreReachedAgain)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root out";
    constexpr std::size_t levels = 80;
    constexpr std::size_t firstLocked = 10;
    constexpr std::size_t lastLocked = 40;
    struct Case {
        bool leaves;
        std::size_t changed;
    };
    // When folders are left, levels 10 to 40 have to be opened again, which makes 31 changed
    // folders. Otherwise they have no names left and no leave to come, so none of them is looked
    // for.
    const Case cases[] = {{true, lastLocked - firstLocked + 1}, {false, 0}};
    for (const Case &c : cases) {
        for (const Mode mode : {Mode {1, 0}, Mode {1, 2}}) {
            const std::string label = std::string(c.leaves ? "leaving, " : "not leaving, ")
                + std::to_string(mode.readAhead) + " reading ahead";
            test::TemporaryFolder tree;
            tree.writeFile("z", "z"); // the root's name after the chain
            const test::DeepTree deep(tree.path(), levels);
            std::vector<std::string> locked; // deepest first
            // Each path is the previous one with "/d" added and is put in front, so the list runs
            // from level 40 down to level 1.
            for (std::size_t level = 1; level <= lastLocked; ++level)
                locked.insert(locked.begin(), (locked.empty() ? tree.path() : locked.front()) + "/d");
            // Drops the tail, levels 9 to 1, and keeps the 31 paths from level 40 down to level
            // 10.
            locked.resize(lastLocked - firstLocked + 1);
            EventLog log;
            Recorder recorder(tree.path(), log);
            recorder.onVisit = [&](const WalkEntry &entry) {
                // True for an entry of the folder at depth 79, which is the last folder of the
                // chain. Locking goes deepest first, since chmod by path needs search permission
                // in the folders above.
                if (entry.folder && entry.folder->depth + 1 == levels) {
                    for (const std::string &folder : locked)
                        ASSERT_EQ(::chmod(folder.c_str(), 0), 0) << folder;
                }
            };
            TreeWalkOptions options;
            options.readAhead = mode.readAhead;
            options.leaves = c.leaves;
            const WalkEnd end = TreeWalk::run(tree.path(), recorder, options, {});
            // Unlocked from the top down for the same reason: a path can be followed once the
            // folders above it are open again.
            for (auto folder = locked.rbegin(); folder != locked.rend(); ++folder)
                ASSERT_EQ(::chmod(folder->c_str(), 0700), 0) << *folder;
            EXPECT_EQ(end, WalkEnd::finished) << label;
            const auto changed = std::ranges::count_if(
                log.events, [](const std::string &event) { return event.starts_with("failed changed "); });
            EXPECT_EQ(changed, static_cast<std::ptrdiff_t>(c.changed)) << label;
            // The root's last name is visited even after 31 folders could not be reached again, so
            // a changed folder does not end the walk.
            EXPECT_TRUE(holds(log.events, "visit /z")) << label;
        }
    }
}

// Down a chain deeper than the descriptor budget, the pool finds a folder it let go of again
// for its leave: through ".." of the subfolder just left only while that still leads to the
// folder, else by its names from an ancestor it holds, checked where they arrive.
TEST(TreeWalk, ThePoolLeavesAFolderItLetGoOfOnlyWithThatFoldersDescriptor)
{
    constexpr std::size_t levels = 60;
    constexpr std::size_t depth = 50; // far past the budget the lowered limit leaves
    struct Case {
        const char *name;
        bool replaced; // another folder put where the folder was
    };
    const Case cases[] = {{"its subfolder moved out as it was left", false}, {"and the folder replaced", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder tree;
        const test::DeepTree deep(tree.path(), levels);
        std::string relative;
        // Fifty times "/d" names the folder at depth 50, whose leave is the one under test.
        for (std::size_t level = 0; level < depth; ++level)
            relative += "/d";
        const std::string folder = tree.path() + relative;
        EventLog log;
        std::vector<std::unique_ptr<Recorder>> visitors;
        for (int i = 0; i < 2; ++i) {
            auto &recorder = *visitors.emplace_back(std::make_unique<Recorder>(tree.path(), log));
            recorder.onLeave = [&](const WalkFolder &left) {
                // The chain has one folder at this depth, the subfolder of the one under test, so
                // the renames happen once whichever worker leaves it.
                if (left.depth != depth + 1)
                    return;
                // Once moved, the subfolder's ".." leads to the top of the tree and no longer to
                // the folder.
                ASSERT_EQ(::rename((folder + "/d").c_str(), (tree / "moved").c_str()), 0);
                if (c.replaced) {
                    // The old folder lives on under another name, so the new one in its place must
                    // have a different inode.
                    ASSERT_EQ(::rename(folder.c_str(), (tree / "away").c_str()), 0);
                    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                }
            };
        }
        TreeWalkOptions options;
        options.workers = 2;
        options.leaves = true;
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return *visitors.at(worker); };
        WalkEnd end;
        {
            // Lowered after the tree was built and for the length of this block, so the
            // expectations run outside it.
            const test::LoweredOpenFileLimit limit(40);
            end = TreeWalk::run(tree.path(), *visitors[0], options, {});
        }
        EXPECT_EQ(end, WalkEnd::finished);
        EXPECT_TRUE(holds(log.events, "leave " + relative + "/d"));
        // In the first case the names still lead to the folder and it is left. In the second they
        // lead to the newcomer, so the folder is reported as changed and not left.
        EXPECT_EQ(holds(log.events, "leave " + relative), !c.replaced);
        EXPECT_EQ(holds(log.events, "failed changed " + relative), c.replaced);
        // Losing one folder must not cost those above it their leave; /d is the first level.
        EXPECT_TRUE(holds(log.events, "leave /d"));
    }
}

// The most descriptors open at every sample'th visit of a walk of the deep tree.
class DescriptorSampler : public TreeVisitor {
public:
    std::atomic<std::size_t> folders = 0;
    std::atomic<std::size_t> files = 0;
    std::atomic<std::size_t> mostOpen = 0;
    std::atomic<std::size_t> failures = 0;

    WalkStep visit(const WalkEntry &entry) override
    {
        // Reads the status without a check, which relies on the tree standing still while it is
        // walked.
        ++(entry.stat->isDirectory() ? folders : files);
        // The counts are the sampler's own, so in a pool each worker samples at every 97th of its
        // own visits.
        if ((folders + files) % 97 == 0) {
            const std::size_t open = test::DeepTree::openDescriptors();
            // Raises the maximum without a lock: a failed exchange loads the current value into
            // most, and the loop ends once open is no longer greater.
            for (std::size_t most = mostOpen; open > most && !mostOpen.compare_exchange_weak(most, open);) { }
        }
        return WalkStep::descend;
    }
    WalkStep failed(const WalkFailure &) override
    {
        ++failures;
        return WalkStep::skip;
    }
};

TEST(TreeWalk, ADeepChainTakesABoundedNumberOfDescriptorsInEveryMode)
{
    test::TemporaryFolder tree;
    constexpr std::size_t levels = 3'000;
    const test::DeepTree deep(
        tree.path(), levels, [](int fd, std::size_t) { test::DeepTree::folderWithFile(fd, "s", "f", "x"); });
    const std::size_t before = test::DeepTree::openDescriptors();
    // A mode that held one descriptor per level could not get down 3,000 levels under this limit.
    const test::LoweredOpenFileLimit limit(160);
    for (const Mode mode : everyMode) {
        std::vector<DescriptorSampler> samplers(mode.workers);
        TreeWalkOptions options;
        options.workers = mode.workers;
        options.readAhead = mode.readAhead;
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return samplers.at(worker); };
        EXPECT_EQ(TreeWalk::run(tree.path(), samplers[0], options, {}), WalkEnd::finished) << mode.workers;
        std::size_t folders = 0;
        std::size_t files = 0;
        std::size_t mostOpen = 0;
        for (const DescriptorSampler &sampler : samplers) {
            folders += sampler.folders;
            files += sampler.files;
            // Visits are divided among the workers and add up, while a peak is a reading, so the
            // highest one stands.
            mostOpen = std::max<std::size_t>(mostOpen, sampler.mostOpen);
            EXPECT_EQ(sampler.failures, 0u) << mode.workers;
        }
        // Each level has its d and, beside it, an s with one file: 6,000 folders and 3,000 files.
        EXPECT_EQ(folders, 2 * levels) << mode.workers;
        EXPECT_EQ(files, levels) << mode.workers;
        EXPECT_LT(mostOpen, before + 128) << mode.workers;
    }
}

// Hands admits the type each name was listed with and turns plain files away by it, so they are
// never looked up nor visited; notes each folder's place among its parent's names. One per worker
// of the pool, into what they share.
class ListedTypes : public TreeVisitor {
public:
    // The mutex guards all three containers, since the visitors of a pool write to them at once.
    // The keys are bare names, so the tree must not use a name twice.
    struct Seen {
        std::mutex mutex;
        std::map<std::string, unsigned char> listed; // by name
        std::set<std::string> visited;
        std::map<std::string, std::uint32_t> places; // by folder name
    };
    explicit ListedTypes(Seen &seen)
        : m_seen(seen)
    {
    }

    WalkStep entered(const WalkFolder &folder, int) override
    {
        std::lock_guard lock(m_seen.mutex);
        // The place counts names that were turned away as well: sub has place 2, behind file and
        // link, although file is not visited.
        m_seen.places[folder.parent ? folder.name : "(root)"] = folder.index;
        return WalkStep::descend;
    }
    bool admitsListed(const WalkFolder &, const std::string &name, unsigned char type) override
    {
        std::lock_guard lock(m_seen.mutex);
        m_seen.listed[name] = type;
        // A regular file is turned away by its listed type; a link is listed with a type of its
        // own and gets through.
        return type != DT_REG;
    }
    WalkStep visit(const WalkEntry &entry) override
    {
        std::lock_guard lock(m_seen.mutex);
        m_seen.visited.insert(entry.name);
        return WalkStep::descend;
    }

private:
    Seen &m_seen;
};

TEST(TreeWalk, AdmitsIsToldTheTypeEachNameWasListedWithAndEachFolderItsPlace)
{
    test::TemporaryFolder tree;
    tree.writeFile("folder/file", "x");
    tree.makeSymlink("file", "folder/link");
    tree.makeFolder("folder/sub");
    tree.makeFolder("a-folder");
    tree.writeFile("top", "x");
    tree.makeFolder("z-folder");
    struct Case {
        unsigned readAhead;
        unsigned workers;
    };
    for (const Case c : {Case {0, 1}, Case {2, 1}, Case {0, 3}}) {
        ListedTypes::Seen seen;
        // The copies refer to the same seen, so one set of results is gathered whatever the number
        // of workers.
        std::vector<ListedTypes> visitors(c.workers, ListedTypes(seen));
        TreeWalkOptions options;
        options.order = byteOrder;
        options.readAhead = c.readAhead;
        options.workers = c.workers;
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return visitors.at(worker); };
        EXPECT_EQ(TreeWalk::run(tree.path(), visitors[0], options, {}), WalkEnd::finished);
        // file and top are expected here too, since admitsListed is asked about a name before it
        // turns it away.
        EXPECT_EQ(seen.listed,
            (std::map<std::string, unsigned char> {{"a-folder", DT_DIR}, {"folder", DT_DIR}, {"file", DT_REG},
                {"link", DT_LNK}, {"sub", DT_DIR}, {"top", DT_REG}, {"z-folder", DT_DIR}}))
            << c.readAhead << " / " << c.workers;
        EXPECT_EQ(seen.visited, (std::set<std::string> {"a-folder", "folder", "link", "sub", "z-folder"}))
            << c.readAhead << " / " << c.workers;
        // In byte order: a-folder, folder, top, z-folder; in folder: file, link, sub.
        EXPECT_EQ(seen.places,
            (std::map<std::string, std::uint32_t> {{"(root)", 0}, {"a-folder", 0}, {"folder", 1}, {"sub", 2},
                {"z-folder", 3}}))
            << c.readAhead << " / " << c.workers;
    }
}

} // namespace
} // namespace quarnvel
