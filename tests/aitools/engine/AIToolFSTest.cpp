/*
 * Checks how AIToolFS reads the file system: paths below the home, pinned parent folders,
 * listings, tree snapshots, file digests and the comparison of snapshots across a rename. The
 * tests build their trees through AIToolFixture and then tighten a limit or shift the uid in the
 * configuration to reach a boundary. Failures are mostly compared as whole errors through errorOf,
 * so a wrong sentence fails as surely as an unexpected success. Direct calls to sha256 first pin
 * the parent with chain and pass its last element with a bare file name.
 */
#include "aitools/engine/AIToolFS.h"

#include "AIToolFixture.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// One refusal covers a wrong owner, a writable mode, a second hard link, a named pipe and an item
// that is itself a link. The value does not tell which rule fired, so a case has to break just one
// of them.
const AIToolError unsafeEntry
    = AIToolError::refused("AI data contains linked, special, nonowned, writable, locked or nested-volume entries.");
// Covers both nesting that is too deep and a walk with too many records. A single folder with too
// many names gets a different error.
const AIToolError limitReached = AIToolError::refused("AI scan entry/depth limit reached; the complete item is kept.");
// The digest's own refusal, expected for a pipe, a folder, a file over the byte limit and a file
// of another uid.
const AIToolError unfitFile
    = AIToolError::refused("AI metadata is linked, nonowned or exceeds the bounded read limit.");

// Keeps the order of the records, because the sorting test compares the whole list; sorting here
// would hide a wrong order.
std::vector<std::string> paths(const AIToolSnapshot &snapshot)
{
    std::vector<std::string> relative;
    for (const FileRecord &record : snapshot.records)
        relative.push_back(record.relativePath());
    return relative;
}

// Reports whether anything opened the watched path since the watch began.
class OpenWatch {
public:
    // Build it after the path exists and before the call under test, as inotify reports only later
    // events. Without IN_NONBLOCK the read in opened() would wait forever in the expected case,
    // where nothing was opened.
    explicit OpenWatch(const std::string &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // If the watch could not be added, opened() would answer false and the test would pass
        // without having watched anything.
        EXPECT_GE(::inotify_add_watch(m_fd.get(), path.c_str(), IN_OPEN), 0) << path;
    }
    [[nodiscard]] bool opened() const
    {
        // With no event queued the read returns -1, which gives false. Reading also drains the
        // queue, so a second call would report only the opens since the first.
        char buffer[4096];
        return ::read(m_fd.get(), buffer, sizeof buffer) > 0;
    }

private:
    UniqueFd m_fd;
};

// Asks the sha256sum tool for an independent digest and reads only the 64 hex digits at the start
// of its output. The path is put between single quotes, so it must not contain one. If the tool
// prints nothing, the result is empty and no real digest equals it.
std::string sha256sum(const std::string &path)
{
    FILE *pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    char digest[65] = {};
    const std::size_t read = pipe ? std::fread(digest, 1, 64, pipe) : 0;
    if (pipe)
        ::pclose(pipe);
    return std::string(digest, read);
}

TEST(AIToolFSTest, RelativeAcceptsOnlyPathsStrictlyInsideHome)
{
    AIToolFixture fixture;
    const AIToolConfiguration configuration = fixture.configuration();
    EXPECT_EQ(
        AIToolFS::relative(fixture / ".codex/cache", configuration), (std::vector<std::string> {".codex", "cache"}));
    const AIToolError escaped = AIToolError::refused("The AI item escaped the configured home.");
    // The home itself is refused, with or without a slash, and so is its parent. The home followed
    // by "2/x" shares the home's text as a prefix but is a sibling, so a bare prefix test would
    // let it in. "a/../b" and "./a" would resolve inside the home, yet they are not normalized.
    for (const std::string &path : {fixture.home(), fixture.home() + "/", fixture.root(), fixture.home() + "2/x",
             fixture / "a/../b", fixture / "./a", fixture / "a\nb", std::string("relative/path")})
        EXPECT_EQ(errorOf(AIToolFS::relative(path, configuration)), escaped) << path;
}

