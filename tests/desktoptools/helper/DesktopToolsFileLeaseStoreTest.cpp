/*
 * Checks the store that keeps desktop-tool leases and the guardian's heartbeat on disk, using real
 * files in temporary folders. Journal sets up a private folder and opens stores on it, while
 * FailingFiles passes each step to the real implementation, records it and can make a chosen one
 * fail. A lease save creates a temporary, writes and flushes it, renames it over leases.json and
 * flushes the folder; the recorded calls prove that order. Loading is tested with files planted
 * directly in the folder. The last test judges a guardian record against a made-up process table.
 */
#include "DesktopToolsLeaseFixture.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsLeaseJson.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "platform/Sys.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Store = DesktopToolsFileLeaseStore;

// Records each step and fails the one named.
class FailingFiles : public DesktopToolsJournalFiles {
public:
    std::string failing;
    std::vector<std::string> calls;

    // The name is handed to step() as well, so each temporary's name is checked in whichever test
    // creates it.
    SysResult<UniqueFd> createTemporary(int folder, const std::string &name) override
    {
        return step("create", name) ? DesktopToolsJournalFiles::createTemporary(folder, name) : sysFailure("openat", EIO);
    }
    SysResult<void> writeAll(int fd, std::string_view bytes) override
    {
        return step("write") ? DesktopToolsJournalFiles::writeAll(fd, bytes) : sysFailure("write", EIO);
    }
    SysResult<void> flush(int fd) override
    {
        return step("flush") ? DesktopToolsJournalFiles::flush(fd) : sysFailure("fsync", EIO);
    }
    SysResult<void> rename(int folder, const std::string &from, const std::string &to) override
    {
        return step("rename " + to) ? DesktopToolsJournalFiles::rename(folder, from, to) : sysFailure("renameat2", EIO);
    }
    SysResult<void> flushFolder(int folder) override
    {
        return step("flush folder") ? DesktopToolsJournalFiles::flushFolder(folder) : sysFailure("fsync", EIO);
    }
    // Removal is recorded but bypasses step(), so it cannot be made to fail. Cleanup after another
    // failed step therefore really runs, and the tests can look for leftovers.
    SysResult<void> remove(int folder, const std::string &name) override
    {
        calls.push_back("remove");
        return DesktopToolsJournalFiles::remove(folder, name);
    }

private:
    // Returns true when the real step should run.
    bool step(const std::string &name, const std::string &temporary = {})
    {
        calls.push_back(name);
        if (!temporary.empty()) {
            // The prefix leases- is seven characters long, so the rest of the name must parse as a
            // UUID. The prefix test comes first and guards the substr() call.
            EXPECT_TRUE(temporary.starts_with("leases-") && Uuid::fromString(temporary.substr(7))) << temporary;
        }
        // Matching is by prefix, so "rename" fails a rename to any name and "flush" also covers
        // "flush folder". An empty string is a prefix of everything, which is why it has to be
        // excluded for the normal case where nothing fails.
        return name.rfind(failing, 0) != 0 || failing.empty();
    }
};

struct Journal {
    test::TemporaryFolder root;
    std::shared_ptr<FailingFiles> files = std::make_shared<FailingFiles>();
    Journal() { root.makeFolder("journal", 0700); }
    [[nodiscard]] std::string folder() const { return root / "journal"; }
    // The result is dereferenced unchecked, so call this only while the folder is acceptable to
    // the store. Each call gives a new Store, but they share one FailingFiles and thus one call
    // list.
    [[nodiscard]] Store open() const { return std::move(*Store::open(folder(), ::getuid(), files)); }
    // The mode is set again with chmod() because the umask may remove bits when a file is created;
    // the 0640 and 0604 cases would then be private and prove nothing.
    void write(const std::string &name, const std::string &bytes, unsigned mode = 0600) const
    {
        root.writeFile("journal/" + name, bytes, mode);
        ::chmod((root / ("journal/" + name)).c_str(), mode);
    }
    // Lists everything in the folder, so a temporary left behind shows up in a comparison. Sorting
    // is needed because directory order is unspecified.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        const auto fd = sys::openat(AT_FDCWD, folder(), O_RDONLY | O_DIRECTORY);
        const auto entries = sys::listDirectory(fd->get());
        for (const auto &entry : *entries)
            result.push_back(entry.name);
        std::ranges::sort(result);
        return result;
    }
};

