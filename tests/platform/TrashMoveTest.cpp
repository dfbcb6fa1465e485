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

} // namespace
} // namespace quarnvel