TEST(AIToolFSTest, ChainsPinEveryFolderAndNoticeAReplacedOne)
{
    AIToolFixture fixture;
    fixture.makeFolder("a/b");
    fixture.makeFolder("real");
    fixture.makeSymlink(fixture / "real", "link");

    auto chain = AIToolFS::chain(fixture / "a/b");
    ASSERT_TRUE(chain.has_value()) << chain.error().message();
    // The identities run from the root folder down to the requested one, both included.
    EXPECT_EQ(chain->identities().front().path, "/");
    EXPECT_EQ(chain->identities().back().path, fixture / "a/b");
    EXPECT_TRUE(chain->verify().has_value());

    // The link points to an ordinary folder, so only its being a link can fail the call. The
    // error's code is left out of the comparison.
    const auto linked = AIToolFS::chain(fixture / "link");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().kind, AIToolError::Kind::filesystem);
    EXPECT_EQ(linked.error().sentence, "Cannot pin an AI parent without following links.");
    EXPECT_EQ(errorOf(AIToolFS::chain("/tmp/../etc")), AIToolError::refused("A normalized local AI path is required."));

    // After these two steps "a/b" names a folder again, but a new one: the old folder still exists
    // under "a/old" and keeps its inode. A check that the path merely exists would pass here.
    ASSERT_EQ(::rename((fixture / "a/b").c_str(), (fixture / "a/old").c_str()), 0);
    fixture.makeFolder("a/b");
    EXPECT_EQ(errorOf(chain->verify()), AIToolError::refused("An AI parent was detached or replaced."));

    // The stop is requested before the call, so a chain that would otherwise succeed must end as
    // cancelled.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(errorOf(AIToolFS::chain(fixture / "a", stop.get_token())), AIToolError::cancelled());
}

TEST(AIToolFSTest, NamesListOnlyThisAccountsDirectoriesWithinTheBudget)
{
    AIToolFixture fixture;
    // Created out of order, so the sorted result below can't simply be the order of creation.
    for (const char *name : {"b", "a", "c"})
        fixture.writeFile(std::string("list/") + name);
    AIToolConfiguration configuration = fixture.configuration();
    EXPECT_EQ(AIToolFS::names(fixture / "list", configuration), (std::vector<std::string> {"a", "b", "c"}));
    // The fallback error keeps an unexpected success from reading an empty optional.
    EXPECT_TRUE(errorOf(AIToolFS::names(fixture / "missing", configuration)).value_or(AIToolError {}).isAbsent());

    // Three names against a budget of two give an error, not a list of the first two.
    configuration.maximumEntries = 2;
    EXPECT_EQ(errorOf(AIToolFS::names(fixture / "list", configuration)),
        AIToolError::refused("The directory entry limit was reached; this result is incomplete."));
    // Restores the entry budget, so that the owner is the only thing left to refuse. The expected
    // uid moves by one because an ordinary account cannot give its folder to another.
    configuration = fixture.configuration();
    configuration.uid += 1;
    EXPECT_EQ(errorOf(AIToolFS::names(fixture / "list", configuration)),
        AIToolError::refused("The AI discovery directory is not owned by this account."));
}