// Repeats the digit eight times as the first UUID group, so '1' gives an id starting with
// 11111111. The digit must be hexadecimal, since the parsed UUID is dereferenced unchecked.
DesktopToolsLease withDigitId(DesktopToolsLease lease, char digit)
{
    lease.id = *Uuid::fromString(std::string(8, digit) + "-1D2E-4F50-8A6B-7C8D9E0F1A2B");
    return lease;
}

TEST(DesktopToolsFileLeaseStore, OnlyAPrivateFolderOfTheOwnerOpens)
{
    Journal journal;
    EXPECT_TRUE(Store::open(journal.folder(), ::getuid()));
    // Expecting another uid as owner tests the ownership rule without changing the folder's owner,
    // which would need root.
    const auto refused = Store::open(journal.folder(), ::getuid() + 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DesktopToolsError::refused("The desktop-tool journal directory is not private and owned."));
    ::chmod(journal.folder().c_str(), 0750);
    EXPECT_FALSE(Store::open(journal.folder(), ::getuid()));
    // The folder behind the link is still 0750 at this point, so a bare failure would not tell the
    // two reasons apart. The message starting with the link's path shows that opening the link
    // itself failed.
    journal.root.makeSymlink(journal.folder(), "link");
    const auto link = Store::open(journal.root / "link", ::getuid());
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().message().starts_with(journal.root / "link: ")) << link.error().message();
}

