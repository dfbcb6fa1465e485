#include "platform/fs/TreeWalk.h"

#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

bool byteOrder(std::string_view a, std::string_view b)
{
    return a < b;
}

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
    }
    return "?";
}

// The calls of every worker's visitor, in the one order they were made.
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;
};

// Every call the walk makes, as "visit /a/" (a folder ends in "/"), "enter /a", "leave /a" and
// "failed open /a", the path below the root last; the steps it answers come from the rows.
class Recorder : public TreeVisitor {
public:
    Recorder(std::string root, EventLog &log)
        : m_root(std::move(root))
        , m_log(log)
    {
    }

    std::map<std::string, WalkStep> visitSteps; // by path, else descend
    std::set<std::string> skippedOnEntry;
    // Called in visit, before the step is answered.
    std::function<void(const WalkEntry &)> onVisit;

    bool admits(const WalkFolder &, const std::string &name) override { return name != "passed"; }
    WalkStep visit(const WalkEntry &entry) override
    {
        const std::string path = relative(entry.path());
        record((entry.otherMount ? "visit on another mount " : "visit ") + path
            + (entry.stat && entry.stat->isDirectory() ? "/" : ""));
        if (onVisit)
            onVisit(entry);
        const auto step = visitSteps.find(path);
        return step == visitSteps.end() ? WalkStep::descend : step->second;
    }
    WalkStep entered(const WalkFolder &folder, int fd) override
    {
        EXPECT_GE(fd, 0);
        const std::string path = relative(folder.path());
        record("enter " + path);
        return skippedOnEntry.contains(path) ? WalkStep::skip : WalkStep::descend;
    }
    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        EXPECT_GE(fd, 0);
        record("leave " + relative(folder.path()));
        return WalkStep::skip;
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        record(std::string("failed ") + kindName(failure.kind) + " " + relative(failure.path()));
        return WalkStep::skip;
    }

private:
    std::string relative(const std::string &path) const
    {
        return path.starts_with(m_root) ? path.substr(m_root.size()) : path;
    }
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
    tree.writeFile("a/passed/never", "x");
    tree.writeFile("a/q", "x");
    tree.writeFile("b/z", "z");
    tree.writeFile("b/y", "y");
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
        std::string path = event.substr(event.rfind(' ') + 1);
        if (path.ends_with('/'))
            path.pop_back();
        for (const auto &[folder, at] : entered) {
            if (!path.starts_with(folder + "/") || !left.contains(folder))
                continue;
            EXPECT_LT(at, i) << event << " before entering " << folder;
            EXPECT_GT(left.at(folder), i) << event << " after leaving " << folder;
        }
    }
}

std::vector<std::string> sorted(std::vector<std::string> events)
{
    std::ranges::sort(events);
    return events;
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
    const std::vector<std::string> b {"visit /b/", "enter /b", "visit /b/link-to-a", "visit /b/out", "visit /b/y",
        "visit /b/z", "leave /b"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string> &then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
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
            with({"enter ", "visit /a/", "enter /a", "visit /a/deep/", "failed depth /a/deep", "visit /a/q",
                     "leave /a"},
                with(b, {"leave "}))},
        {"children", {}, {}, {{}, {}, 3}, WalkEnd::finished,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                "leave /a/deep", "visit /a/q", "leave /a", "visit /b/", "enter /b", "failed children /b", "leave "}},
        {"entries", {}, {}, {3, {}, {}}, WalkEnd::stopped,
            {"enter ", "visit /a/", "enter /a", "visit /a/deep/", "enter /a/deep", "visit /a/deep/file",
                "leave /a/deep", "failed entries /a/q"}},
    };
    struct Mode {
        unsigned workers;
        unsigned readAhead;
    };
    for (const Case &c : cases) {
        for (const Mode mode : {Mode {1, 0}, Mode {1, 2}, Mode {4, 0}}) {
            EventLog log;
            std::vector<std::unique_ptr<Recorder>> visitors;
            for (unsigned i = 0; i < mode.workers; ++i) {
                auto &visitor = *visitors.emplace_back(std::make_unique<Recorder>(tree.path(), log));
                visitor.visitSteps = c.steps;
                visitor.skippedOnEntry = c.skippedOnEntry;
            }
            TreeWalkOptions options;
            options.limits = c.limits;
            options.order = byteOrder;
            options.workers = mode.workers;
            options.readAhead = mode.readAhead;
            options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return *visitors.at(worker); };
            const WalkEnd end = TreeWalk::run(tree.path(), *visitors[0], options, {});
            const std::string label = std::string(c.name) + ", " + std::to_string(mode.workers) + " workers, "
                + std::to_string(mode.readAhead) + " reading ahead";
            EXPECT_EQ(end, c.end) << label;
            if (mode.workers == 1) {
                EXPECT_EQ(log.events, c.events) << label;
            } else if (c.end == WalkEnd::finished) {
                // Any order across folders: the same calls, each folder's own nested in it.
                EXPECT_EQ(sorted(log.events), sorted(c.events)) << label;
                expectNested(log.events);
            }
        }
    }
}

} // namespace
} // namespace quarnvel
