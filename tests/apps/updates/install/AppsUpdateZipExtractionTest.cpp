/*
 * Runs prepared update extractions against real files in a temporary folder and compares the
 * resulting tree, permission bits or error sentence. A stage is laid out on disk first, then its
 * archive is pinned, an extraction is created for the empty destination, preflight turns the
 * archive into a manifest, and the extraction takes that manifest before it is run. The tests
 * break this sequence at different points: before creation, between preparation and writing, and
 * while the archive is being read. Outcomes are reduced to one string, so success and refusal are
 * compared in the same way.
 */
#include "ZipWriterFixture.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace quarnvel;
using namespace quarnvel::test;

namespace {

// The UUID at the end matters: StageRules uses a folder with the same prefix but a plain x after
// it, and that one is refused.
const std::string extractionStageName = "QuarnvelUpdateArtifact-2F8A9C1E-4B7D-4E0A-9C3B-5D6E7F8A9B0C";

// The installer's artefact folder inside a temporary folder: the stage, its marker, the
// empty destination, and the archive beside them.
struct Stage {
    // Declaration order is initialisation order here: stage is built from temporary, and
    // destination from stage, so these three members must keep their sequence.
    TemporaryFolder temporary;
    std::string stage = temporary / extractionStageName;
    std::string destination = stage + "/extracted";

    // Builds a stage that passes every check in create. The two 0700 modes, the regular marker
    // file with a single link and the empty extracted folder are each broken by a case in
    // StageRules, so a change here can alter what those cases prove.
    explicit Stage(const std::string &archive)
    {
        temporary.makeFolder(extractionStageName, 0700);
        temporary.writeFile(extractionStageName + "/.update-owner", "owner");
        temporary.makeFolder(extractionStageName + "/extracted", 0700);
        temporary.writeFile(extractionStageName + "/artifact.zip", archive);
    }

    // Gives the folder with symbolic links resolved, while destination keeps the spelling that
    // TemporaryFolder returned. The local buffer is copied into the returned string before it goes
    // out of scope.
    [[nodiscard]] std::string temporaryFolder() const
    {
        char buffer[PATH_MAX];
        return ::realpath(temporary.path().c_str(), buffer);
    }

    // Gives null when pinning fails, so callers test the pointer. The observer is handed on to the
    // archive, which lets a test act in the middle of its reads.
    [[nodiscard]] std::shared_ptr<AppsUpdateZipPinnedArchive> pinned(
        AppsUpdateZipPinnedArchive::ReadObserver beforeRead = {}) const
    {
        auto archive = AppsUpdateZipPinnedArchive::pin(stage + "/artifact.zip", std::move(beforeRead));
        return archive ? std::make_shared<AppsUpdateZipPinnedArchive>(std::move(*archive)) : nullptr;
    }

    // Pinned, prepared and preflighted, as the installer drives it.
    [[nodiscard]] std::unique_ptr<AppsUpdateZipPreparedExtraction> prepared(
        AppsUpdateZipPinnedArchive::ReadObserver beforeRead = {}) const
    {
        auto archive = pinned(std::move(beforeRead));
        auto extraction = AppsUpdateZipPreparedExtraction::create(archive, destination, temporaryFolder());
        if (!archive || !extraction)
            return nullptr;
        // Allows up to 100 entries and sets no bound on the expanded size. The manifest has to be
        // handed over before extract runs, because an extract without one uses up the extraction.
        auto manifest = AppsUpdateZip::preflight(*archive, 100, noLimit);
        if (!manifest)
            return nullptr;
        (*extraction)->setManifest(std::move(*manifest));
        return std::move(*extraction);
    }

