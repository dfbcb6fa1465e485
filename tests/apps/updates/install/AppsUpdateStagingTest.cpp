/*
 * Exercises the staging half of an app update: a disk image is mounted or a ZIP unpacked inside an
 * artefact root, the one matching app in it is picked out, and the root is removed again. A
 * Staging object supplies the installed app, the plan and the policy that the installer calls
 * share, plus a shell script that plays the disk-image tool. The fixture's image folder has to be
 * filled before mounting, because the script copies what is there at that moment. After that the
 * order is mount, verify, detach, remove the root.
 */
#include "AppsUpdateViewerBundle.h"
#include "ZipWriterFixture.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateProcessPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Expected for no match as well as for two, so a count of zero and a count of two read the same to
// the user.
const std::string notOne = "The disk image does not contain exactly one verified matching app.";
const std::string notMounted = "The downloaded disk image could not be mounted read-only.";

// An installed viewer 1.0, an artefact folder and a disk-image tool that "mounts" by copying
// the image tree read-only into the mount folder and answers as the real tool does.
struct Staging {
    // Declared first and therefore destroyed last, since the paths held by the other members point
    // into its folder.
    AppsFixture fixture;
    AppsUpdateInstaller installer;
    AppsUpdatePlan plan;
    AppsUpdateProcessPolicy policy;
    std::string root;

    Staging()
    {
        installer.configuration = fixture.configuration();
        // Accepts whatever it is handed, so a refusal in these tests comes from other checks, such
        // as the version comparison.
        installer.fixtureValidation
            = [](const std::string &, const std::string &) { return AppsUpdateResult<void> {}; };
        fixture.makeBundle("Applications/Viewer.app", viewer("1.0"));
        // The bundle has to be on disk before it is inventoried. Candidates are then measured
        // against installed version 1.0: 2.0 counts as newer, 0.9 does not.
        plan.entry.application = inventoried(fixture / "Applications/Viewer.app", installer.configuration);
        plan.entry.installedVersion = "1.0";
        plan.entry.source = AppsUpdateSource {};
        plan.entry.source->kind = AppsUpdateSourceKind::electron;
        fixture.makeFolder("tmp", 0700);
        fixture.makeFolder("image");
        policy.temporaryFolder = fixture / "tmp";
        policy.uid = ::getuid();
        policy.diskImageTool = fixture / "hdiutil";
        // Needs the tmp folder made above. The mount folder is created inside the new root,
        // because the script copies into an existing folder and does not make one.
        root = AppsUpdateInstaller::makeArtifactRoot(policy.temporaryFolder).value();
        ::mkdir((root + "/mount").c_str(), 0700);
        // Neither script in these tests reads these bytes; what gets "mounted" is the fixture's
        // image folder.
        fixture.writeFile(inside("/artifact.dmg"), "image bytes", 0600);
        writeTool("\"$8\"", 0);
    }

    // The first parameter is pasted into the script as a shell word, so it brings its own quotes:
    // "$8" is expanded when the script runs, while a path in single quotes is a fixed answer. The
    // exit status is applied after the property list is printed, so a failing tool still gives a
    // well-formed answer.
    void writeTool(const std::string &answeredMountPoint, int attachExit) const
    {
        // On attach the eighth argument is the mount folder; on detach it is the second. Detach
        // restores write permission first, because entries cannot be deleted from read-only
        // folders, and empties the mount folder without removing it. The image needs at least one
        // entry without a leading dot: otherwise the pattern after "$8"/ matches nothing, chmod
        // fails and the script exits with 3.
        fixture.writeFile("hdiutil",
            "#!/bin/sh\n"
            "if [ \"$1\" = detach ]; then chmod -R u+w \"$2\" && find \"$2\" -mindepth 1 -delete; exit $?; fi\n"
            "cp -R '"
                + (fixture / "image")
                + "'/. \"$8\"/ && chmod -R a-w \"$8\"/* || exit 3\n"
                  "printf '<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>system-entities</key><array>"
                  "<dict><key>content-hint</key><string>Apple_HFS</string></dict>"
                  "<dict><key>mount-point</key><string>%s</string></dict></array></dict></plist>' "
                + answeredMountPoint + "\nexit " + std::to_string(attachExit) + "\n",
            0755);
    }
    std::string image(const std::string &relative) const { return "image/" + relative; }
    // Turns a path below the artefact root into one relative to the fixture, the form writeFile
    // takes. It holds only while root lies under the fixture's root; the 1 skips the slash between
    // them.
    std::string inside(const std::string &path) const { return root.substr(fixture.root().size() + 1) + path; }
};

