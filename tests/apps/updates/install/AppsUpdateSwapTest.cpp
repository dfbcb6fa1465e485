/*
 * Exercises the replacement of an installed app by a verified candidate. A Swap object holds both
 * bundles and a plan that fits the installed one; a test bends one condition, calls replace, then
 * compares the message, the installed version and the names left in the application folder. The
 * steps it observes are target checks, a staged copy in a hidden folder, the capture of the
 * installed app under a backup name, the rename of the staged copy into place and a second
 * verification there. Further tests cover the disposal of the backup, the plan's age, file modes
 * and cancellation.
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "AppsUpdateViewerBundle.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An installed viewer 1.0, reviewed now, and a candidate 2.0 outside the application folder.
struct Swap {
    // Has to stay ahead of app and candidate, whose initialisers build their paths from it.
    AppsFixture fixture;
    AppsUpdateInstaller installer;
    AppsUpdatePlan plan;
    std::string app = fixture / "Applications/Viewer.app";
    std::string candidate = fixture / "Image/Viewer.app";
    int validations = 0;

    Swap()
    {
        installer.configuration = fixture.configuration();
        // The installer's time and the plan's creation time are the same fixed value, so the
        // plan's age is zero however long the tests take.
        installer.environment.now = [] { return clock; };
        // Captures this, so a Swap must not be copied or moved: the copied hook would still count
        // in the original object.
        installer.fixtureValidation = [this](const std::string &, const std::string &) {
            ++validations;
            return AppsUpdateResult<void> {};
        };
        fixture.makeBundle("Applications/Viewer.app", viewer("1.0"));
        fixture.makeBundle("Image/Viewer.app", viewer("2.0"));
        plan.entry.application = inventoried(app, installer.configuration);
        // Records the files as they are at review time. A later change in the bundle, such as an
        // added file, makes replace refuse.
        plan.entry.application.snapshot = AppsFS::measure(app, installer.configuration).value().snapshot;
        plan.entry.installedVersion = "1.0";
        plan.entry.source = AppsUpdateSource {};
        plan.entry.source->kind = AppsUpdateSourceKind::electron;
        plan.metadataDigest = *plan.entry.application.metadataDigest;
        plan.createdAt = clock;
    }
    // The names in the application folder, hidden ones with their UUID cut off.
    std::vector<std::string> folder() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(fixture / "Applications")) {
            std::string name = entry.path().filename().string();
            // The part after the first hyphen differs from run to run.
            // ".Viewer.app.QuarnvelBackup-1234" becomes ".Viewer.app.QuarnvelBackup"; a hidden
            // name without a hyphen stays whole, since substr then runs to the end.
            if (name.starts_with('.'))
                name = name.substr(0, name.find('-'));
            names.push_back(name);
        }
        // Directory iteration has no set order. After sorting, hidden names come first, because a
        // dot sorts before letters, and the expected lists are written that way.
        std::ranges::sort(names);
        return names;
    }
    // Gives "none" both when the property list cannot be read and when it has no short version, so
    // a bundle replaced by an empty folder and an update without that key look alike here.
    std::string installedVersion() const
    {
        const auto info = AppsUpdateParsing::info(app);
        const auto found = info ? info->find("CFBundleShortVersionString") : PlistValue::Dictionary::const_iterator {};
        return info && found != info->end() ? *found->second.get<std::string>() : "none";
    }
    // Returns the full path of an entry whose name starts with the prefix, for messages that quote
    // a path with a generated suffix. Iteration order is unspecified, so the prefix should fit a
    // single entry.
    std::string hidden(const std::string &prefix) const
    {
        for (const auto &entry : fs::directory_iterator(fixture / "Applications"))
            if (entry.path().filename().string().starts_with(prefix))
                return entry.path().string();
        return "none";
    }
};

TEST(AppsUpdateSwapTest, SwapsRestoresAndRollsBack)
{
    const std::string hookFailure = "The test hook refused.";
    struct Case {
        std::string name;
        std::function<void(Swap &)> change;
        // A function rather than a string, because the backup's full name does not exist until
        // replace has run.
        std::function<std::string(const Swap &)> message;
        std::string version; // installed afterwards
        std::vector<std::string> folder;
    };
    const Case cases[] = {
        {"updated, backup kept in a fixture", [](Swap &) {},
            [](const Swap &s) {
                return "Updated to 2.0. The previous app is preserved at " + s.hidden(".Viewer.app.QuarnvelBackup-")
                    + ".";
            },
            "2.0", {".Viewer.app.QuarnvelBackup", "Viewer.app"}},
        {"no short version",
            [](Swap &s) {
                // Leaves out the short version but keeps a bundle version of 2.0, so the update
                // still goes through and the message falls back to "new version".
                s.fixture.writeFile("Image/Viewer.app/Contents/Info.plist",
                    serializePropertyList(
                        PlistValue(PlistValue::Dictionary {
                            {"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleVersion", "2.0"}}),
                        PropertyListFormat::xml));
            },
            [](const Swap &s) {
                return "Updated to new version. The previous app is preserved at "
                    + s.hidden(".Viewer.app.QuarnvelBackup-") + ".";
            },
            "none", {".Viewer.app.QuarnvelBackup", "Viewer.app"}},
        {"the staged copy fails verification",
            [&](Swap &s) {
                // Refuses at the first verification, before the capture. The installed app is
                // never moved, and the staging folder is left behind.
                s.installer.fixtureValidation = [&](const std::string &, const std::string &) {
                    return AppsUpdateResult<void>(std::unexpected(AppsUpdateError::refused(hookFailure)));
                };
            },
            [&](const Swap &) { return hookFailure; }, "1.0", {".QuarnvelUpdate", "Viewer.app"}},
        {"a failure right after the capture",
            [&](Swap &s) {
                // The installed app has already been moved to its backup name at this point.
                // Version 1.0 and no backup name in the folder show that it was moved back.
                s.installer.fixtureAfterBackup
                    = [&] { return AppsUpdateResult<void>(std::unexpected(AppsUpdateError::refused(hookFailure))); };
            },
            [&](const Swap &) { return hookFailure; }, "1.0", {".QuarnvelUpdate", "Viewer.app"}},
        {"an object placed under the bundle name after the capture",
            [](Swap &s) {
                s.installer.fixtureAfterBackup = [&s] {
                    // Takes the bundle's name while the app sits under its backup name. Neither
                    // the update nor the old app may overwrite the newcomer, so the old app stays
                    // in the backup and the message says where. The version reads "none" because
                    // the new folder is empty.
                    s.fixture.makeFolder("Applications/Viewer.app");
                    return AppsUpdateResult<void> {};
                };
            },
            [](const Swap &s) {
                return "The previous app is preserved at " + s.hidden(".Viewer.app.QuarnvelBackup-")
                    + ". Restore it after resolving the occupied destination.";
            },
            "none", {".QuarnvelUpdate", ".Viewer.app.QuarnvelBackup", "Viewer.app"}},
        {"the installed update fails verification",
            [&](Swap &s) {
                s.installer.fixtureValidation = [&s, &hookFailure](const std::string &, const std::string &checked) {
                    // The staged copy passes because its path differs from the final one; the
                    // refusal comes once the update stands in the app's place. The old app then
                    // returns, and the rejected update is kept under a QuarnvelFailed name.
                    if (checked == s.app)
                        return AppsUpdateResult<void>(std::unexpected(AppsUpdateError::refused(hookFailure)));
                    return AppsUpdateResult<void> {};
                };
            },
            [&](const Swap &) { return hookFailure; }, "1.0", {".Viewer.app.QuarnvelFailed", "Viewer.app"}},
        {"a backup name taken before the capture",
            [](Swap &s) {
                s.installer.beforeRename = [&s](const std::string &, const std::string &to) {
                    // Creates the destination just before the rename and then lets it proceed. A
                    // plain rename may replace an empty folder, so the expected failure requires
                    // one that refuses an existing name. The backup entry in the expected folder
                    // is this empty one; the app itself never moved.
                    if (to.starts_with(".Viewer.app.QuarnvelBackup-"))
                        s.fixture.makeFolder("Applications/" + to);
                    return true;
                };
            },
            [](const Swap &) { return std::string("Could not preserve the installed app before replacement."); }, "1.0",
            {".QuarnvelUpdate", ".Viewer.app.QuarnvelBackup", "Viewer.app"}},
        {"the swap rename fails",
            [](Swap &s) {
                // Returns false just when both names are "Viewer.app", which is the staged copy
                // going into place. The capture goes from "Viewer.app" to a backup name and the
                // restore starts from that backup name, so both are let through and the old app
                // comes back.
                s.installer.beforeRename
                    = [](const std::string &from, const std::string &to) { return from != "Viewer.app" || to != from; };
            },
            [](const Swap &) { return std::string("The verified update could not replace the installed app."); }, "1.0",
            {".QuarnvelUpdate", "Viewer.app"}},
        {"a folder others may write", [](Swap &s) { ::chmod((s.fixture / "Applications").c_str(), 0777); },
            [](const Swap &) {
                return std::string("The application folder is not owned and writable by this account.");
            },
            "1.0", {"Viewer.app"}},
        {"the installed app changed",
            [](Swap &s) { s.fixture.writeFile("Applications/Viewer.app/Contents/extra", "x"); },
            [](const Swap &) {
                return std::string("The installed app files changed after review. Refresh before retrying.");
            },
            "1.0", {"Viewer.app"}},
    };
    for (const Case &c : cases) {
        Swap swap;
        c.change(swap);
        const auto result = swap.installer.replace(swap.plan, swap.candidate);
        // Success and failure are compared through the same text, so a mismatch prints the actual
        // message in either case.
        EXPECT_EQ(result ? result->message : result.error().message(), c.message(swap)) << c.name;
        EXPECT_EQ(swap.installedVersion(), c.version) << c.name;
        EXPECT_EQ(swap.folder(), c.folder) << c.name;
        ::chmod((swap.fixture / "Applications").c_str(), 0755);
    }
}

// The previous version's move to the Trash, once the update is in place: a move the user
// can mend (a full disk, a Trash that is a link) says so in the words every mover uses, any
// other failure only where the previous app is.
TEST(AppsUpdateSwapTest, ThePreviousVersionsMoveToTheTrashSaysWhyItStayed)
{
    const std::string backup = "/home/someone/Applications/.Viewer.app.QuarnvelBackup-1";
    const std::string kept = "Updated to 2.0. The previous app is preserved at " + backup + ".";
    const std::string full = kept + " The disk is full, so nothing was moved. Free some space, then try again.";
    struct Case {
        const char *name;
        // Has three states: no value when no move was attempted, a success, or the error that
        // stopped the move. SysResult<void> {} is the success and must not be confused with
        // std::nullopt.
        std::optional<SysResult<void>> trashed;
        std::string message;
    };
    const Case cases[] = {
        {"moved", SysResult<void> {}, "Updated to 2.0. The previous version was moved to the Trash."},
        {"no move made", std::nullopt, kept},
        {"a full disk", SysResult<void>(std::unexpected(SysError {"write", ENOSPC})), full},
        {"a quota reached", SysResult<void>(std::unexpected(SysError {"openat", EDQUOT})), full},
        {"a Trash that is a link", SysResult<void>(std::unexpected(SysError {"openat", ELOOP})),
            kept
                + " Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a "
                  "folder in its place, then try again."},
        {"another volume", SysResult<void>(std::unexpected(SysError {"renameat2", EXDEV})), kept},
    };
    // The two space errors, ENOSPC and EDQUOT, share one sentence, and ELOOP gets the one about
    // the link. EXDEV adds nothing to the preserved path.
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateInstaller::updatedMessage("2.0", backup, c.trashed), c.message) << c.name;
}

// The previous version goes to the Trash when there is one to take it (a fixture has none),
// and the message says where it is: in the Trash only when the move happened.
TEST(AppsUpdateSwapTest, TheMessageFollowsWhereThePreviousVersionWent)
{
    // The folder case creates nothing beforehand: the Trash path does not exist yet, and the move
    // has to make what it needs. In the file case a plain file blocks that path.
    enum class Trash { none, folder, file };
    struct Case {
        const char *name;
        Trash trash;
        bool moved;
        std::string sentence; // after the preserved path
    };
    const Case cases[] = {
        {"no Trash", Trash::none, false, ""},
        {"a Trash that takes it", Trash::folder, true, ""},
        {"a Trash that is a file", Trash::file, false,
            " Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder "
            "in its place, then try again."},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        folder.writeFile("Applications/.Viewer.app.QuarnvelBackup-1/Contents/Info.plist", "1.0");
        if (c.trash == Trash::file)
            folder.writeFile("Trash", "not a folder");
        const std::string backup = folder / "Applications/.Viewer.app.QuarnvelBackup-1";
        // The backup is named relative to this open folder, so the descriptor has to stay open
        // until disposeOfBackup returns. O_DIRECTORY makes the open fail on anything that is not a
        // folder.
        const auto parent = sys::openat(AT_FDCWD, folder / "Applications", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(parent);
        const TrashLocation trash(folder / "Trash", ::getuid(), "/proc/self/mountinfo");
        // A null pointer means there is no Trash to use. The full path in backup goes along with
        // the folder and name because the message quotes it.
        const std::string message = AppsUpdateInstaller::disposeOfBackup(c.trash == Trash::none ? nullptr : &trash,
            parent->get(), ".Viewer.app.QuarnvelBackup-1", backup, "2.0");
        if (c.moved) {
            EXPECT_EQ(message, "Updated to 2.0. The previous version was moved to the Trash.") << c.name;
            EXPECT_FALSE(fs::exists(backup)) << c.name;
            // The bundle keeps its hidden name and its contents in the files folder of the Trash.
            EXPECT_TRUE(fs::exists(folder / "Trash/files/.Viewer.app.QuarnvelBackup-1/Contents/Info.plist"))
                << c.name;
        } else {
            EXPECT_EQ(message, "Updated to 2.0. The previous app is preserved at " + backup + "." + c.sentence)
                << c.name;
            // Whatever kept the move from happening, the old app has to be intact at the path the
            // message gives.
            EXPECT_TRUE(fs::exists(backup + "/Contents/Info.plist")) << c.name;
        }
    }
}

TEST(AppsUpdateSwapTest, AcceptsAPlanForAnHour)
{
    struct Case {
        std::chrono::seconds age;
        bool eligible;
    };
    // Both limits are inclusive. A plan 3600 seconds old passes and one of 3601 does not; a
    // negative age is a plan dated ahead of the clock, accepted up to 60 seconds.
    for (const Case c : {Case {3600s, true}, Case {3601s, false}, Case {-60s, true}, Case {-61s, false}}) {
        Swap swap;
        // Subtracting a negative age moves the date forward: an age of -60 gives clock + 60
        // seconds.
        swap.plan.createdAt = clock - c.age;
        const auto checked = swap.installer.validateTarget(swap.plan);
        EXPECT_EQ(checked ? "eligible" : checked.error().message(),
            c.eligible ? "eligible" : "The reviewed application is no longer eligible for replacement.")
            << c.age.count();
    }
    Swap cancelled;
    std::stop_source stop;
    // The stop is already requested when replace starts, so it reports a cancellation although the
    // plan and candidate are good.
    stop.request_stop();
    const auto result = cancelled.installer.replace(cancelled.plan, cancelled.candidate, stop.get_token());
    ASSERT_TRUE(!result && result.error().apps());
    EXPECT_TRUE(result.error().apps()->isCancelled());
}

// The installed copy of a downloaded bundle keeps no set-id or sticky bit and nothing group
// or others may write, whatever the archive asked for.
TEST(AppsUpdateSwapTest, TheInstalledCopyDropsSetIDBitsAndSharedWrites)
{
    Swap swap;
    swap.fixture.writeFile("Image/Viewer.app/Contents/MacOS/tool", "#!/bin/sh\n");
    struct Case {
        std::string relative;
        mode_t given;
        mode_t installed;
    };
    // The installed mode is the given one without 07000 and 022: 06777 becomes 0777 and then 0755,
    // while 0664 becomes 0644. The owner's bits and the execute bits survive, so the tool can
    // still be run.
    const Case cases[] = {
        {"Contents/MacOS/tool", 06777, 0755},
        {"Contents/MacOS", 01777, 0755},
        {"Contents/Info.plist", 0664, 0644},
        {"Contents", 02775, 0755},
    };
    // Set with chmod because modes given at creation are cut by the umask, which could hide the
    // very bits under test.
    for (const Case &c : cases)
        ASSERT_EQ(::chmod((swap.candidate + "/" + c.relative).c_str(), c.given), 0) << c.relative;
    const auto result = swap.installer.replace(swap.plan, swap.candidate);
    ASSERT_TRUE(result) << result.error().message();
    for (const Case &c : cases) {
        struct stat status {};
        // Uses lstat so that a link in place of the file would be measured itself, not its target.
        ASSERT_EQ(::lstat((swap.app + "/" + c.relative).c_str(), &status), 0) << c.relative;
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so a leftover
        // one fails the comparison.
        EXPECT_EQ(status.st_mode & 07777, c.installed) << c.relative;
    }
}

// Once the installed app is captured the swap runs to its end: a stop asked for then neither
// fails the verification of the installed update nor rolls it back.
TEST(AppsUpdateSwapTest, AStopAfterTheCaptureRunsTheSwapToItsEnd)
{
    Swap swap;
    std::stop_source stop;
    // This hook runs between the capture and the rename into place, when the bundle's name is
    // vacant. Giving up there would leave no app under that name.
    swap.installer.fixtureAfterBackup = [&stop] {
        stop.request_stop();
        return AppsUpdateResult<void> {};
    };
    const auto result = swap.installer.replace(swap.plan, swap.candidate, stop.get_token());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, AppsUpdateExecutionStatus::updated);
    EXPECT_EQ(swap.installedVersion(), "2.0");
    // The staging folder is gone as well, so the clean-up after the swap also ran despite the
    // stop.
    EXPECT_EQ(swap.folder(), (std::vector<std::string> {".Viewer.app.QuarnvelBackup", "Viewer.app"}));
}

} // namespace
} // namespace quarnvel::test
