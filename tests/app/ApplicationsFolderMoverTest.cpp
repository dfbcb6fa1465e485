/*
 * Checks the offer to move a running bundle into the Applications folder, inside a temporary tree.
 * The fixture gives the mover an environment of callbacks that record questions, failures,
 * openings, discards and terminations instead of touching the desktop. A test lays out bundles,
 * sets the answer, calls offerIfNeeded and then reads those records and the files left behind. The
 * callbacks point into the fixture, so it has to outlive the mover.
 */
#include "app/ApplicationsFolderMover.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using Mover = ApplicationsFolderMover;

// The version entry is inserted as raw XML, so a test can pass a key with the wrong type or leave
// it out. The identifier is the one environment() declares.
std::string infoPlist(const std::string &versionEntry)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.quarnvel.app</string>"
        + versionEntry + "</dict></plist>\n";
}

// A fixture tree: an Applications folder, a home with Downloads, and a Trash.
struct MoverFixture {
    MoverFixture()
    {
        root.makeFolder("Applications");
        root.makeFolder("home/Downloads");
        root.writeFile("mountinfo", "");
    }

    // Writes a small bundle with a property list, an executable script and a link, so that a copy
    // can be checked for content, permissions and links.
    void addBundle(const std::string &relative, const std::string &build)
    {
        root.writeFile(relative + "/Contents/Info.plist",
            infoPlist("<key>CFBundleVersion</key><string>" + build + "</string>"));
        root.writeFile(relative + "/Contents/MacOS/Quarnvel", "#!/bin/sh\n", 0755);
        // The target is relative to Contents, so the link still resolves after the bundle has
        // moved.
        root.makeSymlink("MacOS/Quarnvel", relative + "/Contents/Current");
    }

    // Paths are copied, but the callbacks read and write the fixture. Flags set after this call
    // still take effect, and movers made from separate calls share one record.
    Mover::Environment environment()
    {
        Mover::Environment e;
        // The name differs from the destination's on purpose: the tests expect the moved bundle to
        // be called Quarnvel.app, not Quarnvel 2.app.
        e.bundlePath = root / "home/Downloads/Quarnvel 2.app";
        e.bundleIdentifier = "com.quarnvel.app";
        e.home = root / "home";
        e.applicationsFolder = root / "Applications";
        e.declined = [this] { return declined; };
        e.decline = [this] { declined = true; };
        e.isRunning = [this](const std::string &) { return destinationRunning; };
        e.ask = [this](const QString &text) {
            asked << text;
            return answer;
        };
        e.showFailure = [this](const QString &text) { failures << text; };
        // Reports success before returning, so the hand-over is finished when offerIfNeeded
        // returns and the tests can check it without waiting.
        e.open = [this](const std::string &bundle, std::function<void(bool)> done) {
            opened.push_back(bundle);
            done(true);
        };
        e.discard = [this](const std::string &path) -> SysResult<void> {
            if (failDiscard)
                return sysFailure("rename", EACCES);
            // moveToTrash takes an open parent folder and a name, so the path is split at its last
            // slash: for "/x/Applications/Quarnvel.app" that is "/x/Applications" and
            // "Quarnvel.app".
            const auto slash = path.rfind('/');
            auto parent = sys::openat(AT_FDCWD, path.substr(0, slash), O_RDONLY | O_DIRECTORY);
            if (!parent)
                return std::unexpected(parent.error());
            // Recorded only after the refusal and the opening of the parent, so a discard that
            // failed there leaves no trace in the list.
            discarded.push_back(path);
            return moveToTrash(trash, parent->get(), path.substr(slash + 1), path);
        };
        e.terminate = [this] { ++terminations; };
        return e;
    }

    // Lists what lies directly in the Applications folder, so the tests can spot a partial copy
    // left there.
    [[nodiscard]] std::vector<std::string> applications() const
    {
        auto folder = sys::openat(AT_FDCWD, root / "Applications", O_RDONLY | O_DIRECTORY);
        std::vector<std::string> names;
        for (const auto &entry : sys::listDirectory(folder->get()).value_or(std::vector<sys::DirectoryEntry> {}))
            names.push_back(entry.name);
        return names;
    }

    // Must stay above trash, whose initializer builds its paths from root.
    test::TemporaryFolder root;
    TrashLocation trash {root / "home/.local/share/Trash", ::getuid(), root / "mountinfo"};
    bool declined = false;
    bool destinationRunning = false;
    bool failDiscard = false;
    // Left as it is, this answer stands for "Not Now" without the check box.
    Mover::Answer answer {};
    QStringList asked;
    QStringList failures;
    std::vector<std::string> opened;
    std::vector<std::string> discarded;
    int terminations = 0;
};