    [[nodiscard]] unsigned modeOf(const std::string &relative) const
    {
        // Uses lstat so that a link is judged itself and not through its target. The mask drops
        // the file type, so 0100644 becomes 0644. A result of 0 stands for a path that could not
        // be examined, which the tests use to show that nothing was written.
        struct stat info { };
        if (::lstat((destination + "/" + relative).c_str(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }
};

ZipEntrySpec withMode(ZipEntrySpec entry, std::uint32_t mode)
{
    // Replaces only the low twelve permission bits and keeps the file type above them: 0100644
    // with 0777 becomes 0100777. Assigning the new mode directly would lose the type.
    entry.mode = (entry.mode & ~07777U) | mode;
    return entry;
}

// Maps success to a fixed word, so a failed comparison prints the actual refusal sentence.
std::string message(const AppsUpdateResult<AppsUpdateZipManifest> &result)
{
    return result ? "extracted" : result.error().message();
}

const char *const consumed = "The ZIP extraction capability has already been consumed.";

} // namespace

TEST(AppsUpdateZipExtractionTest, WritesTheTreeWithSafeModesOnce)
{
    // The digits of 0 to 39999 run together make 188,890 bytes, a file far too long to be checked
    // by its first few bytes alone.
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += std::to_string(i);
    const Stage stage(
        zipArchive({withMode(zipFolder("App"), 0777), withMode(zipFolder("App/locked"), 0500),
                       withMode(zipFile("App/run", "#!/bin/sh\n"), 0777), withMode(zipFile("App/readme", "read"), 0444),
                       withMode(zipFile("App/secret", "s"), 0600), zipFile("App/lib/deep/data", big),
                       zipLink("App/current", "run"), zipFile("App/locked/inside", "x")})
            .bytes);
    auto extraction = stage.prepared();
    ASSERT_TRUE(extraction);
    const auto result = extraction->extract();
    ASSERT_TRUE(result) << message(result);
    // Counts the archive's own entries. App/lib and App/lib/deep are created on disk as missing
    // parents but are not among the eight.
    EXPECT_EQ(result->entries.size(), 8U);
    EXPECT_EQ(stage.temporary.readFile(extractionStageName + "/extracted/App/lib/deep/data"), big);
    EXPECT_EQ(stage.temporary.readFile(extractionStageName + "/extracted/App/run"), "#!/bin/sh\n");
    // readlink writes no terminating null, so the zero-filled buffer supplies it for the string
    // comparison below.
    char target[16] {};
    ASSERT_EQ(::readlink((stage.destination + "/App/current").c_str(), target, sizeof target), 3);
    EXPECT_STREQ(target, "run");

    struct Mode {
        const char *path;
        unsigned mode;
    };
    // Write access for group and others is removed, so 0777 ends as 0755, and the owner gains read
    // and write, so 0444 ends as 0644 and the 0500 folder as 0700. A stricter mode such as 0600
    // stays. Parents that the archive does not list get 0755.
    for (const Mode &item : {Mode {"App", 0755}, Mode {"App/locked", 0700}, Mode {"App/run", 0755},
             Mode {"App/readme", 0644}, Mode {"App/secret", 0600}, Mode {"App/lib", 0755}, Mode {"App/lib/deep", 0755},
             Mode {"App/locked/inside", 0644}}) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(stage.modeOf(item.path), item.mode);
    }

    EXPECT_EQ(message(extraction->extract()), consumed);
}

// An extract that fails for want of a manifest still spends the extraction, and setting a valid
// manifest afterwards does not revive it.
TEST(AppsUpdateZipExtractionTest, OnlyDirectoriesAndTheConsumedCapability)
{
    const Stage stage(zipArchive({zipFolder("a"), zipFolder("a/b"), zipFolder("c")}).bytes);
    auto archive = stage.pinned();
    auto extraction = AppsUpdateZipPreparedExtraction::create(archive, stage.destination, stage.temporaryFolder());
    ASSERT_TRUE(extraction);
    // Called before the manifest is set: consumed for good.
    EXPECT_EQ(message((*extraction)->extract()), consumed);
    (*extraction)->setManifest(*AppsUpdateZip::preflight(*archive, 100, noLimit));
    EXPECT_EQ(message((*extraction)->extract()), consumed);

    // Needs a new stage and a new extraction, as the first one is spent. It shows that an archive
    // without a single file still extracts.
    const Stage again(zipArchive({zipFolder("a"), zipFolder("a/b"), zipFolder("c")}).bytes);
    auto fresh = again.prepared();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(message(fresh->extract()), "extracted");
    EXPECT_EQ(again.modeOf("a/b"), 0755U);
    EXPECT_EQ(again.modeOf("c"), 0755U);
}

TEST(AppsUpdateZipExtractionTest, StageRules)
{
    const std::string archive = zipArchive({zipFile("a", "x")}).bytes;
    const std::string needsStage = "ZIP extraction needs its private owned update stage.";
    const std::string marker = "The ZIP extraction stage ownership marker is invalid.";
    struct Case {
        const char *what;
        // Damages the freshly built stage in one way and returns the path to hand to create, which
        // may differ from the usual destination.
        std::function<std::string(Stage &)> destination;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"other leaf",
            [](Stage &s) {
                s.temporary.makeFolder(extractionStageName + "/other", 0700);
                return s.stage + "/other";
            },
            needsStage},
        {"stage without a UUID",
            [](Stage &s) {
                s.temporary.makeFolder("QuarnvelUpdateArtifact-x/extracted", 0700);
                return s.temporary / "QuarnvelUpdateArtifact-x/extracted";
            },
            needsStage},
        {"stage outside the temporary folder",
            [](Stage &s) {
                // The stage name and its leaf are both correct here; only the parent is wrong,
                // since it is not the temporary folder itself.
                s.temporary.makeFolder("nested/" + extractionStageName + "/extracted", 0700);
                return s.temporary / ("nested/" + extractionStageName + "/extracted");
            },
            needsStage},
        {"stage mode 0750",
            [](Stage &s) {
                ::chmod(s.stage.c_str(), 0750);
                // Group access to the stage folder is reported with the marker's sentence,
                // although the marker itself is untouched.
                return s.destination;
            },
            marker},
        {"marker is a link",
            [](Stage &s) {
                ::unlink((s.stage + "/.update-owner").c_str());
                // The old marker is unlinked first because a symbolic link cannot be created over
                // an existing name.
                s.temporary.makeSymlink(s.stage + "/artifact.zip", extractionStageName + "/.update-owner");
                return s.destination;
            },
            marker},
        {"marker with a second link",
            [](Stage &s) {
                ::link((s.stage + "/.update-owner").c_str(), (s.temporary / "second").c_str());
                // The extra hard link raises the marker's link count to two while its content and
                // mode stay the same.
                return s.destination;
            },
            marker},
        {"destination is a link",
            [](Stage &s) {
                ::rmdir(s.destination.c_str());
                // The link leads to an empty 0700 folder, so being a link is the only thing wrong
                // with this destination.
                s.temporary.makeFolder("elsewhere", 0700);
                s.temporary.makeSymlink(s.temporary / "elsewhere", extractionStageName + "/extracted");
                return s.destination;
            },
            "The ZIP extraction destination could not be pinned."},
        {"destination readable by others",
            [](Stage &s) {
                ::chmod(s.destination.c_str(), 0755);
                return s.destination;
            },
            "The ZIP destination is not an empty private directory."},
        {"one stray file",
            [](Stage &s) {
                s.temporary.writeFile(extractionStageName + "/extracted/stray", "x");
                return s.destination;
            },
            "The ZIP destination is not an empty private directory."},
        {"two stray files",
            [](Stage &s) {
                // A second stray file changes the sentence: one entry is reported as a destination
                // that is not empty, two as reaching the listing's entry limit.
                s.temporary.writeFile(extractionStageName + "/extracted/stray", "x");
                s.temporary.writeFile(extractionStageName + "/extracted/more", "x");
                return s.destination;
            },
            "The directory entry limit was reached; this result is incomplete."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        // Each case gets its own stage, so damage from one cannot reach the next. The case must
        // run before create, which is the call expected to refuse.
        Stage stage(archive);
        const std::string destination = item.destination(stage);
        const auto made = AppsUpdateZipPreparedExtraction::create(stage.pinned(), destination, stage.temporaryFolder());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), item.sentence);
    }
}