// Reduces a result to one comparable string: the found path without its folder, or the error
// message. With folder "/r/mount", the path "/r/mount/Viewer.app" becomes "Viewer.app", so folder
// must have no trailing slash.
std::string outcome(const AppsUpdateResult<std::string> &result, const std::string &folder)
{
    return result ? result->substr(folder.size() + 1) : result.error().message();
}

TEST(AppsUpdateStagingTest, MountsOnlyWhenTheAnswerNamesOurMountPoint)
{
    struct Case {
        std::string name;
        // Runs after the constructor, so a script written here replaces the default one.
        std::function<void(Staging &)> tool;
        std::string expected;
    };
    const Case cases[] = {
        {"mounted here", [](Staging &) {}, "mounted"},
        {"another mount point", [](Staging &s) { s.writeTool("'" + (s.fixture / "tmp") + "'", 0); }, notMounted},
        {"our folder through a link",
            [](Staging &s) {
                // The answer leads to the very same folder but spells it differently, and it is
                // still refused: reaching the right place through a link is not enough.
                s.fixture.makeSymlink(s.root, "alias");
                s.writeTool("'" + (s.fixture / "alias/mount") + "'", 0);
            },
            notMounted},
        {"the tool failed", [](Staging &s) { s.writeTool("\"$8\"", 1); }, notMounted},
        {"no property list",
            [](Staging &s) {
                // Copies nothing and prints plain text on attach; on detach it exits with 0, so
                // the clean-up checks below hold for this case too.
                s.fixture.writeFile("hdiutil", "#!/bin/sh\n[ \"$1\" = detach ] || echo mounted\n", 0755);
            },
            AppsUpdateParsing::unreadableData().sentence},
    };
    for (const Case &c : cases) {
        Staging staging;
        staging.fixture.makeBundle(staging.image("Viewer.app"), viewer("2.0"));
        c.tool(staging);
        const auto mounted = AppsUpdateInstaller::mount(staging.root, staging.policy);
        EXPECT_EQ(mounted ? "mounted" : mounted.error().message(), c.expected) << c.name;
        // Whatever the answer, the image is detached and the folder goes.
        EXPECT_TRUE(AppsUpdateInstaller::detach(staging.root, staging.policy)) << c.name;
        // The empty second argument stands where the ZIP test passes a snapshot; nothing was
        // extracted here.
        EXPECT_TRUE(
            AppsUpdateInstaller::removeArtifactRoot(staging.root, {}, staging.policy.temporaryFolder, ::getuid()));
        EXPECT_FALSE(std::filesystem::exists(staging.root)) << c.name;
    }

    Staging production;
    // Without a tool in the policy both attach and detach are refused, even though the script
    // exists in the fixture.
    production.policy.diskImageTool.reset();
    EXPECT_EQ(AppsUpdateInstaller::mount(production.root, production.policy).error().message(),
        "Unsupported update image command.");
    EXPECT_FALSE(AppsUpdateInstaller::detach(production.root, production.policy));
}

