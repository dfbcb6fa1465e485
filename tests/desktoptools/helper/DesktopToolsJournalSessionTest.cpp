/*
 * Tests opening the helper's journal: the folder is checked first, then the lock file is opened
 * and locked within a time budget, and then the owner file is read. Installed builds a valid
 * folder with a clock that moves only when the session pauses, so waiting for eight seconds takes
 * no real time. Each test spoils one part and compares the exact error, and some also check that
 * no lock file was created or that the lock is free again. Competing holders are simulated by a
 * second open of the lock file and, in the last test, by a forked process.
 */
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "platform/Sys.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Session = DesktopToolsJournalSession;
const DesktopToolsError busy = DesktopToolsError::failed("The desktop-control journal is busy; restoration has not been confirmed.");

// A journal folder as the installer leaves it, owned here by the test account.
struct Installed {
    test::TemporaryFolder root;
    DesktopToolsLayout layout = DesktopToolsLayout::production();
    double clock = 100;
    int pauses = 0;
    std::function<void()> onPause = [] { };
    // The clock has already moved and the pause is already counted when onPause runs, so a handler
    // that tests for 3 acts during the third pause. The lambdas capture this, so an Installed must
    // not be copied or moved.
    Session::Timing timing {[this] { return clock; }, [this](double seconds) {
                                ++pauses;
                                clock += seconds;
                                onPause();
                            }};

    Installed()
    {
        // The chmod that follows sets the exact mode whatever the umask is; the session refuses a
        // folder with other permissions.
        root.makeFolder("journal", 0700);
        ::chmod(folder().c_str(), 0700);
        writeOwner("501\n");
        layout.stateFolder = folder();
        layout.runtimeFolder = root / "run";
        // This is the uid that must own the files on disk, here the test account. It is separate
        // from the 501 inside the owner file, which is the value owner() returns.
        layout.ownerUid = ::getuid();
    }
    [[nodiscard]] std::string folder() const { return root / "journal"; }
    // The old file is unlinked first, so the new one starts with its own mode and a single link.
    // The final chmod makes modes such as 0644 independent of the umask.
    void writeOwner(const std::string &bytes, unsigned mode = 0600) const
    {
        ::unlink((folder() + "/owner").c_str());
        root.writeFile("journal/owner", bytes, mode);
        ::chmod((folder() + "/owner").c_str(), mode);
    }
    [[nodiscard]] DesktopToolsResult<Session> open() { return Session::open(layout, timing); }
    [[nodiscard]] bool hasLock() const { return ::access((folder() + "/lock").c_str(), F_OK) == 0; }
};

// Holds the lock on another open file description, as a second helper process would.
UniqueFd holdLock(const std::string &folder)
{
    auto fd = sys::openat(AT_FDCWD, folder + "/lock", O_RDWR | O_CREAT, 0600);
    EXPECT_TRUE(fd);
    // LOCK_NB turns an unexpected holder into a failed check instead of a hanging test. The
    // returned descriptor owns the lock, which is freed when the descriptor is closed.
    EXPECT_EQ(::flock(fd->get(), LOCK_EX | LOCK_NB), 0);
    return std::move(*fd);
}

TEST(DesktopToolsJournalSession, OpensLocksAndReadsTheOwner)
{
    Installed installed;
    {
        auto session = installed.open();
        ASSERT_TRUE(session) << session.error().message();
        EXPECT_EQ(session->owner(), 501u);
        // The clock starts at 100 and the budget is eight seconds.
        EXPECT_DOUBLE_EQ(session->deadline(), 108);
        EXPECT_TRUE(session->store().load());
        struct stat lock { };
        ASSERT_EQ(::stat((installed.folder() + "/lock").c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, 0600u);
        // Even within one process a second open gets its own file description, so flock() makes it
        // wait. It uses up the budget on the fake clock and reports busy.
        auto second = installed.open();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), busy);
    }
    // Released with the session: the next one takes it without waiting.
    installed.pauses = 0;
    EXPECT_TRUE(installed.open());
    EXPECT_EQ(installed.pauses, 0);
}

TEST(DesktopToolsJournalSession, AnUnsafeFolderIsRefusedBeforeTheLockExists)
{
    Installed missing;
    missing.layout.stateFolder = missing.root / "absent";
    const auto absent = missing.open();
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message(), missing.root / "absent: " + errnoText(ENOENT));
    // Opening must not create a missing journal folder.
    EXPECT_FALSE(::access((missing.root / "absent").c_str(), F_OK) == 0);

    Installed open;
    ::chmod(open.folder().c_str(), 0750);
    EXPECT_EQ(open.open().error(), DesktopToolsError::refused("Unsafe helper journal directory."));
    EXPECT_FALSE(open.hasLock());

    Installed foreign;
    // Expecting the next uid makes the folder look foreign without needing root to change its
    // owner.
    foreign.layout.ownerUid = ::getuid() + 1;
    EXPECT_EQ(foreign.open().error(), DesktopToolsError::refused("Unsafe helper journal directory."));
    EXPECT_FALSE(foreign.hasLock());

    Installed linked;
    linked.root.makeSymlink(linked.folder(), "link");
    // The link leads to a perfectly valid folder, so the failure comes from the link itself.
    linked.layout.stateFolder = linked.root / "link";
    EXPECT_EQ(linked.open().error().kind, DesktopToolsError::Kind::failed);
}