// MoverFixture is a struct of its own so that the refusal test can make a fresh tree for each case
// instead of sharing one.
class MoverTest : public ::testing::Test, public MoverFixture { };

TEST_F(MoverTest, BuildNumbersPlaceNamesAndTheApplicationsFolders)
{
    struct BuildCase {
        std::string entry;
        std::int64_t build;
    };
    // A build is a string holding a whole number that fits 64 bits, with an optional sign. Text
    // such as 1.4, an empty string, a value beyond about 9.2e18, an integer element or a missing
    // key counts as 0.
    const BuildCase builds[] = {
        {"<key>CFBundleVersion</key><string>120</string>", 120},
        {"<key>CFBundleVersion</key><string>+7</string>", 7},
        {"<key>CFBundleVersion</key><string>-3</string>", -3},
        {"<key>CFBundleVersion</key><string>1.4</string>", 0},
        {"<key>CFBundleVersion</key><string></string>", 0},
        {"<key>CFBundleVersion</key><string>99999999999999999999</string>", 0},
        {"<key>CFBundleVersion</key><integer>12</integer>", 0},
        {"", 0},
    };
    for (const BuildCase &c : builds) {
        root.writeFile("B.app/Contents/Info.plist", infoPlist(c.entry));
        EXPECT_EQ(Mover::build(root / "B.app"), c.build) << c.entry;
    }
    EXPECT_EQ(Mover::build(root / "Missing.app"), 0);

    EXPECT_EQ(Mover::placeName("/home/a/Downloads/Quarnvel 2.app"), "your Downloads folder");
    // A bundle directly inside a folder of /Volumes is named after the disk image. One folder
    // deeper, as with Sub, it is named after its parent again.
    EXPECT_EQ(Mover::placeName("/Volumes/Quarnvel/Quarnvel.app"), "the Quarnvel disk image");
    EXPECT_EQ(Mover::placeName("/Volumes/Quarnvel/Sub/Quarnvel.app"), "your Sub folder");

    root.makeFolder("Applications/Utilities/Q.app");
    root.makeFolder("home/Applications/Q.app");
    root.makeFolder("ApplicationsOld/Q.app");
    root.makeSymlink(root / "Applications/Utilities", "home/Downloads/linked");
    const Mover mover(environment());
    struct PlaceCase {
        std::string bundle;
        bool inApplications;
    };
    // Links are resolved, so the linked bundle counts as being in Applications/Utilities.
    // ApplicationsOld only shares the first letters and must not match. The first bundle was never
    // created, so the answer does not depend on it existing.
    const PlaceCase places[] = {
        {"Applications/Quarnvel.app", true},
        {"Applications/Utilities/Q.app", true},
        {"home/Applications/Q.app", true},
        {"home/Downloads/linked/Q.app", true},
        {"ApplicationsOld/Q.app", false},
        {"home/Downloads/Quarnvel 2.app", false},
    };
    for (const PlaceCase &c : places)
        EXPECT_EQ(mover.isInApplications(root / c.bundle), c.inApplications) << c.bundle;
}

TEST_F(MoverTest, ANewerCopyInApplicationsOpensWithoutAsking)
{
    addBundle("Applications/Quarnvel.app", "120");
    addBundle("home/Downloads/Quarnvel 2.app", "118");
    Mover(environment()).offerIfNeeded();
    EXPECT_TRUE(asked.isEmpty());
    // Build 120 in place beats the 118 being run, so the installed copy is opened and this one
    // quits. Nothing is discarded, so the older download stays.
    EXPECT_EQ(opened, std::vector<std::string> {root / "Applications/Quarnvel.app"});
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(discarded.empty());
    EXPECT_EQ(Mover::build(root / "Applications/Quarnvel.app"), 120);
}