TEST(DesktopToolsFileLeaseStore, SavesAndLoadsTheJournal)
{
    Journal journal;
    Store store = journal.open();
    // A missing journal means no leases and is not an error.
    EXPECT_EQ(store.load(), std::vector<DesktopToolsLease> {});
    const std::vector<DesktopToolsLease> leases {
        test::fanLease({"Ftst", "F0Md", "F0Tg"}), withDigitId(test::awakeLease(), '1')};
    ASSERT_TRUE(store.save(leases));
    EXPECT_EQ(store.load(), leases);
    EXPECT_EQ(journal.names(), std::vector<std::string> {"leases.json"});
    struct stat info { };
    ASSERT_EQ(::stat((journal.root / "journal/leases.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The order matters for a crash: flushing the content before the rename keeps an incomplete
    // file from taking the journal's name, and flushing the folder afterwards makes the rename
    // itself durable.
    EXPECT_EQ(journal.files->calls,
        (std::vector<std::string> {"create", "write", "flush", "rename leases.json", "flush folder"}));
}

TEST(DesktopToolsFileLeaseStore, UnsafeOrInvalidJournalsAreRefusedAndKept)
{
    const std::string valid = DesktopToolsLeaseJson::encode(std::vector {test::awakeLease()});
    std::vector<DesktopToolsLease> nine;
    for (char digit = '1'; digit <= '9'; ++digit)
        nine.push_back(withDigitId(test::awakeLease(), digit));
    auto invalid = test::awakeLease();
    invalid.clientPID = 1;
    // The two sentences separate the stages: unsafe is about the file's size, mode or links, and
    // invalid is about its content.
    const std::string unsafe = "The desktop-tool lease journal is unsafe.";
    const std::string bad = "The desktop-tool lease journal is invalid.";
    struct Case {
        const char *name;
        std::string bytes;
        unsigned mode;
        std::string sentence; // empty: loads
    };
    // Padding uses blanks, which JSON allows after a value, so the two size cases differ from a
    // good journal in length alone and place the limit at exactly 65,536 bytes. Nine leases are
    // one more than the store accepts.
    const Case cases[] = {
        {"exactly 65,536 bytes", valid + std::string(65'536 - valid.size(), ' '), 0600, ""},
        {"65,537 bytes", valid + std::string(65'537 - valid.size(), ' '), 0600, unsafe},
        {"readable by the group", valid, 0640, unsafe},
        {"empty", "", 0600, bad},
        {"not JSON", "[{", 0600, bad},
        {"an object", "{}", 0600, bad},
        {"nine leases", DesktopToolsLeaseJson::encode(nine), 0600, bad},
        {"a repeated id", DesktopToolsLeaseJson::encode(std::vector {test::awakeLease(), test::awakeLease()}), 0600, bad},
        {"an invalid lease", DesktopToolsLeaseJson::encode(std::vector {invalid}), 0600, bad},
    };
    for (const auto &c : cases) {
        Journal journal;
        journal.write("leases.json", c.bytes, c.mode);
        const auto loaded = journal.open().load();
        if (c.sentence.empty()) {
            EXPECT_TRUE(loaded) << c.name;
            continue;
        }
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message(), c.sentence) << c.name;
        // A refused journal must stay byte for byte as it was, so that its leases are not lost.
        EXPECT_EQ(journal.root.readFile("journal/leases.json"), c.bytes) << c.name;
    }
    Journal linked;
    linked.write("leases.json", valid);
    // The file is valid and private, but a second hard link lets it be reached by a name outside
    // the folder, and that alone makes it unsafe.
    ASSERT_EQ(::link((linked.folder() + "/leases.json").c_str(), (linked.root / "second").c_str()), 0);
    EXPECT_EQ(linked.open().load().error().message(), unsafe);
    Journal symlinked;
    // The link's target would load if it were the journal itself. The different sentence shows
    // that the refusal comes at opening, before mode or content is looked at.
    symlinked.root.writeFile("elsewhere.json", valid, 0600);
    symlinked.root.makeSymlink(symlinked.root / "elsewhere.json", "journal/leases.json");
    EXPECT_EQ(symlinked.open().load().error().message(), "The desktop-tool lease journal could not be opened.");
}

TEST(DesktopToolsFileLeaseStore, RefusedSavesWriteNothing)
{
    std::vector<DesktopToolsLease> nine;
    for (char digit = '1'; digit <= '9'; ++digit)
        nine.push_back(withDigitId(test::awakeLease(), digit));
    auto invalid = test::awakeLease();
    invalid.ownerUID = 0;
    // The three lists break one rule each: too many leases, a repeated id and an invalid lease.
    for (const auto &leases : {nine, std::vector {test::awakeLease(), test::awakeLease()}, std::vector {invalid}}) {
        Journal journal;
        const auto saved = journal.open().save(leases);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), DesktopToolsError::refused("Too many or invalid desktop-tool leases."));
        EXPECT_TRUE(journal.names().empty());
        // No recorded call at all means the list is checked before a temporary is created.
        EXPECT_TRUE(journal.files->calls.empty());
    }
    // Eight leases of every fan key with all their write tracking cannot fit the bound.
    std::vector<DesktopToolsLease> large;
    for (char digit = '1'; digit <= '8'; ++digit) {
        auto lease = withDigitId(test::fanLease({}), digit);
        // The test key plus a mode and a target key for eight fans makes 17 keys.
        for (const std::string key : {"Ftst", "F0Md", "F0Tg", "F1Md", "F1Tg", "F2Md", "F2Tg", "F3Md", "F3Tg", "F4Md",
                 "F4Tg", "F5Md", "F5Tg", "F6Md", "F6Tg", "F7Md", "F7Tg"}) {
            auto item = test::effect(test::smcState(key, {255, 255, 255, 254}, "ui32"), test::smcState(key, {255, 255, 255, 255}, "ui32"));
            // Filling the four tracking fields gives each effect six states, so the eight leases
            // hold 8 * 17 * 6 = 816 of them.
            item.earlierApplied = item.previous;
            item.lastWrite = item.unconfirmedWrite = item.observedWrite = item.applied;
            lease.effects.push_back(item);
        }
        // The leases must be valid and their number within the limit of eight; otherwise the save
        // would be refused for another reason than its size.
        ASSERT_TRUE(lease.isValid());
        large.push_back(lease);
    }
    ASSERT_GT(DesktopToolsLeaseJson::encode(large).size(), Store::maximumJournalSize);
    Journal journal;
    const auto saved = journal.open().save(large);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), DesktopToolsError::refused("The desktop-tool journal exceeds its bound."));
    EXPECT_TRUE(journal.names().empty());
}

TEST(DesktopToolsFileLeaseStore, AFailedCommitKeepsTheOldJournal)
{
    const std::string old = DesktopToolsLeaseJson::encode(std::vector {test::awakeLease()});
    struct Case {
        const char *failing;
        const char *sentence;
        bool replaced;
    };
    // A failed folder flush is the exception: the rename has already happened, so save() reports
    // an error although the new journal is in place. A caller must not take an error as proof that
    // the old leases still stand.
    const Case cases[] = {
        {"create", "A private desktop-tool journal could not be created.", false},
        {"write", "The desktop-tool journal could not be saved.", false},
        {"flush", "The desktop-tool journal could not be committed.", false},
        {"rename", "The desktop-tool journal could not be committed.", false},
        {"flush folder", "The desktop-tool journal could not be committed.", true},
    };
    for (const auto &c : cases) {
        Journal journal;
        journal.write("leases.json", old);
        journal.files->failing = c.failing;
        // The empty list differs from the stored lease, so the save has something to write and
        // reaches the failing step.
        const auto saved = journal.open().save({});
        ASSERT_FALSE(saved) << c.failing;
        EXPECT_EQ(saved.error(), DesktopToolsError::failed(c.sentence)) << c.failing;
        EXPECT_EQ(journal.root.readFile("journal/leases.json"), c.replaced ? "[]" : old) << c.failing;
        // Whichever step fails, no temporary may remain beside the journal.
        EXPECT_EQ(journal.names(), std::vector<std::string> {"leases.json"}) << c.failing;
    }
}

// The guardian rewrites its heartbeat every few seconds for as long as the machine runs: it
// goes to a memory-backed runtime folder unsynced, and a save that changes nothing writes nothing.
TEST(DesktopToolsFileLeaseStore, HeartbeatsGoToTheRuntimeFolderAndOnlyLeaseChangesAreSynced)
{
    Journal journal;
    journal.root.makeFolder("run", 0755);
    const std::string runtime = journal.root / "run/quarnvel-desktop-tools";
    // Temporaries of commits killed before their rename, beside a file that only looks like one.
    const std::string stale = "leases-" + Uuid::random().toString();
    journal.write(stale, "[]");
    journal.write("leases-notes", "kept");
    auto opened = Store::open(journal.folder(), ::getuid(), journal.files, runtime);
    ASSERT_TRUE(opened) << opened.error().sentence;
    Store store = std::move(*opened);
    EXPECT_EQ(journal.names(), std::vector<std::string> {"leases-notes"});
    struct stat info { };
    // The test created only the parent folder, so opening the store must have made this one, with
    // mode 0700.
    ASSERT_EQ(::lstat(runtime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // The values are pid, start time in microseconds and time of recording in seconds. A fraction
    // of .25 is exact in binary, so the comparison after reading back can be strict.
    const Store::Guardian guardian {812, 5'000'000'123, 1'765'000'000.25};
    ASSERT_TRUE(store.recordGuardian(guardian));
    // Unlike a lease save there is no flush of file or folder, but the rename still keeps a reader
    // from seeing a partly written record.
    EXPECT_EQ(journal.files->calls, (std::vector<std::string> {"create", "write", "rename guardian.json"}));
    EXPECT_EQ(journal.root.readFile("run/quarnvel-desktop-tools/guardian.json"), guardian.encode());
    EXPECT_EQ(store.guardian().value(), std::optional(guardian));
    EXPECT_EQ(journal.names(), std::vector<std::string> {"leases-notes"});

    journal.files->calls.clear();
    const std::vector<DesktopToolsLease> leases {test::awakeLease()};
    // The second save has the same leases, so the list below holds the steps of one commit, not
    // two.
    ASSERT_TRUE(store.save(leases));
    ASSERT_TRUE(store.save(leases));
    EXPECT_EQ(journal.files->calls,
        (std::vector<std::string> {"create", "write", "flush", "rename leases.json", "flush folder"}));

    // A runtime folder in a parent others may write to is not the helper's own.
    ::chmod((journal.root / "run").c_str(), 0777);
    // The runtime folder itself is still 0700; it is refused because whoever can write to the
    // parent could replace it.
    const auto shared = Store::open(journal.folder(), ::getuid(), journal.files, runtime);
    ASSERT_FALSE(shared);
    EXPECT_EQ(
        shared.error(), DesktopToolsError::refused("The desktop-tool runtime directory is not private and owned."));
}

TEST(DesktopToolsFileLeaseStore, GuardianRecordRoundTripsAndIsCheckedOnRead)
{
    Journal journal;
    Store store = journal.open();
    // No record yet is a success holding an empty optional, distinct from the errors for a bad
    // record below.
    EXPECT_EQ(store.guardian().value(), std::optional<Store::Guardian> {});
    const Store::Guardian guardian {812, 5'000'000'123, 1'765'000'000.25};
    ASSERT_TRUE(store.recordGuardian(guardian));
    // Without a runtime folder the record lies beside the journal.
    EXPECT_EQ(journal.root.readFile("journal/guardian.json"),
        R"({"pid":812,"startMicroseconds":5000000123,"recordedAt":1765000000.25})");
    EXPECT_EQ(store.guardian().value(), std::optional(guardian));
    // One field is wrong in each: pid 1, a start time of 0 and a recording time that is not a
    // number.
    for (const auto &wrong : {Store::Guardian {1, 5, 1}, Store::Guardian {2, 0, 1}, Store::Guardian {2, 5, NAN}})
        EXPECT_EQ(store.recordGuardian(wrong).error(), DesktopToolsError::refused("Invalid guardian identity."));
    struct Case {
        const char *name;
        std::string bytes;
        unsigned mode;
        std::string sentence;
    };
    // An empty record counts as unsafe here, whereas an empty lease journal counts as invalid. The
    // pid 4294967296 is 2^32, which would become 0 if it were cut to 32 bits instead of being
    // range-checked.
    const Case cases[] = {
        {"empty", "", 0600, "Unsafe guardian metadata."},
        {"513 bytes", guardian.encode() + std::string(513 - guardian.encode().size(), ' '), 0600, "Unsafe guardian metadata."},
        {"readable by others", guardian.encode(), 0604, "Unsafe guardian metadata."},
        {"pid as text", R"({"pid":"812","startMicroseconds":5,"recordedAt":1})", 0600,
            "The desktop-tool guardian record is invalid."},
        {"negative start", R"({"pid":812,"startMicroseconds":-5,"recordedAt":1})", 0600,
            "The desktop-tool guardian record is invalid."},
        {"pid above 32 bits", R"({"pid":4294967296,"startMicroseconds":5,"recordedAt":1})", 0600,
            "The desktop-tool guardian record is invalid."},
    };
    for (const auto &c : cases) {
        Journal other;
        other.write("guardian.json", c.bytes, c.mode);
        const auto read = other.open().guardian();
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().message(), c.sentence) << c.name;
    }
}

TEST(DesktopToolsFileLeaseStore, OnlyAFreshLivingGuardianIsTrusted)
{
    test::TemporaryFolder proc;
    // The process starts at tick 50,000. At the 100 ticks per second given to the identity this is
    // 500 seconds, or the 500,000,000 microseconds in the guardian record.
    test::addProcess(proc, 812, "quarnvel", 50'000, "0\t0\t0\t0", "");
    const DesktopToolsProcessIdentity identity(proc.path(), 100);
    const Store::Guardian guardian {812, 500'000'000, 1000};
    struct Case {
        const char *name;
        Store::Guardian record;
        pid_t own;
        double now;
        bool trusted;
    };
    // A record is good from the moment it is written until 15 seconds later, both ends included.
    // The reused pid has a start time 10,000 microseconds later, which is a single tick, so even
    // the smallest difference shows that another process now has the number. A record naming the
    // caller's own pid is not accepted either, however fresh it is.
    const Case cases[] = {
        {"fresh", guardian, 900, 1000, true},
        {"15 seconds old", guardian, 900, 1015, true},
        {"16 seconds old", guardian, 900, 1016, false},
        {"from the future", guardian, 900, 999, false},
        {"our own pid", guardian, 812, 1000, false},
        {"pid reused", {812, 500'010'000, 1000}, 900, 1000, false},
        {"no start", {812, 0, 1000}, 900, 1000, false},
        {"pid 1", {1, 500'000'000, 1000}, 900, 1000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.record.isTrusted(c.own, c.now, identity), c.trusted) << c.name;
}

} // namespace
} // namespace quarnvel