// One table over a fixture tree: each row builds one item below "items" and snapshots it.
TEST(AIToolFSTest, SnapshotsRefuseEverythingButPlainOwnedTrees)
{
    struct Case {
        const char *what;
        std::function<void(const AIToolFixture &)> build; // makes "items/x"
        // May be left empty; the loop tests it first, since calling an empty std::function throws.
        std::function<void(AIToolConfiguration &)> configure;
        std::optional<AIToolError> expected; // nothing: a snapshot
    };
    const auto nested = [](int levels) {
        return [levels](const AIToolFixture &fixture) {
            std::string path = "items/x";
            for (int i = 0; i < levels; ++i)
                path += "/d";
            fixture.makeFolder(path);
        };
    };
    // The item counts as an entry too: files(4) makes the folder and four files, five in all,
    // which just fills budget(5).
    const auto files = [](int count) {
        return [count](const AIToolFixture &fixture) {
            fixture.makeFolder("items/x");
            for (int i = 0; i < count; ++i)
                fixture.writeFile("items/x/f" + std::to_string(i));
        };
    };
    const auto budget = [](std::int64_t entries) {
        return [entries](AIToolConfiguration &configuration) { configuration.maximumEntries = entries; };
    };
    // With files(5) and budget(5) the listing itself is refused although five names alone would
    // fit, so the item has already used one of the five places.
    const Case cases[] = {
        {"a directory 128 levels below the item", nested(128), {}, std::nullopt},
        {"a directory 129 levels below the item", nested(129), {}, limitReached},
        {"exactly the entry budget", files(4), budget(5), std::nullopt},
        {"one name more than the listing may hold", files(5), budget(5),
            AIToolError::refused("The directory entry limit was reached; this result is incomplete.")},
        {"one entry more than the walk may record",
            [](const AIToolFixture &fixture) {
                // Five entries against a budget of four: x, a, b, a/1 and a/2. Neither folder
                // holds more than two names, so it is the count over the whole walk that refuses.
                fixture.writeFile("items/x/a/1");
                fixture.writeFile("items/x/a/2");
                fixture.writeFile("items/x/b");
            },
            budget(4), limitReached},
        {"another account's tree", files(1), [](AIToolConfiguration &c) { c.uid += 1; }, unsafeEntry},
        {"a group-writable file", [](const AIToolFixture &fixture) { fixture.writeFile("items/x/f", "data", 0620); },
            {}, unsafeEntry},
        {"a world-writable folder", [](const AIToolFixture &fixture) { fixture.makeFolder("items/x/d", 0703); }, {},
            unsafeEntry},
        {"a link inside the item, recorded but not followed",
            [](const AIToolFixture &fixture) {
                fixture.makeFolder("items/x");
                // /etc normally belongs to root, so a walk that followed the link would meet a
                // foreign owner instead of giving a snapshot.
                fixture.makeSymlink("/etc", "items/x/etc");
            },
            {}, std::nullopt},
        {"the item itself a link",
            [](const AIToolFixture &fixture) {
                fixture.makeFolder("items/real");
                fixture.makeSymlink(fixture / "items/real", "items/x");
            },
            {}, unsafeEntry},
        {"a file with two links",
            [](const AIToolFixture &fixture) {
                // The second name lies outside the item, so only the link count of "f" can reveal
                // it.
                fixture.writeFile("items/x/f");
                ASSERT_EQ(::link((fixture / "items/x/f").c_str(), (fixture / "items/other").c_str()), 0);
            },
            {}, unsafeEntry},
        {"a named pipe",
            [](const AIToolFixture &fixture) {
                fixture.makeFolder("items/x");
                ASSERT_EQ(::mkfifo((fixture / "items/x/pipe").c_str(), 0600), 0);
            },
            {}, unsafeEntry},
    };
    for (const Case &c : cases) {
        // A new fixture for each row, because every row builds the same "items/x".
        AIToolFixture fixture;
        c.build(fixture);
        AIToolConfiguration configuration = fixture.configuration();
        if (c.configure)
            c.configure(configuration);
        const auto snapshot = AIToolFS::snapshot(fixture / "items/x", configuration, AIToolDigest::none);
        if (c.expected) {
            ASSERT_FALSE(snapshot.has_value()) << c.what;
            EXPECT_EQ(errorOf(snapshot), *c.expected) << c.what;
        } else {
            ASSERT_TRUE(snapshot.has_value()) << c.what << ": " << snapshot.error().message();
            // The first record is the item itself, with an empty relative path; the ancestors stop
            // at its parent.
            EXPECT_EQ(snapshot->records.front().relativePath(), "") << c.what;
            EXPECT_EQ(snapshot->ancestors.back().path, fixture / "items") << c.what;
        }
    }
}

