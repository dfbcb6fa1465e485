/*
 * Takes one large log through scan, plan and removal, and checks that it is emptied without being
 * replaced, or left as it was when something happened to it after the plan was made. Each test
 * starts from a fresh log, calls plan() to scan and review it, and passes that plan to
 * removeOne(). Changes have to fall between those two calls, because the removal compares the file
 * with what the plan recorded.
 */
#include "CleanHomeFixture.h"
#include "clean/engine/CleanRemovalService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using Status = CleanRemovalStatus;

// 62,914,560 bytes, above the 52,428,800 at which a recent log is offered. The log has just been
// written, so it qualifies by size and not by age.
constexpr std::int64_t logSize = 60 << 20;
const std::string log = "Library/Logs/big.log";

class CleanLogEmptyingTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        if (::getuid() == 0)
            GTEST_SKIP() << "only an ordinary user's own logs are emptied";
        writeLog();
    }

    // A sparse log with a little data at each end.
    void writeLog() const
    {
        // An earlier case may have left a link or a read-only file under this name, and writing
        // through either would go wrong.
        fs::remove(home / log);
        sparse(log, logSize);
        // Opening for reading as well as writing keeps the content; writing alone would cut the
        // file to zero.
        std::fstream file(home / log, std::ios::in | std::ios::out | std::ios::binary);
        // Five bytes written from logSize - 5 end exactly at logSize, so the size does not change.
        file.seekp(logSize - 5);
        file << "tail\n";
    }

    CleanRemovalPlan plan()
    {
        // An item id is the category, a colon and the absolute path; the slash operator joins the
        // path before the plus applies.
        auto made = CleanRemovalService(configuration).makePlan(scan(), {"appCachesAndLogs:" + home / log});
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : CleanRemovalPlan {};
    }

    CleanRemovalItemResult removeOne(const CleanRemovalPlan &reviewed)
    {
        auto result = CleanRemovalService(configuration).remove(reviewed);
        EXPECT_TRUE(result) << result.error().message();
        return result && result->items.size() == 1 ? result->items.front() : CleanRemovalItemResult {};
    }

    struct stat statOf(const std::string &relative) const
    {
        // lstat() describes a link put in place of the log, not the file behind it.
        struct stat info { };
        EXPECT_EQ(::lstat((home / relative).c_str(), &info), 0) << relative;
        return info;
    }
};

TEST_F(CleanLogEmptyingTest, SparseLogIsEmptiedInPlace)
{
    const CleanRemovalPlan reviewed = plan();
    ASSERT_EQ(reviewed.items.size(), 1u);
    EXPECT_TRUE(reviewed.items[0].emptyInPlace);
    EXPECT_EQ(reviewed.items[0].reportedBytes, logSize);
    const struct stat before = statOf(log);
    ASSERT_LT(before.st_blocks * 512, logSize) << "the file is sparse";

    const CleanRemovalItemResult receipt = removeOne(reviewed);
    EXPECT_EQ(receipt.status, Status::removed);
    EXPECT_EQ(receipt.message, "Cleared log in place; file preserved.");
    EXPECT_FALSE(receipt.movedToTrash) << "emptied in place even in Trash mode";
    const struct stat after = statOf(log);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself stays";
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The plan shows the logical size, the receipt the blocks given back: a log that held 16
    // blocks and now holds none yields 8192 bytes, not 62,914,560.
    EXPECT_EQ(receipt.estimatedRemovedBytes, (before.st_blocks - after.st_blocks) * 512)
        << "only the blocks it really held";
}

TEST_F(CleanLogEmptyingTest, ChangedOrBusyLogIsLeftAlone)
{
    struct Case {
        const char *name;
        std::function<void()> change;
        std::string message;
    };
    // Declared outside the cases so that the lock lasts through the removal. A flock() lock
    // belongs to the open file, so a second open conflicts with it even within this process.
    UniqueFd holder;
    const std::string changed = "Files changed since scan; scan again: big.log";
    const Case cases[] = {
        {"grown", [&] { std::ofstream(home / log, std::ios::app) << "more\n"; }, changed},
        {"replaced",
            [&] {
                fs::rename(home / log, home / "aside.log");
                // The new file has the same name and size, so size alone could not tell it from
                // the reviewed one.
                sparse(log, logSize);
            },
            changed},
        {"hard-linked", [&] { fs::create_hard_link(home / log, home / "second.log"); }, changed},
        {"swapped for a symbolic link",
            [&] {
                fs::rename(home / log, home / "aside.log");
                fs::create_symlink(home / "aside.log", home / log);
            },
            changed},
        {"made read-only", [&] { fs::permissions(home / log, fs::perms::owner_read); }, changed},
        {"locked by another process",
            [&] {
                holder = UniqueFd(::open((home / log).c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
            },
            "Log is in use; in-place cleanup was refused."},
    };
    for (const Case &c : cases) {
        fs::remove(home / "aside.log");
        fs::remove(home / "second.log");
        writeLog();
        const CleanRemovalPlan reviewed = plan();
        c.change();
        // Taken after the change, so the comparison below shows what the removal did and not what
        // the case did.
        const auto before = std::make_pair(statOf(log).st_ino, statOf(log).st_size);
        const CleanRemovalItemResult receipt = removeOne(reviewed);
        holder.reset();
        EXPECT_EQ(receipt.status, Status::skipped) << c.name;
        EXPECT_EQ(receipt.message, c.message) << c.name;
        EXPECT_EQ(std::make_pair(statOf(log).st_ino, statOf(log).st_size), before) << c.name;
        // Where the original was moved aside, it must keep its full size; for the symbolic link
        // this shows that nothing was emptied through the link.
        if (fs::exists(home / "aside.log")) {
            EXPECT_GE(fs::file_size(home / "aside.log"), static_cast<std::uintmax_t>(logSize)) << c.name;
        }
    }
}

} // namespace
} // namespace quarnvel
