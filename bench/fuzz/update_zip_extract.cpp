/*
 * Writes the input as an archive into a fresh stage folder, with a neighbour folder beside it, and
 * takes it through pinning, preparation, preflight and extraction. Pinning and preparation must
 * succeed for any bytes, while preflight may refuse them. Only a manifest from preflight leads on
 * to extraction. File system listings and the manifest then show where the entries went.
 */
#include "FuzzSupport.h"

#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

// The name is fixed, so a run can find and remove the stage an earlier one left in the same
// scratch folder.
const std::string stageName = "QuarnvelUpdateArtifact-0F1E2D3C-4B5A-4968-8776-655443322110";

// Every name below root with its type, without following links.
std::string listing(const fs::path &root)
{
    std::string out;
    // The link test comes first because is_directory follows links and would report a link to a
    // folder as a folder.
    for (const auto &item : fs::recursive_directory_iterator(root))
        out += item.path().string() + (item.is_symlink() ? " link\n" : item.is_directory() ? " folder\n" : " file\n");
    return out;
}

} // namespace

// An accepted archive is unpacked into the stage's "extracted" folder only: the neighbour
// folder and the archive beside it stay exactly as they were, and every link is written
// as a link, never followed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char buffer[PATH_MAX];
    // Resolves links in the scratch path, so the paths built from it do not pass through any.
    const std::string temporary = ::realpath(fuzz::scratchFolder().c_str(), buffer);
    const fs::path stage = fs::path(temporary) / stageName;
    const fs::path outside = fs::path(temporary) / "outside";
    fs::remove_all(stage);
    fs::remove_all(outside);
    fs::create_directories(stage / "extracted");
    fs::create_directories(outside / "kept");
    // Replaces the mode whatever the umask gave: the owner keeps full access, group and others get
    // none.
    fs::permissions(stage, fs::perms::owner_all);
    fs::permissions(stage / "extracted", fs::perms::owner_all);
    fuzz::writeFile((stage / ".update-owner").string(), "owner");
    fuzz::writeFile((outside / "kept/file").string(), "kept");
    fuzz::writeFile((stage / "artifact.zip").string(), fuzz::bytes(data, size));
    const std::string before = listing(outside);

    auto pinned = AppsUpdateZipPinnedArchive::pin((stage / "artifact.zip").string());
    fuzz::require(pinned.has_value());
    const auto archive = std::make_shared<AppsUpdateZipPinnedArchive>(std::move(*pinned));
    auto extraction = AppsUpdateZipPreparedExtraction::create(archive, (stage / "extracted").string(), temporary);
    fuzz::require(extraction.has_value());
    // 1 << 24 is 16,777,216, the limit of 16 MiB that the preflight fuzzer also uses.
    auto manifest = AppsUpdateZip::preflight(*archive, 64, 1 << 24);
    if (!manifest)
        return 0;
    (*extraction)->setManifest(*manifest);
    const auto extracted = (*extraction)->extract();
    // Checked before looking at the result, so an extraction that fails halfway must leave the
    // neighbour alone too.
    fuzz::require(listing(outside) == before);
    fuzz::require(listing(stage).find((stage / "artifact.zip").string() + " file\n") != std::string::npos);
    if (extracted)
        for (const auto &entry : manifest->entries) {
            const fs::path path = stage / "extracted" / entry.name;
            // symlink_status describes the link itself; status would describe its target and hide
            // a link.
            const auto status = fs::symlink_status(path);
            if (entry.kind == AppsUpdateZipEntry::Kind::symlink)
                fuzz::require(fs::is_symlink(status) && fs::read_symlink(path) == *entry.linkTarget);
            else
                fuzz::require(entry.kind == AppsUpdateZipEntry::Kind::directory ? fs::is_directory(status)
                                                                              : fs::is_regular_file(status));
        }
    return 0;
}