TEST(AIToolFSTest, NamedPipesAreNeverOpened)
{
    AIToolFixture fixture;
    fixture.makeFolder("items/x");
    ASSERT_EQ(::mkfifo((fixture / "items/x/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((fixture / "items/pipe").c_str(), 0600), 0);
    // Opening a pipe for reading without a writer can block, so its type has to be known before
    // any open. The errors can't prove that order; the watches can.
    const OpenWatch inner(fixture / "items/x/pipe");
    const OpenWatch item(fixture / "items/pipe");

    // Three routes lead to a pipe: a walk that meets it, an item that is one, and a direct digest.
    // Asked for a digest, the snapshot still gives its own refusal and not the digest's.
    EXPECT_EQ(
        errorOf(AIToolFS::snapshot(fixture / "items/x", fixture.configuration(), AIToolDigest::none)), unsafeEntry);
    EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / "items/pipe", fixture.configuration(), AIToolDigest::sha256)),
        unsafeEntry);
    const auto parent = AIToolFS::chain(fixture / "items");
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "pipe", 100, ::getuid())), unfitFile);
    EXPECT_FALSE(inner.opened());
    EXPECT_FALSE(item.opened());
}

TEST(AIToolFSTest, RecordsSortByBytesWithTheItemFirst)
{
    AIToolFixture fixture;
    fixture.writeFile("item/a/b");
    fixture.writeFile("item/a.txt");
    fixture.writeFile("item/\xff"
                      "raw");
    const auto snapshot = AIToolFS::snapshot(fixture / "item", fixture.configuration(), AIToolDigest::none);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    // '.' is byte 0x2E and '/' is 0x2F, so "a.txt" comes before "a/b", which a folder-by-folder
    // order would reverse. The 0xFF name comes last only if bytes compare as unsigned.
    EXPECT_EQ(paths(*snapshot),
        (std::vector<std::string> {"", "a", "a.txt", "a/b",
            "\xff"
            "raw"}));
    EXPECT_EQ(snapshot->sha256, std::nullopt);
}

TEST(AIToolFSTest, DigestsEqualSha256sumAndRespectTheLimit)
{
    AIToolFixture fixture;
    std::string mebibyte(1 << 20, '\0');
    // i * 7 alone repeats every 256 bytes; the second term shifts the pattern by one in each
    // 4096-byte block. Byte 0 is 0 and byte 4096 is 1, so a skipped or swapped block changes the
    // digest.
    for (std::size_t i = 0; i < mebibyte.size(); ++i)
        mebibyte[i] = static_cast<char>(i * 7 + i / 4096);
    fixture.writeFile("chats/empty.jsonl", "");
    fixture.writeFile("chats/big.jsonl", mebibyte);
    AIToolConfiguration configuration = fixture.configuration();
    // Exactly the size of big.jsonl, which must still pass.
    configuration.maximumMetadataBytes = 1 << 20;
    for (const char *name : {"empty.jsonl", "big.jsonl"}) {
        const auto snapshot
            = AIToolFS::snapshot(fixture / (std::string("chats/") + name), configuration, AIToolDigest::sha256);
        ASSERT_TRUE(snapshot.has_value()) << name << ": " << snapshot.error().message();
        EXPECT_EQ(snapshot->sha256, sha256sum(fixture / (std::string("chats/") + name))) << name;
    }
    // A literal for empty input, so this check does not depend on the external tool.
    EXPECT_EQ(AIToolFS::snapshot(fixture / "chats/empty.jsonl", configuration, AIToolDigest::sha256)->sha256,
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    configuration.maximumMetadataBytes = (1 << 20) - 1;
    EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / "chats/big.jsonl", configuration, AIToolDigest::sha256)), unfitFile);
    EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / "chats", configuration, AIToolDigest::sha256)), unfitFile);

    fixture.makeSymlink(fixture / "chats/big.jsonl", "chats/link.jsonl");
    const auto parent = AIToolFS::chain(fixture / "chats");
    ASSERT_TRUE(parent.has_value());
    // The target is a fitting file, so following the link would succeed. ELOOP is what Linux
    // reports when an open with O_NOFOLLOW meets a link.
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "link.jsonl", 1 << 20, ::getuid())),
        AIToolError::filesystem("Cannot pin the AI metadata file.", ELOOP));
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "big.jsonl", 1 << 20, ::getuid() + 1)), unfitFile);
}