TEST(DesktopToolsJournalSession, TheLockFileMustBeOurs)
{
    Installed symlinked;
    symlinked.root.writeFile("target", "");
    symlinked.root.makeSymlink(symlinked.root / "target", "journal/lock");
    EXPECT_EQ(symlinked.open().error(), DesktopToolsError::failed("The helper journal lock could not be opened."));

    Installed twice;
    twice.root.writeFile("journal/lock", "", 0600);
    // The second name raises the link count to 2, while mode and owner stay correct.
    ASSERT_EQ(::link((twice.folder() + "/lock").c_str(), (twice.root / "second").c_str()), 0);
    EXPECT_EQ(twice.open().error(), DesktopToolsError::refused("Unsafe helper journal lock."));

    Installed shared;
    shared.root.writeFile("journal/lock", "", 0644);
    EXPECT_EQ(shared.open().error(), DesktopToolsError::refused("Unsafe helper journal lock."));
}

TEST(DesktopToolsJournalSession, OwnerFileTable)
{
    const std::string unsafe = "Unsafe helper owner metadata.";
    const std::string invalid = "Invalid installed helper owner.";
    struct Case {
        const char *name;
        std::string bytes;
        unsigned mode;
        std::string sentence; // empty: accepted as 501
    };
    // Size and mode are judged before content: an empty file, more than twelve bytes or access for
    // others is unsafe metadata, while readable bytes that form no valid uid are an invalid owner.
    // Eight blanks plus "501\n" make twelve bytes and pass; nine blanks make thirteen. 4294967296
    // is 2^32, one above the largest 32-bit value.
    const Case cases[] = {
        {"line", "501\n", 0600, ""},
        {"blanks", " 501 \n", 0600, ""},
        {"twelve bytes", "        501\n", 0600, ""},
        {"thirteen bytes", "         501\n", 0600, unsafe},
        {"empty", "", 0600, unsafe},
        {"readable by others", "501\n", 0644, unsafe},
        {"zero", "0\n", 0600, invalid},
        {"negative", "-1\n", 0600, invalid},
        {"plus sign", "+501", 0600, invalid},
        {"above 32 bits", "4294967296", 0600, invalid},
        {"blank only", " \n", 0600, invalid},
        {"not ASCII", "5\xc3\xa9" "01", 0600, invalid},
    };
    for (const auto &c : cases) {
        Installed installed;
        installed.writeOwner(c.bytes, c.mode);
        const auto session = installed.open();
        if (c.sentence.empty()) {
            ASSERT_TRUE(session) << c.name << ": " << session.error().message();
            EXPECT_EQ(session->owner(), 501u) << c.name;
        } else {
            ASSERT_FALSE(session) << c.name;
            EXPECT_EQ(session.error(), DesktopToolsError::refused(c.sentence)) << c.name;
        }
    }
    Installed linked;
    ASSERT_EQ(::link((linked.folder() + "/owner").c_str(), (linked.root / "second").c_str()), 0);
    EXPECT_EQ(linked.open().error(), DesktopToolsError::refused(unsafe));
    Installed missing;
    ::unlink((missing.folder() + "/owner").c_str());
    EXPECT_EQ(missing.open().error(), DesktopToolsError::refused("The installed helper owner is missing."));
    // A failure after the lock leaves it free.
    EXPECT_EQ(::flock(holdLock(missing.folder()).get(), LOCK_UN), 0);
}

TEST(DesktopToolsJournalSession, WaitsForTheLockWithinTheBudget)
{
    Installed installed;
    auto other = holdLock(installed.folder());
    installed.onPause = [&] {
        if (installed.pauses == 3)
            other.reset();
    };
    EXPECT_TRUE(installed.open());
    EXPECT_EQ(installed.pauses, 3) << "proceeds at the first retry after the release";
    // Three pauses of 0.02 seconds each: 100 + 0.06.
    EXPECT_DOUBLE_EQ(installed.clock, 100.06);

    Installed held;
    auto holder = holdLock(held.folder());
    const auto session = held.open();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), busy);
    // Eight seconds in steps of 0.02 are 400 pauses. The ranges allow one step more or less,
    // because the repeated additions are not exact in floating point.
    EXPECT_GE(held.clock, 108);
    EXPECT_LT(held.clock, 108.03);
    EXPECT_NEAR(held.pauses, 400, 1);
}

TEST(DesktopToolsJournalSession, TheLockDiesWithItsHolder)
{
    Installed installed;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test program, so it reports through the pipe and then
    // sleeps until it is killed.
    if (child == 0) {
        auto session = Session::open(installed.layout, installed.timing);
        const char byte = session ? '1' : '0';
        (void)::write(ready[1], &byte, 1);
        ::pause(); // killed while it holds the lock
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits until the child has tried to open the session. The parent's write end is closed first,
    // so a child that dies early gives an end of file here instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, '1');
    EXPECT_EQ(installed.open().error(), busy);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child was killed without any cleanup, so only the kernel can have released the lock.
    // Waiting for the child first ensures its descriptors are closed, which is why no pause is
    // expected.
    installed.pauses = 0;
    EXPECT_TRUE(installed.open());
    EXPECT_EQ(installed.pauses, 0);
}

} // namespace
} // namespace quarnvel