TEST(AppsUpdateStagingTest, StagesTheOneVerifiedMatchingBundle)
{
    struct Case {
        std::string name;
        std::function<void(Staging &)> image;
        std::string expected;
    };
    const Case cases[] = {
        {"one match beside another app",
            [](Staging &s) {
                // Its version 9.0 is higher than the match's 2.0, so the choice has to rest on the
                // identifier and not on the newest version.
                s.fixture.makeBundle(s.image("Other.app"), viewer("9.0", "com.example.other"));
                s.fixture.makeBundle(s.image("Viewer.app"), viewer("2.0"));
            },
            "Viewer.app"},
        {"none", [](Staging &s) { s.fixture.makeBundle(s.image("Other.app"), viewer("9.0", "com.example.other")); },
            notOne},
        {"two matches",
            [](Staging &s) {
                s.fixture.makeBundle(s.image("A.app"), viewer("2.0"));
                s.fixture.makeBundle(s.image("B.app"), viewer("2.0"));
            },
            notOne},
        {"a match that fails verification",
            [](Staging &s) {
                // Both bundles match the identifier, but B is older than the installed 1.0. Its
                // error is returned instead of B being passed over in favour of A.
                s.fixture.makeBundle(s.image("A.app"), viewer("2.0"));
                s.fixture.makeBundle(s.image("B.app"), viewer("0.9"));
            },
            "The downloaded app is not newer than the installed version."},
        {"a dot-named bundle and a link ending in .app",
            [](Staging &s) {
                // The visible folder Real holds a valid bundle one level down, and the link points
                // to it by a relative path, so it still resolves once copied to the mount folder.
                // None of the three is accepted as the app.
                s.fixture.makeBundle(s.image(".Hidden.app"), viewer("2.0"));
                s.fixture.makeBundle(s.image("Real/Viewer.app"), viewer("2.0"));
                s.fixture.makeSymlink("Real/Viewer.app", s.image("Link.app"));
            },
            notOne},
    };
    for (const Case &c : cases) {
        Staging staging;
        // Must come before mount, which copies the image folder.
        c.image(staging);
        ASSERT_TRUE(AppsUpdateInstaller::mount(staging.root, staging.policy)) << c.name;
        const std::string mounted = staging.root + "/mount";
        EXPECT_EQ(outcome(staging.installer.verifiedCandidate(mounted, staging.plan), mounted), c.expected) << c.name;
        EXPECT_TRUE(AppsUpdateInstaller::detach(staging.root, staging.policy));
    }

    Staging cancelled;
    cancelled.fixture.makeBundle(cancelled.image("Viewer.app"), viewer("2.0"));
    ASSERT_TRUE(AppsUpdateInstaller::mount(cancelled.root, cancelled.policy));
    std::stop_source stop;
    // The stop is requested before the call. The image holds one good 2.0 bundle, so without the
    // stop it would verify.
    stop.request_stop();
    const auto verified
        = cancelled.installer.verifiedCandidate(cancelled.root + "/mount", cancelled.plan, stop.get_token());
    // Asserted rather than expected, because the next check dereferences the apps error.
    ASSERT_TRUE(!verified && verified.error().apps());
    EXPECT_TRUE(verified.error().apps()->isCancelled());
    EXPECT_TRUE(AppsUpdateInstaller::detach(cancelled.root, cancelled.policy));
    EXPECT_TRUE(
        AppsUpdateInstaller::removeArtifactRoot(cancelled.root, {}, cancelled.policy.temporaryFolder, ::getuid()));
    EXPECT_FALSE(std::filesystem::exists(cancelled.root));
}

TEST(AppsUpdateStagingTest, UnpacksAnArchiveAndPrunesItAgainstItsSnapshot)
{
    Staging staging;
    const std::string info = serializePropertyList(PlistValue(viewer("2.0")), PropertyListFormat::xml);
    const auto archive = zipArchive({zipFolder("Viewer.app"), zipFolder("Viewer.app/Contents"),
        zipFile("Viewer.app/Contents/Info.plist", info), zipLink("Viewer.app/Current", "Contents")});
    staging.fixture.writeFile(staging.inside("/artifact.zip"), archive.bytes, 0600);
    const auto extracted
        = staging.installer.extractZIP(staging.root + "/artifact.zip", staging.root, staging.policy.temporaryFolder);
    ASSERT_TRUE(extracted) << extracted.error().message();
    EXPECT_EQ(extracted->url, staging.root + "/extracted");
    EXPECT_TRUE(extracted->snapshot.isComplete);
    // The archive lists four entries, the link among them, yet five records are expected.
    EXPECT_EQ(extracted->snapshot.records.size(), 5u);
    EXPECT_EQ(outcome(staging.installer.verifiedCandidate(extracted->url, staging.plan), extracted->url), "Viewer.app");
    // Besides the extracted tree the root still holds artifact.dmg, artifact.zip and the empty
    // mount folder, and these have to go as well.
    EXPECT_TRUE(AppsUpdateInstaller::removeArtifactRoot(
        staging.root, extracted->snapshot, staging.policy.temporaryFolder, ::getuid()));
    EXPECT_FALSE(std::filesystem::exists(staging.root));

    Staging broken;
    broken.fixture.writeFile(broken.inside("/artifact.zip"), "not a zip", 0600);
    EXPECT_FALSE(
        broken.installer.extractZIP(broken.root + "/artifact.zip", broken.root, broken.policy.temporaryFolder));
}

} // namespace
} // namespace quarnvel::test