TEST(AppsUpdateZipExtractionTest, ChangesBeforeWritingAreRefusedFirst)
{
    const std::string archive = zipArchive({zipFile("a", "x")}).bytes;
    {
        const Stage stage(archive);
        auto extraction = stage.prepared();
        ASSERT_TRUE(extraction);
        // The replacement holds identical bytes, so a comparison of content would miss it. The
        // rename puts a different file under the archive's name, and extract refuses before it
        // writes the entry.
        stage.temporary.writeFile(extractionStageName + "/replacement", archive);
        ASSERT_EQ(::rename((stage.stage + "/replacement").c_str(), (stage.stage + "/artifact.zip").c_str()), 0);
        EXPECT_EQ(message(extraction->extract()), "The ZIP archive changed after preflight.");
        EXPECT_EQ(stage.modeOf("a"), 0U);
    }
    {
        const Stage stage(archive);
        auto extraction = stage.prepared();
        ASSERT_TRUE(extraction);
        // The destination was empty when the extraction was created, so this shows that emptiness
        // is checked again when extract starts.
        stage.temporary.writeFile(extractionStageName + "/extracted/late", "x");
        EXPECT_EQ(message(extraction->extract()), "The pinned ZIP extraction destination is no longer empty.");
    }
}

TEST(AppsUpdateZipExtractionTest, AnArchiveReplacedDuringExtractionIsRefusedAtTheEnd)
{
    const std::string archive = zipArchive({zipFile("a", "first"), zipFile("b", "second")}).bytes;
    // These flags and the stage are declared before the extraction because the observer refers to
    // them by reference and may run for as long as the archive is read.
    bool extracting = false;
    bool replaced = false;
    const Stage stage(archive);
    auto extraction = stage.prepared([&] {
        // Preflight reads through the same observer, so nothing happens until extracting is set.
        // The exchange returns the old value and stores true, which limits the swap to the first
        // read of the extraction.
        if (!extracting || std::exchange(replaced, true))
            return;
        // Another archive takes the name while the pinned one is being read.
        const std::string other = zipArchive({zipFile("a", "other")}).bytes;
        stage.temporary.writeFile(extractionStageName + "/replacement", other);
        ASSERT_EQ(::rename((stage.stage + "/replacement").c_str(), (stage.stage + "/artifact.zip").c_str()), 0);
    });
    ASSERT_TRUE(extraction);
    extracting = true;
    EXPECT_EQ(message(extraction->extract()), "The ZIP archive changed after preflight.");
    EXPECT_TRUE(replaced);
    // What was written came from the pinned archive, never from its replacement.
    std::string content;
    // A missing file leaves content empty, and the comparison below then fails.
    if (FILE *file = std::fopen((stage.destination + "/a").c_str(), "rb")) {
        char buffer[16] {};
        content.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    EXPECT_EQ(content, "first");
}
