/*
 * Removes real temporary trees through a visitor and compares what is left on disk, the order of
 * unlinking and the failures reported. The visitor is asked on the way in and again just before an
 * unlink, and is told afterwards what went or failed. Tests use these calls as fixed moments at
 * which to swap files and folders, so races are replayed without threads. A folder beside the tree
 * must come through every table row untouched, which shows that no link was followed.
 */
#include "platform/fs/RemoveTree.h"

#include "platform/UniqueFd.h"

#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;

const char *removalKindName(RemovalFailureKind kind)
{
    // With no default label, compilers that check switches over enumerations can point out a kind
    // added later and not named here.
    switch (kind) {
    case RemovalFailureKind::lookUp:
        return "look-up";
    case RemovalFailureKind::open:
        return "open";
    case RemovalFailureKind::changed:
        return "changed";
    case RemovalFailureKind::listing:
        return "listing";
    case RemovalFailureKind::mount:
        return "mount";
    case RemovalFailureKind::unlink:
        return "unlink";
    }
    return "?";
}

// Keeps the entries a row names and what cannot be removed; records what went and what failed.
class Keeper : public RemovalVisitor {
public:
    std::set<std::string> kept; // relative paths refused on admit
    std::function<void(const std::string &event, const RemovalEntry &)> onStep; // "admit" or "unlinking"
    std::vector<std::string> went; // unlinked, in order
    std::vector<std::string> failures; // kind and relative path

    RemovalStep admit(const RemovalEntry &entry) override
    {
        // The hook runs before the answer is given, so a row can change the disk between the
        // listing of a folder and the opening of its entry.
        if (onStep)
            onStep("admit", entry);
        return kept.contains(entry.relative) ? RemovalStep::keep : RemovalStep::remove;
    }
    RemovalStep unlinking(const RemovalEntry &entry) override
    {
        // At this point folders come with an open descriptor and everything else with none.
        EXPECT_EQ(entry.fd >= 0, entry.stat.isDirectory()) << entry.relative;
        if (onStep)
            onStep("unlinking", entry);
        return RemovalStep::remove;
    }
    RemovalStep unlinked(const RemovalEntry &entry) override
    {
        // The tree's own folder has an empty relative path, so a complete removal ends with an
        // empty string in this list.
        went.push_back(entry.relative);
        return RemovalStep::remove;
    }
    RemovalStep failed(const RemovalFailure &failure) override
    {
        // Answering keep lets the removal go on with the siblings of the failed entry, which the
        // rows count on when they expect later names to go.
        failures.push_back(std::string(removalKindName(failure.kind)) + " " + failure.relative);
        return RemovalStep::keep;
    }
};

// Every entry below folder as "a/b" ("a/b/" for a folder, "a/b -> target" for a link, the
// target shown below folder), without following a link.
std::set<std::string> listing(const std::string &folder)
{
    std::set<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // The extra one drops the slash after the folder: "/t/tree/a" below "/t" becomes "tree/a".
        std::string path = entry.path().string().substr(folder.size() + 1);
        // Links must be tested first, because is_directory looks through a link and would show a
        // link to a folder as a folder.
        if (entry.is_symlink()) {
            const std::string target = fs::read_symlink(entry.path()).string();
            path += " -> " + (target.starts_with(folder) ? target.substr(folder.size() + 1) : target);
        } else if (entry.is_directory()) {
            path += "/";
        }
        entries.insert(std::move(path));
    }
    return entries;
}

// Folders made unwritable by a row are given back, so the fixture can be removed.
void unlock(const std::string &folder)
{
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // Setting permissions follows links, so a link to a folder is passed over to leave its
        // target alone. The iterator enters a folder only on its next step, after the permissions
        // are back.
        if (entry.is_directory() && !entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::owner_all);
    }
}

