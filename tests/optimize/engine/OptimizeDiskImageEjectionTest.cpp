/*
 * Checks how the ejectIdleImages task reads the disk-image inventory and detaches volumes one by
 * one. The property-list builders produce the text given to parseDiskImageInventory, while
 * ImageRun skips the parser and hands the task a ready list of images, with a scripted runner to
 * receive the detach commands. The task reads that list through a callback, so a test can change
 * it in the middle of a run. The last test joins both halves by letting the runner answer the
 * inventory query itself.
 */
#include "UserTaskFixture.h"
#include "platform/PropertyList.h"
#include "platform/fs/NoFollowFS.h"
#include "support/ScriptedRunner.h"

namespace quarnvel {
namespace {

using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// Passing std::nullopt for writeable omits the key, which is not the same as false: the parser
// reports an image without the key as not read-only, just like a writable one.
PlistValue image(std::string path, Array entities, std::optional<bool> writeable = false, bool encrypted = false)
{
    Dictionary value {
        {"image-path", std::move(path)}, {"system-entities", std::move(entities)}, {"image-encrypted", encrypted}};
    if (writeable)
        value["writeable"] = *writeable;
    return value;
}

PlistValue volume(std::string mountPoint, std::string device = "/dev/disk4s1")
{
    return Dictionary {{"mount-point", std::move(mountPoint)}, {"dev-entry", std::move(device)}};
}

std::string inventory(Array images)
{
    return serializePropertyList(Dictionary {{"images", std::move(images)}}, PropertyListFormat::xml);
}

// The trailing true and false are the read-only and encrypted flags, so this is what image() and
// volume() parse to when built with their defaults. The two default devices must stay equal for
// that.
OptimizeDiskImage mounted(std::string path, std::string mountPoint, std::string device = "/dev/disk4s1")
{
    return {std::move(path), std::move(device), {std::move(mountPoint)}, true, false};
}

TEST(OptimizeDiskImageEjection, InventoryKeepsPlainReadOnlyVolumes)
{
    // Eight images give seven entries. two.dmg yields one entry per mounted volume, while
    // elsewhere.dmg yields none, because one entity is mounted outside the accepted places and the
    // other has no mount point. The image with an empty path is dropped as well.
    const auto parsed = parseDiskImageInventory(inventory({
        image("/Users/a/Downloads/Installer.dmg", {volume("/Volumes/Installer")}),
        image("/Users/a/two.dmg", {volume("/Volumes/One", "/dev/disk5s1"), volume("/Volumes/Two", "/dev/disk5s2")}),
        image("/Users/a/usb.iso", {volume("/media/alice/USB")}),
        image("/Users/a/writable.dmg", {volume("/Volumes/W")}, true),
        image("/Users/a/unknown.dmg", {volume("/Volumes/U")}, std::nullopt),
        image("/Users/a/secret.dmg", {volume("/Volumes/S")}, false, true),
        image("/Users/a/elsewhere.dmg", {volume("/private/tmp/mnt"), Dictionary {{"dev-entry", "/dev/disk9"}}}),
        image("", {volume("/Volumes/NoPath")}),
    }));
    ASSERT_TRUE(parsed) << parsed.error().message();
    const std::vector<OptimizeDiskImage> expected {
        mounted("/Users/a/Downloads/Installer.dmg", "/Volumes/Installer"),
        mounted("/Users/a/two.dmg", "/Volumes/One", "/dev/disk5s1"),
        mounted("/Users/a/two.dmg", "/Volumes/Two", "/dev/disk5s2"),
        mounted("/Users/a/usb.iso", "/media/alice/USB"),
        {"/Users/a/writable.dmg", "/dev/disk4s1", {"/Volumes/W"}, false, false},
        {"/Users/a/unknown.dmg", "/dev/disk4s1", {"/Volumes/U"}, false, false},
        {"/Users/a/secret.dmg", "/dev/disk4s1", {"/Volumes/S"}, true, true},
    };
    EXPECT_EQ(*parsed, expected);

    // Each text breaks at a different level: XML that ends too early, an image that is a string, a
    // root that is an array, and a binary header with no usable body. They give an error rather
    // than an empty list, which would mean that nothing is mounted.
    for (const std::string &malformed : {std::string("<plist><dict><key>images</key>"), inventory({"text"}),
             serializePropertyList(Array {}, PropertyListFormat::xml), std::string("bplist00\x01\x02")}) {
        const auto refused = parseDiskImageInventory(malformed);
        ASSERT_FALSE(refused) << malformed;
        EXPECT_EQ(refused.error().message(), "Disk-image inventory is unavailable or incomplete.");
    }
    EXPECT_EQ(parseDiskImageInventory(inventory({})), std::vector<OptimizeDiskImage> {});
}

// The runner and the inventory callback both hold a pointer to this object, so it has to stay
// where it was built. Fields may be changed after construction, because they are read when a
// command or an inventory query arrives.
struct ImageRun {
    test::TemporaryFolder home;
    std::vector<OptimizeDiskImage> images;
    std::function<void(const ChildCommand &)> afterDetach;
    ChildCommandResult detachResult;
    std::shared_ptr<test::ScriptedRunner> runner
        = std::make_shared<test::ScriptedRunner>([this](const ChildCommand &command, std::stop_token) {
              // Called before the result is returned, so a change it makes to images is already in
              // place when the task reads the inventory again after this detach.
              if (afterDetach)
                  afterDetach(command);
              return std::expected<ChildCommandResult, ChildCommandError>(detachResult);
          });

