/*
 * Walks a tree holding a tmpfs and a bind mount with one and four workers, with and without
 * crossing mounts, and compares what the visitors recorded. Each worker has its own visitor, but
 * those of one run write to a single Seen, guarded by its mutex. Mounts are noted when visited and
 * folders when entered, which separates a mount that was merely seen from one that was walked.
 */
#include "platform/fs/TreeWalk.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>

namespace quarnvel {
namespace {

// The names seen on another mount and the folders entered, whichever worker met them.
struct Seen {
    std::mutex mutex;
    std::set<std::string> otherMount;
    std::set<std::string> entered;
};

class MountRecorder : public TreeVisitor {
public:
    explicit MountRecorder(Seen &seen)
        : m_seen(seen)
    {
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        std::lock_guard lock(m_seen.mutex);
        if (entry.otherMount)
            m_seen.otherMount.insert(entry.name);
        // Descending is asked for even at a mount, so crossMounts alone decides whether it is
        // entered.
        return WalkStep::descend;
    }
    WalkStep entered(const WalkFolder &folder, int) override
    {
        std::lock_guard lock(m_seen.mutex);
        m_seen.entered.insert(folder.name);
        return WalkStep::descend;
    }

private:
    // Held by reference, so the Seen must outlive the recorder.
    Seen &m_seen;
};

TEST(TreeWalkMounts, AnEntryOnAnotherDeviceOrBindMountIsSeenAndEnteredOnlyWhenCrossingMounts)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder tree;
    tree.makeFolder("tmpfs");
    tree.makeFolder("bound");
    tree.makeFolder("source/inner");
    tree.makeFolder("plain/inner");
    ASSERT_EQ(::mount("none", (tree / "tmpfs").c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(::mkdir((tree / "tmpfs/inner").c_str(), 0755), 0);
    // A bind mount keeps the device and changes only the mount id.
    ASSERT_EQ(::mount((tree / "source").c_str(), (tree / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);
    // The root is reported by its full path and the others by bare name, so the inner folders
    // collapse into one entry and crossing adds just bound and tmpfs.
    const std::set<std::string> plain {tree.path(), "inner", "plain", "source"};
    std::set<std::string> crossed = plain;
    crossed.insert({"bound", "tmpfs"});
    for (const auto &[workers, crossMounts] :
        {std::pair {1u, false}, std::pair {4u, false}, std::pair {1u, true}, std::pair {4u, true}}) {
        // A fresh Seen for each run keeps names from an earlier combination out of the comparison.
        Seen seen;
        std::vector<std::unique_ptr<MountRecorder>> visitors;
        for (unsigned i = 0; i < workers; ++i)
            visitors.push_back(std::make_unique<MountRecorder>(seen));
        TreeWalkOptions options;
        options.workers = workers;
        options.crossMounts = crossMounts;
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return *visitors.at(worker); };
        EXPECT_EQ(TreeWalk::run(tree.path(), *visitors[0], options, {}), WalkEnd::finished);
        EXPECT_EQ(seen.otherMount, (std::set<std::string> {"bound", "tmpfs"})) << workers << crossMounts;
        EXPECT_EQ(seen.entered, crossMounts ? crossed : plain) << workers << crossMounts;
    }
    (void)::umount2((tree / "bound").c_str(), MNT_DETACH); // the namespace ends with the process anyway
    (void)::umount2((tree / "tmpfs").c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel
