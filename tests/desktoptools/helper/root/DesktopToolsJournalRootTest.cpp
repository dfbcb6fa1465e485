/*
 * Opens journal sessions as root on a root-only folder and checks which files they create and
 * which they refuse. The first test saves a lease and loads it back, then inspects the owner and
 * mode of the files. The second gives one part at a time to another account. A foreign folder,
 * lock or owner file stops the session from opening, while foreign lease or guardian files are
 * refused only when they are read.
 */
#include "RootJournal.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

constexpr uid_t stranger = 54'321;

TEST(DesktopToolsJournalRoot, ProductionLayoutOpensARootOnlyFolder)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    // Built without an account, the journal names 1000 as its owner, which the session and the
    // lease below repeat.
    test::RootJournal journal;
    ASSERT_TRUE(journal.mounted);
    auto session = DesktopToolsJournalSession::open(journal.layout());
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_EQ(session->owner(), 1000u);
    DesktopToolsLease lease;
    lease.id = Uuid::random();
    lease.ownerUID = 1000;
    lease.clientPID = 4242;
    lease.clientStartMicroseconds = 9;
    lease.expiresAt = 1'800'000'000;
    lease.action = DesktopToolsAction::awdlStart;
    lease.effects = {{{DesktopToolsState::Kind::awdlUp, 0, std::nullopt},
        {DesktopToolsState::Kind::awdlUp, 1, std::nullopt}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    lease.writeTrackingVersion = 1;
    ASSERT_TRUE(session->store().save({lease}));
    // Compares the whole lease, so a field lost or altered on its way through the file fails here.
    EXPECT_EQ(session->store().load(), std::vector {lease});
    for (const char *name : {"lock", "leases.json"}) {
        struct stat info { };
        ASSERT_EQ(::stat((journal.folder() + "/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_uid, 0u) << name;
        // The mask 07777 also covers the set-user, set-group and sticky bits, so nothing beyond
        // 0600 may be set.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
}

TEST(DesktopToolsJournalRoot, FilesOfAnotherAccountAreRefused)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    {
        test::RootJournal journal;
        ASSERT_EQ(::chown(journal.folder().c_str(), stranger, stranger), 0);
        EXPECT_EQ(DesktopToolsJournalSession::open(journal.layout()).error(),
            DesktopToolsError::refused("Unsafe helper journal directory."));
        // The folder is refused before anything is created in it.
        EXPECT_NE(::access((journal.folder() + "/lock").c_str(), F_OK), 0);
    }
    {
        test::RootJournal journal;
        // The lock is made in advance with the right mode, so that its owner is the only thing
        // wrong with it.
        journal.root.writeFile("journal/lock", "", 0600);
        ASSERT_EQ(::chown((journal.folder() + "/lock").c_str(), stranger, stranger), 0);
        EXPECT_EQ(DesktopToolsJournalSession::open(journal.layout()).error(),
            DesktopToolsError::refused("Unsafe helper journal lock."));
    }
    {
        test::RootJournal journal;
        // The folder and its mode stay as they were; only the owner file changes hands.
        ASSERT_EQ(::chown((journal.folder() + "/owner").c_str(), stranger, stranger), 0);
        EXPECT_EQ(DesktopToolsJournalSession::open(journal.layout()).error(),
            DesktopToolsError::refused("Unsafe helper owner metadata."));
    }
    {
        test::RootJournal journal;
        journal.root.writeFile("journal/leases.json", "[]", 0600);
        journal.root.makeFolder("run", 0700); // the heartbeat's runtime folder
        // Well-formed content with mode 0600, so the refusal below rests on the file's owner and
        // not on a parse error.
        journal.root.writeFile("run/guardian.json", R"({"pid":2,"startMicroseconds":1,"recordedAt":1})", 0600);
        ASSERT_EQ(::chown((journal.folder() + "/leases.json").c_str(), stranger, stranger), 0);
        ASSERT_EQ(::chown((journal.root / "run/guardian.json").c_str(), stranger, stranger), 0);
        auto session = DesktopToolsJournalSession::open(journal.layout());
        // Opening succeeds because these two files are checked when they are used, each with its
        // own error.
        ASSERT_TRUE(session);
        EXPECT_EQ(
            session->store().load().error(), DesktopToolsError::refused("The desktop-tool lease journal is unsafe."));
        EXPECT_EQ(session->store().guardian().error(), DesktopToolsError::refused("Unsafe guardian metadata."));
        // Refusing to load must leave the file as it was, not replace it with a new journal.
        EXPECT_EQ(journal.root.readFile("journal/leases.json"), "[]");
    }
}

} // namespace
} // namespace quarnvel
