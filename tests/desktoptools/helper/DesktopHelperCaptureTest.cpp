/*
 * Checks the two steps by which a helper file is taken out of its place. Review looks at the file
 * and its folder and keeps the bytes and their hash in an entry. Capture takes that entry, refuses
 * if file or folder has changed since, and moves the file into a stage folder. Each test works on
 * a new fixture with its own root, and refusals are compared by their exact sentence.
 */
#include "desktoptools/helper/DesktopHelperCapture.h"

#include "DesktopHelperRemovalFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::DesktopHelperRemovalFixture;

// Sorted because a directory iterator gives its entries in no fixed order.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(DesktopHelperCapture, ReviewRefusesWhatIsNotOneProtectedFileOfTheOwner)
{
    const std::string linked = "A required helper access artifact is missing or linked.";
    const std::string unsafe = "A helper artifact is linked, foreign, writable, locked or outside its size bound.";
    const std::string parent = "The helper artifact directory is not owned and protected.";
    struct Case {
        const char *name;
        std::function<void(DesktopHelperRemovalFixture &)> change;
        std::string sentence;
        // Added to the owner that review is told to expect. The files themselves stay as they are,
        // so the case of another account needs no right to change owners.
        std::uint32_t uidOffset = 0;
    };
    // Each change breaks one condition of a fixture that is otherwise in order. The size cases sit
    // at the edges of the allowed range: 0 bytes is refused, and so are 4097 with a bound of 4096.
    // Faults of the folder have a sentence of their own.
    const Case cases[] = {
        {"missing", [](auto &f) { ::unlink(f.rule().c_str()); }, linked},
        {"symbolic link",
            [](auto &f) {
                ::rename(f.rule().c_str(), (f.root + "/home/rule").c_str());
                ::symlink((f.root + "/home/rule").c_str(), f.rule().c_str());
            },
            linked},
        {"two links", [](auto &f) { ::link(f.rule().c_str(), (f.root + "/home/rule").c_str()); }, unsafe},
        {"group-writable", [](auto &f) { ::chmod(f.rule().c_str(), 0460); }, unsafe},
        {"empty", [](auto &f) { f.write(f.rule(), "", 0440); }, unsafe},
        {"above its bound", [](auto &f) { f.write(f.rule(), std::string(4097, '#'), 0440); }, unsafe},
        {"group-writable folder", [](auto &f) { ::chmod((f / "/etc/sudoers.d").c_str(), 0775); }, parent},
        {"folder of another account", [](auto &) {}, parent, 1},
    };
    for (const Case &c : cases) {
        DesktopHelperRemovalFixture fixture;
        c.change(fixture);
        const auto entry = DesktopHelperRemovalEntry::review(fixture.rule(), fixture.owner + c.uidOffset, 4096);
        ASSERT_FALSE(entry) << c.name;
        EXPECT_EQ(entry.error().sentence, c.sentence) << c.name;
    }
}

TEST(DesktopHelperCapture, CaptureMovesTheReviewedBytesAsideAndNeverOverwrites)
{
    DesktopHelperRemovalFixture fixture;
    const std::string bytes = fixture.read(fixture.rule());
    const auto entry = DesktopHelperRemovalEntry::review(fixture.rule(), fixture.owner, 4096);
    ASSERT_TRUE(entry) << entry.error().sentence;
    EXPECT_EQ(entry->data, bytes);
    EXPECT_EQ(entry->hash, DesktopHelperRemovalEntry::digest(bytes));

    // Declared outside the block so that the stage can still be examined after the capture object
    // is gone.
    std::string stage;
    {
        auto capture = DesktopHelperCapturedFile::capture(*entry);
        ASSERT_TRUE(capture) << capture.error().sentence;
        EXPECT_FALSE(fixture.exists(fixture.rule()));
        // The address without its last part is the stage folder, which should hold the moved file
        // and nothing else.
        stage = (*capture)->url().substr(0, (*capture)->url().rfind('/'));
        EXPECT_EQ(namesIn(stage), std::vector<std::string> {"artifact"});
        EXPECT_EQ(fixture.read((*capture)->url()), bytes);
        EXPECT_TRUE((*capture)->verify()); // although the rename moved the change time

        // A file that reappears at the source path is reported and left alone.
        fixture.write(fixture.rule(), "newcomer\n", 0440);
        const auto verified = (*capture)->verify();
        ASSERT_FALSE(verified);
        EXPECT_EQ(
            verified.error().sentence, "A helper access path reappeared during revocation; it was not overwritten.");
        EXPECT_EQ(fixture.read(fixture.rule()), "newcomer\n");
    }
    // Released with its file still inside: the stage stays.
    EXPECT_EQ(namesIn(stage), std::vector<std::string> {"artifact"});

    // Released after its file left: the empty stage goes.
    ::unlink(fixture.rule().c_str());
    // The second half uses the unit file, since the rule file is still lying in the first stage.
    const auto again = DesktopHelperRemovalEntry::review(fixture.unit(), fixture.owner, 16'384);
    ASSERT_TRUE(again);
    {
        auto capture = DesktopHelperCapturedFile::capture(*again);
        ASSERT_TRUE(capture);
        stage = (*capture)->url().substr(0, (*capture)->url().rfind('/'));
        // Moves the file back by hand. setCaptured(false) then tells the object that it holds
        // nothing any more, and its release removes the empty stage.
        ASSERT_EQ(::rename((*capture)->url().c_str(), fixture.unit().c_str()), 0);
        (*capture)->setCaptured(false);
    }
    EXPECT_FALSE(fixture.exists(stage));
}

TEST(DesktopHelperCapture, ChangesAfterReviewAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(DesktopHelperRemovalFixture &)> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"one byte, same size",
            [](auto &f) {
                // Changes one byte and keeps the length, so comparing sizes would not notice it.
                std::string bytes = f.read(f.unit());
                bytes[0] = '#';
                f.write(f.unit(), bytes, 0644);
            },
            "A helper access artifact changed before revocation."},
        {"folder replaced",
            [](auto &f) {
                // The new folder has the same path and mode and a copy of the same file. Only its
                // identity differs, so comparing paths and contents would not be enough.
                const std::string folder = f / "/etc/systemd/system";
                std::filesystem::rename(folder, f.root + "/home/old");
                std::filesystem::create_directory(folder);
                ::chmod(folder.c_str(), 0755);
                std::filesystem::copy_file(
                    f.root + "/home/old/" + std::filesystem::path(f.unit()).filename().string(), f.unit());
            },
            "A helper artifact parent was moved or replaced."},
    };
    for (const Case &c : cases) {
        DesktopHelperRemovalFixture fixture;
        const auto entry = DesktopHelperRemovalEntry::review(fixture.unit(), fixture.owner, 16'384);
        ASSERT_TRUE(entry) << c.name;
        c.change(fixture);
        const auto capture = DesktopHelperCapturedFile::capture(*entry);
        ASSERT_FALSE(capture) << c.name;
        EXPECT_EQ(capture.error().sentence, c.sentence) << c.name;
        // A refused capture must leave the file where it was.
        EXPECT_TRUE(fixture.exists(fixture.unit())) << c.name;
    }
}

} // namespace
} // namespace quarnvel
