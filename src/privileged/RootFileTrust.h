#pragma once

#include "platform/RawStat.h"
#include "platform/UniqueFd.h"
#include "privileged/HelperLayout.h"
#include "privileged/PrivilegedError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The checks both sides of every root helper rest on: folders and files owned by the layout's
// owner (root), reached descriptor by descriptor from the anchor without following a link,
// with exact permission bits, and executables bound by their SHA-256. Paths are relative
// to the layout's anchor unless named absolute.
namespace RootFileTrust {

// The last of the components; every one owned by the owner and not group- or other-writable.
[[nodiscard]] PrivilegedResult<UniqueFd> rootDirectory(
    const HelperLayout &layout, const std::vector<std::string> &components);
// A single-link regular file with exactly mode, 1 to limit bytes, unchanged while read.
[[nodiscard]] PrivilegedResult<std::string> readRootFile(
    const HelperLayout &layout, const std::string &path, std::uint32_t mode, std::size_t limit);
[[nodiscard]] bool rootFileMatches(
    const HelperLayout &layout, const std::string &path, std::uint32_t mode, std::uint64_t size);
// The installed bundle and every entry in it: owned, not writable by others, no links.
[[nodiscard]] bool trustedBundle(const HelperLayout &layout);
// Linux has no code signature: the executable must be an ELF file without a run path, so
// that it loads libraries only from the system's own folders. Its bytes are bound by digest().
[[nodiscard]] bool signatureMatches(const std::string &absoluteExecutable);
// Lower-case hexadecimal SHA-256 of a single-link regular file of at most 128 MiB.
[[nodiscard]] PrivilegedResult<std::string> digest(const std::string &absoluteExecutable);
// This program's own executable, as an absolute path: a regular file reached without a
// link, not writable by group or others.
[[nodiscard]] PrivilegedResult<std::string> runningExecutable();
struct VerifiedFile {
    std::string path;
    RawStat status; // the object the checks saw; a later open of path must find the same one
};
[[nodiscard]] PrivilegedResult<VerifiedFile> runningExecutableFile();
inline constexpr std::string_view replacedExecutable
    = "The application executable was replaced after Quarnvel started. Quit Quarnvel and open it again.";
// The verified file, opened again by its path for reading. Another object standing there now
// is refused with replacedExecutable: what is read must be the program that was checked.
[[nodiscard]] PrivilegedResult<UniqueFd> reopen(const VerifiedFile &file);

} // namespace RootFileTrust

} // namespace quarnvel
