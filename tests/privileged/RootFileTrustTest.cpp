/*
 * Exercises the ownership, mode, link and size checks on policy files, the helper bundle and
 * executables, using a layout owned by the test's own account. Most cases start from an accepted
 * state and spoil a single property, so a refusal points to that property. The sizes and counts
 * are tried at the limit and one past it.
 */
#include "HelperLayoutFixture.h"
#include "privileged/RootFileTrust.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::HelperLayoutFixture;
namespace Trust = RootFileTrust;

// The path is relative to the layout's anchor. Calls that go through the fixture's folder need
// "root/" in front, while fixture / policyPath already includes it.
const std::string policyPath = "opt/quarnvel/quarnvel-clean-admin-policy.json";

// A read-only file is replaced, not written through, so that this works without root.
void replacePolicy(const HelperLayoutFixture &fixture, const std::string &contents)
{
    ::unlink((fixture / policyPath).c_str());
    fixture.folder.writeFile("root/" + policyPath, contents, 0444);
}

TEST(RootFileTrust, PolicyReadsRefuseEveryUnsafeChainOrFile)
{
    const std::string ancestorUnsafe = "Root administrator ancestor is writable or foreign-owned.";
    const std::string metadataUnsafe = "Administrator policy metadata is unsafe.";
    struct Case {
        const char *name;
        std::function<void(HelperLayoutFixture &)> arrange;
        std::optional<std::string> sentence; // none: the content is read
    };
    // Raising the expected owner or group by one makes the files look foreign, where a real chown
    // would need root. The linked cases point at the very same content, so the link itself is what
    // gets refused. Mode 04444 differs from 0444 only by the set-user-ID bit, so that bit must be
    // compared as well. With a limit of 64, a policy of 64 bytes is read and one of 65 is not.
    const Case cases[] = {
        {"owned chain", [](auto &) {}, std::nullopt},
        {"exactly the limit", [](auto &f) { replacePolicy(f, std::string(64, 'x')); },
            std::nullopt},
        {"group-writable ancestor", [](auto &f) { ::chmod((f / "opt").c_str(), 0775); }, ancestorUnsafe},
        {"other-writable ancestor", [](auto &f) { ::chmod((f / "opt/quarnvel").c_str(), 0757); }, ancestorUnsafe},
        {"foreign owner", [](auto &f) { f.layout.ownerUid += 1; }, ancestorUnsafe},
        {"foreign group", [](auto &f) { f.layout.ownerGid += 1; }, ancestorUnsafe},
        {"linked ancestor",
            [](auto &f) {
                ::rename((f / "opt").c_str(), (f / "real-opt").c_str());
                f.folder.makeSymlink(f / "real-opt", "root/opt");
            },
            "Root administrator ancestor unavailable."},
        {"missing file", [](auto &f) { ::unlink((f / policyPath).c_str()); },
            "Root-owned administrator policy is unavailable."},
        {"linked file",
            [](auto &f) {
                ::rename((f / policyPath).c_str(), (f / "opt/quarnvel/real.json").c_str());
                f.folder.makeSymlink("real.json", "root/" + policyPath);
            },
            "Root-owned administrator policy is unavailable."},
        {"two links", [](auto &f) { ::link((f / policyPath).c_str(), (f / "opt/quarnvel/second").c_str()); },
            metadataUnsafe},
        {"mode 0644", [](auto &f) { ::chmod((f / policyPath).c_str(), 0644); }, metadataUnsafe},
        {"mode 04444", [](auto &f) { ::chmod((f / policyPath).c_str(), 04444); }, metadataUnsafe},
        {"empty", [](auto &f) { replacePolicy(f, ""); }, metadataUnsafe},
        {"over the limit", [](auto &f) { replacePolicy(f, std::string(65, 'x')); },
            metadataUnsafe},
        {"a folder", [](auto &f) {
             ::unlink((f / policyPath).c_str());
             f.folder.makeFolder("root/" + policyPath, 0555);
         },
            metadataUnsafe},
    };
    for (const Case &c : cases) {
        HelperLayoutFixture fixture;
        fixture.folder.writeFile("root/" + policyPath, "{\"version\":1}", 0444);
        c.arrange(fixture);
        const auto read = Trust::readRootFile(fixture.layout, policyPath, 0444, 64);
        // The starting policy is 13 bytes long, so size alone cannot cause a mismatch unless the
        // case replaces the file. The accepted cases leave this result unchecked, since one of
        // them holds 64 bytes.
        const bool matches = Trust::rootFileMatches(fixture.layout, policyPath, 0444, 13);
        if (!c.sentence) {
            EXPECT_TRUE(read) << c.name;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), PrivilegedError::refused(*c.sentence)) << c.name;
        EXPECT_FALSE(matches) << c.name;
    }
}

