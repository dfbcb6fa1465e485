#include "platform/TrashMove.h"

#include "platform/Sys.h"
#include "support/LongNames.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <stop_token>
#include <unistd.h>

namespace quarnvel {
namespace {

// cut is the start of name and ends between two of its characters.
bool cutBetweenCharacters(const std::string &name, const std::string &cut)
{
    return name.starts_with(cut)
        && (cut.size() == name.size() || (static_cast<unsigned char>(name[cut.size()]) & 0xC0) != 0x80);
}

TEST(TrashMove, LongNamesMoveUnderAShortenedFreeNameListedWithTheWholeOriginal)
{
    for (const test::LongName &c : test::longNames()) {
        SCOPED_TRACE(c.label);
        test::TemporaryFolder root;
        const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
        std::vector<std::string> names;
        for (const std::string folder : {"one", "two"}) {
            root.writeFile(folder + "/" + c.name, folder);
            auto parent = sys::openat(AT_FDCWD, root / folder, O_RDONLY | O_DIRECTORY);
            ASSERT_TRUE(parent);
            const std::string original = root / (folder + "/" + c.name);
            const auto moved = moveIntoTrash(location, parent->get(), c.name, original);
            ASSERT_TRUE(moved) << moved.error().message();
            const std::string name = moved->substr(moved->rfind('/') + 1);
            EXPECT_LE(name.size() + std::string_view(".trashinfo").size(), std::size_t {NAME_MAX});
            const std::string stem = names.empty() ? name : name.substr(0, name.rfind(' '));
            EXPECT_TRUE(cutBetweenCharacters(c.name, stem)) << name;
            if (names.empty()) {
                EXPECT_EQ(name == c.name, c.name.size() <= longestTrashName) << name;
            }
            EXPECT_EQ(root.readFile("Trash/files/" + name), folder);
            EXPECT_NE(root.readFile("Trash/info/" + name + ".trashinfo")
                          .find("\nPath=" + TrashLocation::infoPath(original) + "\n"),
                std::string::npos);
            names.push_back(name);
        }
        EXPECT_EQ(names[1], trashCandidate(c.name, 2, " "));
    }
}

TEST(TrashMove, TheNameSearchEndsWithinItsBoundOrAtStop)
{
    test::TemporaryFolder root;
    const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
    const auto folder = location.homeFolder();
    ASSERT_TRUE(folder);

    unsigned tried = 0;
    const auto exhausted = findTrashName(*folder, "report.txt", ".", 1, {}, [&](const std::string &) {
        ++tried;
        return true;
    });
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().code, EEXIST);
    EXPECT_EQ(tried, trashNameAttempts);

    std::stop_source stop;
    stop.request_stop();
    const auto stopped = findTrashName(*folder, "report.txt", ".", 1, stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, ECANCELED);

    root.writeFile("Trash/info/report.txt.trashinfo", "");
    const auto next = findTrashName(*folder, "report.txt", ".");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "report.txt.2");
    EXPECT_EQ(next->attempt, 2u);
}