TEST(AIToolFSTest, AFileThatGrowsWhileHashedIsRefused)
{
    AIToolFixture fixture;
    fixture.writeFile("chats/a.jsonl", std::string(200'000, 'a'));
    const auto parent = AIToolFS::chain(fixture / "chats");
    ASSERT_TRUE(parent.has_value());
    // Makes a callback that sha256 runs while it reads; it ignores its argument and appends to the
    // file on the first call only. The flag lives in the callback, so each growBy starts afresh.
    const auto growBy = [&](std::size_t bytes) {
        return [&fixture, bytes, grown = false](std::int64_t) mutable {
            if (std::exchange(grown, true))
                return;
            const int fd = ::open((fixture / "chats/a.jsonl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_EQ(::write(fd, std::string(bytes, 'b').data(), bytes), static_cast<ssize_t>(bytes));
            ::close(fd);
        };
    };
    // The grown file has 200,010 bytes, far below the limit, so the change itself is what gets
    // refused.
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "a.jsonl", 1 << 20, ::getuid(), {}, growBy(10))),
        AIToolError::refused("AI metadata changed during verification."));
    // Starts from the 200,010 bytes left by the call above, which fit the limit of 200,020. The
    // append makes 200,110, so the limit is passed during the read and not at its start.
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "a.jsonl", 200'020, ::getuid(), {}, growBy(100))),
        AIToolError::refused("AI metadata changed beyond its bounded read limit."));
}

TEST(AIToolFSTest, MatchesAfterRenameIgnoresOnlyTheMovedItemsChangeTimeAndAncestors)
{
    AIToolFixture fixture;
    fixture.writeFile("from/item/inner/chat.jsonl");
    fixture.makeFolder("to");
    const AIToolConfiguration configuration = fixture.configuration();
    const auto before = AIToolFS::snapshot(fixture / "from/item", configuration, AIToolDigest::none);
    ASSERT_TRUE(before.has_value());
    ::usleep(20'000); // a coarse clock still sees the rename as a later change
    ASSERT_EQ(::rename((fixture / "from/item").c_str(), (fixture / "to/item").c_str()), 0);
    const auto after = AIToolFS::snapshot(fixture / "to/item", configuration, AIToolDigest::none);
    ASSERT_TRUE(after.has_value());
    // Shows that the ancestors really differ; otherwise the match below would not prove that they
    // are ignored.
    EXPECT_NE(before->ancestors, after->ancestors);
    EXPECT_TRUE(AIToolFS::matchesAfterRename(*before, *after));

    AIToolSnapshot digested = *after;
    digested.sha256 = std::string(64, '0');
    EXPECT_FALSE(AIToolFS::matchesAfterRename(*before, digested));
    // The first record is the moved item. Its change time is forgiven, its modification time is
    // not.
    AIToolSnapshot otherRoot = *after;
    otherRoot.records.front().modificationSeconds += 1;
    EXPECT_FALSE(AIToolFS::matchesAfterRename(*before, otherRoot));
    AIToolSnapshot shorter = *after;
    shorter.records.pop_back();
    EXPECT_FALSE(AIToolFS::matchesAfterRename(*before, shorter));

    // 0600 is the mode the file already had. The file lies inside the moved item, where a new
    // change time still counts as a difference.
    ASSERT_EQ(::chmod((fixture / "to/item/inner/chat.jsonl").c_str(), 0600), 0); // only the change time moves
    const auto touched = AIToolFS::snapshot(fixture / "to/item", configuration, AIToolDigest::none);
    ASSERT_TRUE(touched.has_value());
    EXPECT_FALSE(AIToolFS::matchesAfterRename(*before, *touched));
}

} // namespace
} // namespace quarnvel::test