TEST(RootFileTrust, RootFileMatchesComparesMetadataNotContent)
{
    HelperLayoutFixture fixture;
    // The text is 10 bytes with its newline. The two refusals below change one expectation each,
    // first the size and then the mode.
    fixture.folder.writeFile("root/etc/sudoers.d/quarnvel-clean", "alice ALL\n", 0440);
    EXPECT_TRUE(Trust::rootFileMatches(fixture.layout, "etc/sudoers.d/quarnvel-clean", 0440, 10));
    EXPECT_FALSE(Trust::rootFileMatches(fixture.layout, "etc/sudoers.d/quarnvel-clean", 0440, 11));
    EXPECT_FALSE(Trust::rootFileMatches(fixture.layout, "etc/sudoers.d/quarnvel-clean", 0444, 10));
}

TEST(RootFileTrust, BundleWalkRefusesLinksWritableEntriesAndTooManyEntries)
{
    struct Case {
        const char *name;
        std::function<void(HelperLayoutFixture &)> arrange;
        bool trusted;
    };
    const std::string contents = "/opt/quarnvel/QuarnvelCleanAdmin.bundle/Contents/";
    // The symbolic link is refused although its target lies inside the bundle. A hard link raises
    // the link count of the executable itself, and a pipe is neither a file nor a folder. The last
    // case points the layout at a folder that was not created, so a missing bundle is refused too.
    const Case cases[] = {
        {"plain", [](auto &) {}, true},
        {"symbolic link", [](auto &f) { f.folder.makeSymlink("MacOS/Quarnvel", "root" + std::string("/opt/quarnvel/QuarnvelCleanAdmin.bundle/Contents/link")); },
            false},
        {"hard link",
            [&](auto &f) { ::link((f / f.layout.executable()).c_str(), (f.layout.anchor + contents + "copy").c_str()); },
            false},
        {"group-writable folder", [&](auto &f) { ::chmod((f.layout.anchor + contents + "MacOS").c_str(), 0775); },
            false},
        {"other-writable file", [&](auto &f) { ::chmod((f / f.layout.executable()).c_str(), 0757); }, false},
        {"foreign owner", [](auto &f) { f.layout.ownerUid += 1; }, false},
        {"a pipe", [&](auto &f) { ::mkfifo((f.layout.anchor + contents + "pipe").c_str(), 0644); }, false},
        {"no bundle", [&](auto &f) { f.layout.helperFolder = "opt/other"; }, false},
    };
    for (const Case &c : cases) {
        HelperLayoutFixture fixture;
        fixture.installExecutable("binary");
        c.arrange(fixture);
        EXPECT_EQ(Trust::trustedBundle(fixture.layout), c.trusted) << c.name;
    }

    // 20,000 entries are trusted; one more anywhere is not.
    HelperLayoutFixture bounded;
    bounded.installExecutable("binary"); // Contents, MacOS and the executable: three entries
    bounded.folder.makeFolder("root/opt/quarnvel/QuarnvelCleanAdmin.bundle/Resources", 0755);
    const std::string resources = bounded / "opt/quarnvel/QuarnvelCleanAdmin.bundle/Resources/";
    // Resources is the fourth entry, so 19,996 files bring the total to exactly 20,000.
    for (int i = 0; i < 20'000 - 4; ++i)
        bounded.folder.writeFile("root/opt/quarnvel/QuarnvelCleanAdmin.bundle/Resources/" + std::to_string(i), "", 0644);
    EXPECT_TRUE(Trust::trustedBundle(bounded.layout));
    // The extra file goes into another folder, which shows that the count covers the whole tree
    // and not one folder.
    bounded.folder.writeFile("root/opt/quarnvel/QuarnvelCleanAdmin.bundle/Contents/MacOS/extra", "", 0644);
    EXPECT_FALSE(Trust::trustedBundle(bounded.layout));
}

TEST(RootFileTrust, ExecutablesAreHashedOnlyAsBoundedSingleLinkFilesWithoutRunPath)
{
    test::TemporaryFolder folder;
    folder.writeFile("abc", "abc", 0755);
    // This is the published SHA-256 value for the three bytes "abc", in lowercase hexadecimal.
    EXPECT_EQ(Trust::digest(folder / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    folder.writeFile("empty", "", 0755);
    folder.writeFile("linked", "x", 0755);
    ::link((folder / "linked").c_str(), (folder / "second").c_str());
    folder.makeSymlink(folder / "abc", "symlink");
    folder.writeFile("huge", "", 0755);
    // One byte over 128 MiB. Growing the file with truncate writes no data, so the test needs
    // little disk space.
    ASSERT_EQ(::truncate((folder / "huge").c_str(), 134'217'729), 0);
    struct Case {
        const char *name;
        std::string sentence;
    };
    // The sentences tell two stages apart: a file that opens but is empty, too large or has a
    // second link, and a path that cannot be opened as a file itself. The symlink falls into the
    // second group although its target hashes well.
    const Case cases[] = {
        {"empty", "Executable is not a bounded single-link regular file."},
        {"linked", "Executable is not a bounded single-link regular file."},
        {"huge", "Executable is not a bounded single-link regular file."},
        {"symlink", "Executable hash could not be read."},
        {"missing", "Executable hash could not be read."},
    };
    for (const Case &c : cases) {
        const auto hashed = Trust::digest(folder / c.name);
        ASSERT_FALSE(hashed) << c.name;
        EXPECT_EQ(hashed.error(), PrivilegedError::refused(c.sentence)) << c.name;
    }
    // Exactly 128 MiB is still accepted, so the limit is inclusive.
    ASSERT_EQ(::truncate((folder / "huge").c_str(), 134'217'728), 0);
    EXPECT_TRUE(Trust::digest(folder / "huge"));

    // DT_NEEDED gives an image with a dynamic section but no run path, so the refusals of the next
    // two files come from their tags alone.
    folder.writeFile("plain.elf", test::elfWithDynamicTag(DT_NEEDED), 0755);
    folder.writeFile("runpath.elf", test::elfWithDynamicTag(DT_RUNPATH), 0755);
    folder.writeFile("rpath.elf", test::elfWithDynamicTag(DT_RPATH), 0755);
    folder.writeFile("script", "#!/bin/sh\n", 0755);
    EXPECT_TRUE(Trust::signatureMatches(folder / "plain.elf"));
    for (const char *name : {"runpath.elf", "rpath.elf", "script", "symlink", "empty"})
        EXPECT_FALSE(Trust::signatureMatches(folder / name)) << name;

    // The test program itself stands where the application's executable does.
    const auto running = Trust::runningExecutable();
    // The assertion stops the test here if there is no path, because the next line dereferences
    // it.
    ASSERT_TRUE(running);
    EXPECT_TRUE(Trust::signatureMatches(*running));
}

} // namespace
} // namespace quarnvel