    // Each call builds a new maintenance object over the same runner, so commands() keeps growing
    // across runs. The home is a temporary folder, for which the task refuses to query the tool;
    // the injected inventory is what lets it go on.
    [[nodiscard]] OptimizeTaskOutcome run(OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope)
    {
        auto environment = test::fixtureEnvironment();
        environment.diskImages
            = [this](std::stop_token) { return OptimizeUserResult<std::vector<OptimizeDiskImage>>(images); };
        return test::userMaintenance(home.path(), environment, mode, runner).run(TuneUpTask::ejectIdleImages);
    }
};

TEST(OptimizeDiskImageEjection, DetachesEachVolumeInOrderWithoutForce)
{
    ImageRun fixture;
    // Five images, two to detach: those under /System/ and in the CoreSimulator folder are left
    // alone, and w.dmg is not read-only.
    fixture.images = {mounted("/Users/a/two.dmg", "/Volumes/One"), mounted("/Users/a/two.dmg", "/Volumes/Two"),
        mounted("/System/Library/x.dmg", "/Volumes/Sys"),
        mounted("/Library/Developer/CoreSimulator/Images/r.dmg", "/Volumes/Sim"),
        {"/Users/a/w.dmg", "", {"/Volumes/W"}, false, false}};
    // The check has to come before the real run, since the command log is shared and would no
    // longer be empty afterwards.
    EXPECT_EQ(fixture.run(OptimizeExecutionMode::assessOnly).reason, OptimizeUserMaintenance::checkOnlyReason(2));
    EXPECT_TRUE(fixture.runner->commands().empty());
    EXPECT_EQ(
        fixture.run(), test::outcome(TuneUpTask::ejectIdleImages, OptimizeTaskStatus::completed, std::nullopt, 2));
    const auto commands = fixture.runner->commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(
        commands[0], (ChildCommand {"/usr/bin/hdiutil", {"detach", "/Volumes/One"}, 20, 65'536, std::nullopt}));
    EXPECT_EQ(commands[1].arguments, (std::vector<std::string> {"detach", "/Volumes/Two"}));

    fixture.images.clear();
    EXPECT_EQ(fixture.run().reason, "Nothing to fix");
}

TEST(OptimizeDiskImageEjection, StopsAtAChangedInventoryOrABusyVolume)
{
    ImageRun remounted;
    remounted.images
        = {mounted("/a.dmg", "/Volumes/A"), mounted("/b.dmg", "/Volumes/B"), mounted("/c.dmg", "/Volumes/C")};
    // Runs after the first detach: A leaves the list, so index 0 is then B, whose device no longer
    // equals the one seen at the start. The task compares a fresh inventory before its next detach
    // and stops with one volume done, leaving C untried.
    remounted.afterDetach = [&remounted](const ChildCommand &) {
        remounted.images.erase(remounted.images.begin());
        remounted.images[0].device = "/dev/disk7s1"; // B came back on another device
    };
    EXPECT_EQ(remounted.run(),
        test::outcome(TuneUpTask::ejectIdleImages, OptimizeTaskStatus::failed,
            "Mounted image state changed; ejection stopped. Already detached images remain detached.", 1));
    EXPECT_EQ(remounted.runner->commands().size(), 1u);

    ImageRun busy;
    busy.images = {mounted("/a.dmg", "/Volumes/A"), mounted("/b.dmg", "/Volumes/B")};
    busy.detachResult.exitCode = 16;
    // The blank edges are trimmed, and the sentence that follows is joined by one space with no
    // full stop added.
    busy.detachResult.standardError = "\n  hdiutil: couldn't unmount \"disk4\" - Resource busy\n";
    EXPECT_EQ(busy.run(),
        test::outcome(TuneUpTask::ejectIdleImages, OptimizeTaskStatus::failed,
            "Disk image at /Volumes/A could not be detached: the disk-image tool exited with status 16. hdiutil: "
            "couldn't unmount \"disk4\" - Resource busy No force-detach was attempted. Already "
            "detached images remain detached.",
            0));
    EXPECT_EQ(busy.runner->commands().size(), 1u) << "the remaining volumes are not tried";

    ImageRun slow;
    slow.images = {mounted("/a.dmg", "/Volumes/A")};
    // Both fields are set to show which wins: the message speaks of the timeout and does not
    // mention status 137.
    slow.detachResult.timedOut = true;
    slow.detachResult.exitCode = 137;
    EXPECT_EQ(slow.run().reason,
        "Disk image at /Volumes/A could not be detached: the disk-image tool timed out. No force-detach "
        "was attempted. Already detached images remain detached.");
}

// The tool's words are cut by characters, never inside one.
TEST(OptimizeDiskImageEjection, LongToolMessagesKeepTheirFirst512Characters)
{
    // Each é takes two bytes in UTF-8, so 600 of them are 1200 bytes and the 512 that are kept are
    // 1024, the length passed to substr below. A limit counted in bytes would keep just 256.
    std::string words;
    for (int i = 0; i < 600; ++i)
        words += "\u00e9";
    ImageRun busy;
    busy.images = {mounted("/a.dmg", "/Volumes/A")};
    busy.detachResult.exitCode = 16;
    busy.detachResult.standardError = words;
    EXPECT_EQ(busy.run().reason,
        "Disk image at /Volumes/A could not be detached: the disk-image tool exited with status 16. " + words.substr(0, 1024)
            + " No force-detach was attempted. Already detached images remain detached.");
}

TEST(OptimizeDiskImageEjection, RealHomesAskTheToolAndRedirectedOnesNeverDo)
{
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    std::string answer = inventory({image("/x.dmg", {volume("/Volumes/X")})});
    // Captures answer by reference, so assigning to answer below changes what the same runner
    // prints in the next run.
    const auto runner
        = std::make_shared<test::ScriptedRunner>([&answer](const ChildCommand &command, std::stop_token) {
              ChildCommandResult result;
              result.standardOutput = command.arguments.front() == "info" ? answer : "";
              return std::expected<ChildCommandResult, ChildCommandError>(result);
          });

    // A fixture "hdiutil" behind the runner, for the account's own home: nothing on disk is read.
    EXPECT_EQ(test::userMaintenance(*current, test::fixtureEnvironment(), OptimizeExecutionMode::assessOnly, runner)
                  .run(TuneUpTask::ejectIdleImages)
                  .reason,
        OptimizeUserMaintenance::checkOnlyReason(1));
    EXPECT_EQ(runner->commands().front(),
        (ChildCommand {"/usr/bin/hdiutil", {"info", "-plist"}, 15, 1'048'576, std::nullopt}));
    answer = "not a property list";
    EXPECT_EQ(test::userMaintenance(*current, test::fixtureEnvironment(), OptimizeExecutionMode::assessOnly, runner)
                  .run(TuneUpTask::ejectIdleImages)
                  .reason,
        "Disk-image inventory is unavailable or incomplete.");

    // Noted here because the runner already holds the commands of the two checks; the three runs
    // that follow must add none, even though their mode allows changes.
    const std::size_t asked = runner->commands().size();
    test::TemporaryFolder redirected;
    EXPECT_EQ(test::userMaintenance(
                  redirected.path(), test::fixtureEnvironment(), OptimizeExecutionMode::executeUserScope, runner)
                  .run(TuneUpTask::ejectIdleImages)
                  .reason,
        "A redirected fixture home requires an injected disk-image inventory; no command was launched.");
    EXPECT_EQ(test::userMaintenance(redirected.path(), OptimizeUserMaintenanceEnvironment::live(),
                  OptimizeExecutionMode::executeUserScope, runner)
                  .run(TuneUpTask::ejectIdleImages)
                  .reason,
        "Global user state is unavailable for a redirected home. Inject a fixture environment explicitly.");

    // The application's own wiring: Linux has no disk-image tool.
    EXPECT_EQ(test::userMaintenance(
                  *current, OptimizeUserMaintenanceEnvironment::live(), OptimizeExecutionMode::executeUserScope, runner)
                  .run(TuneUpTask::ejectIdleImages),
        test::outcome(
            TuneUpTask::ejectIdleImages, OptimizeTaskStatus::skipped, "No disk-image tool is available on this computer", 0));
    EXPECT_EQ(runner->commands().size(), asked);
}

} // namespace
} // namespace quarnvel