// A chain of folders "d/d/…" below parent, a file at its end, made through descriptors since
// its paths pass what the system takes whole.
void makeChain(const std::string &parent, std::size_t levels)
{
    UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(fd.get(), "d", 0700), 0) << level;
        // The child is opened through the parent before the assignment lets go of the parent, so
        // only one level stays open. A failed open is caught by the next check, as later calls on
        // the invalid descriptor fail.
        fd = UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    const UniqueFd file(::openat(fd.get(), "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0);
}

// Each row makes "tree" beside "outside" (outside/keep/precious, which must stay whole) and
// removes tree.
TEST(RemoveTree, RemovesChildrenFirstWithoutFollowingLinksAndKeepsWhatThePolicyKeeps)
{
    const bool privileged = ::geteuid() == 0; // passes by permission bits
    const std::set<std::string> outside {"outside/", "outside/keep/", "outside/keep/precious"};
    // The names and slashes of 3,000 levels make about 6,000 bytes, beyond the 4,096 Linux takes
    // in one path, and there are far more levels than the 160 descriptors allowed during the
    // removal.
    constexpr std::size_t deep = 3'000;
    struct Case {
        const char *name;
        std::function<void(const test::TemporaryFolder &)> make;
        std::set<std::string> kept; // by the policy, on admit
        // At a step of the removal (event, relative path), what happens to the disk.
        std::function<void(const test::TemporaryFolder &, const std::string &, const std::string &)> change;
        RemovalEnd end;
        // Everything expected on disk afterwards, including what the row itself put beside the
        // tree.
        std::set<std::string> left; // besides outside
        std::optional<std::vector<std::string>> unlinked; // in order, where the row shows it
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"a link to a folder outside goes as a link, its target stays",
            [](const auto &tree) {
                tree.writeFile("tree/file", "x");
                tree.makeSymlink(tree / "outside/keep", "tree/link");
            },
            {}, {}, RemovalEnd::removed, {}, std::vector<std::string> {"file", "link", ""}, {}},
        {"a folder swapped for a link after the listing is not followed",
            [](const auto &tree) {
                tree.writeFile("tree/a/one", "1");
                tree.writeFile("tree/b", "2");
            },
            {},
            [](const auto &tree, const std::string &event, const std::string &relative) {
                // The name was listed as a folder but is a link by the time it is opened. The open
                // is refused, "b" still goes, and the tree stays because it is not empty.
                if (event == "admit" && relative == "a") {
                    fs::rename(tree / "tree/a", tree / "aside");
                    fs::create_directory_symlink(tree / "outside/keep", tree / "tree/a");
                }
            },
            RemovalEnd::kept, {"tree/", "tree/a -> outside/keep", "aside/", "aside/one"},
            std::vector<std::string> {"b"}, {"open a"}},
        {"a folder moved away while it is emptied is left where it went",
            [](const auto &tree) {
                tree.writeFile("tree/a/one", "1");
                tree.writeFile("tree/a/two", "2");
            },
            {},
            [](const auto &tree, const std::string &event, const std::string &relative) {
                // The removal holds the folder by descriptor, so "a/two" is still unlinked
                // although the folder is now "aside". The name "a" then leads to something else,
                // so neither the link nor the emptied folder is removed.
                if (event == "unlinking" && relative == "a/one") {
                    fs::rename(tree / "tree/a", tree / "aside");
                    fs::create_directory_symlink(tree / "outside/keep", tree / "tree/a");
                }
            },
            RemovalEnd::kept, {"tree/", "tree/a -> outside/keep", "aside/"},
            std::vector<std::string> {"a/one", "a/two"}, {"changed a"}},
        {"a file another took the name of at its last word stays",
            [](const auto &tree) {
                tree.writeFile("tree/b", "2");
                tree.writeFile("tree/c", "3");
                tree.writeFile("newcomer", "someone else's");
            },
            {},
            [](const auto &tree, const std::string &event, const std::string &relative) {
                // The rename replaces "b" within the last callback before the unlink, so the
                // identity of the file has to be compared after that callback returns.
                if (event == "unlinking" && relative == "b")
                    fs::rename(tree / "newcomer", tree / "tree/b");
            },
            RemovalEnd::kept, {"tree/", "tree/b"}, std::vector<std::string> {"c"}, {"changed b"}},
        {"a folder another took the name of at its last word stays",
            [](const auto &tree) {
                tree.writeFile("tree/a/one", "1");
                tree.makeFolder("newcomer");
            },
            {},
            [](const auto &tree, const std::string &event, const std::string &relative) {
                // By now "a/one" is gone and "a" is empty, which is what lets a folder be renamed
                // over it. The newcomer is empty too, so rmdir would succeed; only the identity
                // check keeps it.
                if (event == "unlinking" && relative == "a")
                    fs::rename(tree / "newcomer", tree / "tree/a");
            },
            RemovalEnd::kept, {"tree/", "tree/a/"}, std::vector<std::string> {"a/one"}, {"changed a"}},
        {"a read-only folder keeps what it holds",
            [](const auto &tree) {
                tree.writeFile("tree/locked/file", "x");
                tree.writeFile("tree/other", "y");
                // Mode 0555 still allows listing and entering but not taking a name out. Only the
                // file is reported as a failure; the folders above it are kept without one of
                // their own.
                ASSERT_EQ(::chmod((tree / "tree/locked").c_str(), 0555), 0);
            },
            {}, {}, privileged ? RemovalEnd::removed : RemovalEnd::kept,
            privileged ? std::set<std::string> {} : std::set<std::string> {"tree/", "tree/locked/", "tree/locked/file"},
            privileged ? std::vector<std::string> {"locked/file", "locked", "other", ""} : std::vector<std::string> {"other"},
            privileged ? std::vector<std::string> {} : std::vector<std::string> {"unlink locked/file"}},
        {"a deep chain goes whole within a few descriptors",
            [](const auto &tree) {
                tree.makeFolder("tree");
                makeChain(tree / "tree", deep);
            }, {}, {},
            RemovalEnd::removed, {}, std::nullopt, {}},
        {"an entry the policy keeps stays with the folders that hold it",
            [](const auto &tree) {
                // Keeping one file keeps "a/b", "a" and the tree as well, with no failure
                // reported, while their other entries still go.
                tree.writeFile("tree/a/b/kept", "1");
                tree.writeFile("tree/a/b/gone", "2");
                tree.writeFile("tree/a/c", "3");
                tree.writeFile("tree/d/e", "4");
            },
            {"a/b/kept"}, {}, RemovalEnd::kept, {"tree/", "tree/a/", "tree/a/b/", "tree/a/b/kept"},
            std::vector<std::string> {"a/b/gone", "a/c", "d/e", "d"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TemporaryFolder tree;
        tree.writeFile("outside/keep/precious", "precious");
        c.make(tree);
        Keeper keeper;
        keeper.kept = c.kept;
        if (c.change)
            keeper.onStep = [&](const std::string &event, const RemovalEntry &entry) { c.change(tree, event, entry.relative); };
        const UniqueFd parent(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        RemovalEnd end;
        {
            // The limit covers the removal alone. The scope ends it before the listing below,
            // which opens folders of its own.
            const test::LoweredOpenFileLimit limit(160);
            end = removeTree(parent.get(), "tree", keeper, {});
        }
        EXPECT_EQ(end, c.end);
        std::set<std::string> left = listing(tree.path());
        // Each outside entry must be found exactly once and is taken out of the set, so the rest
        // can be compared with the row.
        for (const std::string &entry : outside)
            EXPECT_EQ(left.erase(entry), 1u) << entry;
        EXPECT_EQ(left, c.left);
        // The deep row gives no order, only a count: 3,000 folders, the file at the end and the
        // tree itself make 3,002.
        if (c.unlinked)
            EXPECT_EQ(keeper.went, *c.unlinked);
        else
            EXPECT_EQ(keeper.went.size(), deep + 2);
        EXPECT_EQ(keeper.failures, c.failures);
        unlock(tree.path());
    }
}

TEST(RemoveTree, NothingIsUnlinkedOnceTheRemovalIsCancelledOrStopped)
{
    struct Case {
        const char *name;
        bool cancel; // else the policy stops
        RemovalEnd end;
    };
    const Case cases[] = {{"cancelled", true, RemovalEnd::cancelled}, {"stopped", false, RemovalEnd::stopped}};
    for (const Case &c : cases) {
        const test::TemporaryFolder tree;
        // Entries go in name order, so "a" is unlinked first and "b/c" is what must survive.
        tree.writeFile("tree/a", "1");
        tree.writeFile("tree/b/c", "2");
        std::stop_source stop;
        // Just this one callback is replaced; the inherited answers for the others let "a" be
        // removed.
        class Stopper : public RemovalVisitor {
        public:
            Stopper(const Case &c, std::stop_source &stop)
                : m_case(c)
                , m_stop(stop)
            {
            }
            std::vector<std::string> went;
            RemovalStep unlinked(const RemovalEntry &entry) override
            {
                went.push_back(entry.relative);
                // Each row uses one way to end and leaves the other alone: the cancelling row
                // still answers remove, so only the token can stop it, and the stopping row never
                // touches the token.
                if (m_case.cancel)
                    m_stop.request_stop();
                return m_case.cancel ? RemovalStep::remove : RemovalStep::stop;
            }

        private:
            const Case &m_case;
            std::stop_source &m_stop;
        } stopper(c, stop);
        const UniqueFd parent(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_EQ(removeTree(parent.get(), "tree", stopper, stop.get_token()), c.end) << c.name;
        // A second name here would mean that the removal went on after being told to end.
        EXPECT_EQ(stopper.went, std::vector<std::string> {"a"}) << c.name;
        EXPECT_EQ(listing(tree.path()), (std::set<std::string> {"tree/", "tree/b/", "tree/b/c"})) << c.name;
    }
}

} // namespace
} // namespace quarnvel