// Someone who never empties the Trash: every numbered name of one name is taken, and the
// next items of that name still move, each under a name of its own, listed with its origin.
TEST(TrashMove, ATrashFullOfOneNameStillTakesTheNextItem)
{
    test::TemporaryFolder root;
    const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
    ASSERT_TRUE(location.homeFolder());
    root.writeFile("Trash/info/cover.jpg.trashinfo", "");
    for (unsigned n = 2; n <= trashNameAttempts; ++n)
        root.writeFile("Trash/info/cover.jpg " + std::to_string(n) + ".trashinfo", "");
    std::set<std::string> names;
    for (const std::string folder : {"one", "two"}) {
        root.writeFile(folder + "/cover.jpg", folder);
        auto parent = sys::openat(AT_FDCWD, root / folder, O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(parent);
        const auto object = sys::statAt(parent->get(), "cover.jpg");
        ASSERT_TRUE(object);
        const std::string original = root / (folder + "/cover.jpg");
        const auto moved = moveIntoTrash(location, parent->get(), "cover.jpg", original);
        ASSERT_TRUE(moved) << moved.error().message();
        const std::string name = moved->substr(moved->rfind('/') + 1);
        EXPECT_EQ(name, "cover.jpg " + trashNameKey(original, *object));
        EXPECT_EQ(root.readFile("Trash/files/" + name), folder);
        EXPECT_NE(root.readFile("Trash/info/" + name + ".trashinfo").find("\nPath=" + TrashLocation::infoPath(original) + "\n"),
            std::string::npos);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u);
}

// A move starts at the name its plan found free: every name before it was taken or planned
// for another item, so it looks at none of them. Here the names before are free, so a move
// that walked them would take the first. A planned name taken since gives way to the next,
// and a planned name that is none of the item's own starts the search at the first.
TEST(TrashMove, AMoveStartsAtTheNameItsPlanFound)
{
    const std::string cut = test::longNames()[2].name;
    constexpr unsigned keyed = trashNameAttempts + 1;
    struct Case {
        const char *label;
        std::string name;
        unsigned attempt; // the planned candidate's, 0 for planned
        std::string planned; // used when attempt is 0
        unsigned takenFromPlan = 0; // names from the planned one on that another client holds
        unsigned takes = 0; // the attempt the move takes, when it is not the planned one
    };
    const Case cases[] = {
        {"its own name", "report.txt", 1, {}},
        {"a numbered name", "report.txt", 2, {}},
        {"the last numbered name", "report.txt", trashNameAttempts, {}},
        {"its key", "report.txt", keyed, {}},
        {"its key, numbered", "report.txt", keyed + 1, {}},
        {"its last keyed name", "report.txt", trashNameAttempts + trashKeyAttempts, {}},
        {"a name ending in digits, numbered", "clip.7", 12, {}},
        {"a name ending in digits, its own", "clip.7", 1, {}},
        {"a name cut to fit", cut, 3, {}},
        {"a name that is not UTF-8", "caf\xe9.txt", 4, {}},
        {"planned names taken since", "report.txt", 5, {}, 2, 7},
        {"another item's name", "report.txt", 0, "other.txt", 0, 1},
        {"a number with a leading zero", "report.txt", 0, "report.txt.02", 0, 1},
        {"a number past the last", "report.txt", 0, "report.txt." + std::to_string(keyed), 0, 1},
        {"a number below the first", "report.txt", 0, "report.txt.1", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        test::TemporaryFolder root;
        const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
        const auto folder = location.homeFolder();
        ASSERT_TRUE(folder);
        root.writeFile("home/" + c.name, "item");
        auto parent = sys::openat(AT_FDCWD, root / "home", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(parent);
        const auto object = sys::statAt(parent->get(), c.name);
        ASSERT_TRUE(object);
        const std::string original = root / ("home/" + c.name);
        const std::string key = trashNameKey(original, *object);
        const std::string planned = c.attempt ? trashCandidate(c.name, c.attempt, ".", key) : c.planned;
        for (unsigned n = 0; n < c.takenFromPlan; ++n)
            root.writeFile("Trash/info/" + trashCandidate(c.name, c.attempt + n, ".", key) + ".trashinfo", "");

        const auto taken = renameIntoTrash(location, *folder, parent->get(), c.name,
            {.originalPath = original,
                .deletedAt = 0,
                .separator = ".",
                .planned = folder->filesPath + "/" + planned,
                .announce = {},
                .beforeRename = {},
                .stop = {}});
        ASSERT_TRUE(taken) << taken.error().message();
        EXPECT_EQ(*taken, c.takes ? trashCandidate(c.name, c.takes, ".", key) : planned);
        EXPECT_EQ(root.readFile("Trash/files/" + *taken), "item");
    }
}

} // namespace
} // namespace quarnvel
