/*
 * Compares the update extractor with the unzip command on archives that zip, bsdtar and 7z make
 * from one small app bundle. For each tool the archive is written and unpacked by unzip, then
 * pinned, checked by preflight and extracted into a stage folder, and the two resulting trees must
 * be equal. The four commands have to be installed, since a failed one ends the test.
 */
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace quarnvel;
using namespace quarnvel::test;

namespace {

const std::string differentialStageName = "QuarnvelUpdateArtifact-7D1E2F3A-4B5C-4D6E-8F90-A1B2C3D4E5F6";

// Every object below root: its type, then its content or link target.
std::map<std::string, std::string> treeOf(const std::string &root)
{
    // Keyed by relative path and sorted, so two trees compare equal whatever order their folders
    // are listed in. For a regular file the value holds its size and the owner's execute bit.
    std::map<std::string, std::string> tree;
    for (const auto &item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(item.path(), root).string();
        // Links are tested first because is_directory() follows them: Versions/Current would
        // otherwise be listed as a folder.
        if (item.is_symlink())
            tree[relative] = "link " + std::filesystem::read_symlink(item.path()).string();
        else if (item.is_directory())
            tree[relative] = "folder";
        else
            tree[relative] = "file " + std::to_string(item.file_size()) + " x" + std::to_string(
                (static_cast<unsigned>(item.status().permissions()) & 0100) != 0);
    }
    return tree;
}

int run(const std::string &command)
{
    // Zero means the command succeeded. The shell splits the text, so callers put paths in single
    // quotes.
    return std::system(command.c_str());
}

} // namespace

// Archives written by the common tools pass the preflight and unpack to what unzip makes.
TEST(AppsUpdateZipDifferentialTest, CommonToolsMatchUnzip)
{
    TemporaryFolder folder;
    folder.makeFolder("source/Viewer.app/Contents/MacOS");
    folder.makeFolder("source/Viewer.app/Contents/Frameworks/Kit.framework/Versions/A");
    folder.writeFile("source/Viewer.app/Contents/Info.plist", "<plist/>");
    folder.writeFile("source/Viewer.app/Contents/MacOS/Viewer", std::string(200000, 'v') + "end", 0755);
    folder.writeFile("source/Viewer.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "kit");
    // Kit leads through Current to Versions/A/Kit, so one link resolves through another, as in a
    // real framework.
    folder.makeSymlink("A", "source/Viewer.app/Contents/Frameworks/Kit.framework/Versions/Current");
    folder.makeSymlink("Versions/Current/Kit", "source/Viewer.app/Contents/Frameworks/Kit.framework/Kit");
    // An empty folder survives only if the archive has an entry of its own for it.
    folder.makeFolder("source/Viewer.app/Contents/Resources/empty");

    const std::string source = folder / "source";
    struct Tool {
        const char *name;
        std::string command;
    };
    // Changing into source first makes the names start at Viewer.app. The options -y and -snl
    // store links as links instead of the files they lead to.
    const Tool tools[] = {
        {"zip", "cd '" + source + "' && zip -q -r -y '" + folder.path() + "/zip.zip' Viewer.app"},
        {"bsdtar", "cd '" + source + "' && bsdtar --format zip -cf '" + folder.path() + "/bsdtar.zip' Viewer.app"},
        // 7z adds Windows timestamps (extra 0x000A), which the reader refuses, unless told not to.
        {"7z", "cd '" + source + "' && 7z a -tzip -snl -mtm=off -mtc=off -mta=off -bd -bso0 '" + folder.path() + "/7z.zip' Viewer.app"},
    };
    char buffer[PATH_MAX];
    // Resolves links in the temporary folder's path before it is handed to the extraction.
    const std::string temporary = ::realpath(folder.path().c_str(), buffer);
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.name);
        const std::string archive = folder.path() + "/" + tool.name + ".zip";
        ASSERT_EQ(run(tool.command), 0);
        const std::string expected = folder.path() + "/unzip-" + tool.name;
        ASSERT_EQ(run("unzip -q '" + archive + "' -d '" + expected + "'"), 0);

        const std::string stagePath = folder.path() + "/" + differentialStageName;
        folder.makeFolder(differentialStageName + "/extracted", 0700);
        ::chmod(stagePath.c_str(), 0700);
        folder.writeFile(differentialStageName + "/.update-owner", "owner");
        auto pinned = AppsUpdateZipPinnedArchive::pin(archive);
        ASSERT_TRUE(pinned);
        // Preflight and extraction work on this one pinned archive, so the manifest describes the
        // same object that is unpacked.
        const auto shared = std::make_shared<AppsUpdateZipPinnedArchive>(std::move(*pinned));
        auto extraction = AppsUpdateZipPreparedExtraction::create(shared, stagePath + "/extracted", temporary);
        ASSERT_TRUE(extraction) << extraction.error().message();
        // Allows 1 GiB as the last argument, far above the roughly 200 KB of this bundle. The
        // manifest must be set before extract() runs.
        auto manifest = AppsUpdateZip::preflight(*shared, 100, std::int64_t {1} << 30);
        ASSERT_TRUE(manifest) << manifest.error().message();
        (*extraction)->setManifest(std::move(*manifest));
        const auto extracted = (*extraction)->extract();
        ASSERT_TRUE(extracted) << extracted.error().message();
        EXPECT_EQ(treeOf(stagePath + "/extracted"), treeOf(expected));
        // The next tool uses the same stage name, and leftovers would mix into its tree.
        std::filesystem::remove_all(stagePath);
    }
}