TEST_F(MoverTest, AcceptingReplacesAnOlderCopyAndTrashesItAfterTheNewOneIsInPlace)
{
    // "1.4" is no whole number and reads as build 0, so the incoming 7 counts as newer.
    addBundle("Applications/Quarnvel.app", "1.4");
    addBundle("home/Downloads/Quarnvel 2.app", "7");
    answer = {.move = true, .dontAskAgain = true};
    Mover(environment()).offerIfNeeded();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().startsWith("Quarnvel is running from your Downloads folder. From Applications"));
    // The check box is honoured even though the move was accepted.
    EXPECT_TRUE(declined);
    EXPECT_EQ(Mover::build(root / "Applications/Quarnvel.app"), 7);
    struct stat info {};
    ASSERT_EQ(::stat((root / "Applications/Quarnvel.app/Contents/MacOS/Quarnvel").c_str(), &info), 0);
    // The copy has to keep the executable bit, or the application could not start, and carry the
    // link over as a link.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(sys::readlinkat(AT_FDCWD, root / "Applications/Quarnvel.app/Contents/Current"), "MacOS/Quarnvel");
    EXPECT_EQ(applications(), std::vector<std::string> {"Quarnvel.app"}); // no hidden copy left behind
    // The old copy went to the Trash, then the source after the hand-over.
    ASSERT_EQ(discarded.size(), 2u);
    EXPECT_EQ(discarded[1], root / "home/Downloads/Quarnvel 2.app");
    // The old copy may have been set aside under another name before it was discarded, so its
    // place in the Trash is derived from the recorded path.
    const std::string trashed = "home/.local/share/Trash/files/" + discarded[0].substr(discarded[0].rfind('/') + 1);
    EXPECT_NE(root.readFile(trashed + "/Contents/Info.plist").find("<string>1.4</string>"), std::string::npos);
    EXPECT_EQ(terminations, 1);
}

TEST(ApplicationsFolderMover, RefusalsAndFailuresLeaveTheWorkingCopyInPlace)
{
    struct Case {
        const char *name;
        std::function<void(MoverFixture &)> arrange;
        const char *failure;
    };
    const char *olderOpen = "An older Quarnvel from Applications is open. Quit it, then open this copy again and "
                            "choose Move to Applications.";
    const char *dragIt
        = "Quit Quarnvel, drag it into the Applications folder in the file manager, then open it from there.";
    const Case cases[] = {
        {"older copy running", [](MoverFixture &f) { f.destinationRunning = true; }, olderOpen},
        {"copy fails",
            [](MoverFixture &f) { ::mkfifo((f.root / "home/Downloads/Quarnvel 2.app/pipe").c_str(), 0600); }, dragIt},
        {"old copy cannot go to the Trash", [](MoverFixture &f) { f.failDiscard = true; }, dragIt},
    };
    for (const Case &c : cases) {
        MoverFixture f;
        f.addBundle("Applications/Quarnvel.app", "3");
        f.addBundle("home/Downloads/Quarnvel 2.app", "7");
        f.answer = {.move = true};
        // Runs after the bundles are written, because the pipe needs the source bundle to exist.
        c.arrange(f);
        Mover(f.environment()).offerIfNeeded();
        // Comparing the whole list also checks that the user sees exactly one message.
        EXPECT_EQ(f.failures, QStringList {c.failure}) << c.name;
        EXPECT_EQ(Mover::build(f.root / "Applications/Quarnvel.app"), 3) << c.name;
        EXPECT_TRUE(f.opened.empty()) << c.name;
        // A partial copy goes to the Trash rather than staying hidden beside the application.
        if (!f.failDiscard) {
            // With failDiscard on, nothing can be cleared away through the callback, so the
            // folder's listing is checked only in the other cases.
            EXPECT_EQ(f.applications(), std::vector<std::string> {"Quarnvel.app"}) << c.name;
        }
    }
}

TEST_F(MoverTest, TheGatesCloseTheOffer)
{
    addBundle("home/Downloads/Quarnvel 2.app", "7");
    struct Case {
        const char *name;
        std::function<void(Mover::Environment &)> change;
    };
    const Case cases[] = {
        {"not a bundle", [](Mover::Environment &e) { e.bundlePath = "/usr/bin/quarnvel"; }},
        {"no bundle", [](Mover::Environment &e) { e.bundlePath.reset(); }},
        {"another identifier", [](Mover::Environment &e) { e.bundleIdentifier = "com.quarnvel.app.QA"; }},
        {"declined", [](Mover::Environment &e) { e.declined = [] { return true; }; }},
        {"already in Applications",
            [this](Mover::Environment &e) { e.bundlePath = root / "home/Applications/Quarnvel.app"; }},
    };
    for (const Case &c : cases) {
        // Each case starts from an environment that would lead to a question and changes one
        // thing, so only that change can account for the silence.
        Mover::Environment e = environment();
        c.change(e);
        Mover(e).offerIfNeeded();
        EXPECT_TRUE(asked.isEmpty()) << c.name;
    }
    // "Not Now" without the check box: asked again next time; with it: never again.
    Mover(environment()).offerIfNeeded();
    answer = {.move = false, .dontAskAgain = true};
    Mover(environment()).offerIfNeeded();
    Mover(environment()).offerIfNeeded();
    // Three offers give two questions: the plain refusal, then the one with the check box, which
    // sets declined and silences the third.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(applications().empty());
    // This program on Linux is never run from a bundle.
    EXPECT_FALSE(Mover::Environment::production().bundlePath.has_value());
}

} // namespace
} // namespace quarnvel
