/*
 * Copies a helper's program into a fresh private folder: stageExecutable opens the source and
 * hands its descriptor to stage, which rebuilds the folder and fills it. A failure part-way leaves
 * the folder behind, so the Removal that deletes it has to exist before stage is called.
 */
#include "privileged/HelperStaging.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quarnvel::HelperStaging {

namespace fs = std::filesystem;

Removal::Removal(std::string folder)
    : m_folder(std::move(folder))
{
}

Removal::~Removal()
{
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    (void)fs::remove_all(m_folder, ignored); // nothing to do when it was never made
}

PrivilegedResult<void> stage(int source, const std::string &folder, const std::string &staged)
{
    std::error_code error;
    (void)fs::remove_all(folder, error); // a missing folder is the usual case
    // mkdir fails if anything still stands at the path, so a removal that failed above surfaces
    // here.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return std::unexpected(PrivilegedError::filesystem(folder, errno));
    const auto status = sys::fstat(source);
    if (!status)
        return std::unexpected(PrivilegedError::filesystem(staged, status.error().code));
    const auto copy
        = sys::openat(AT_FDCWD, staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status->mode & 0777);
    // The umask may have cleared bits openat was given, such as 0755 becoming 0700 under 077;
    // fchmod sets them again.
    if (!copy || ::fchmod(copy->get(), status->mode & 0777) != 0)
        return std::unexpected(PrivilegedError::filesystem(staged, copy ? errno : copy.error().code));
    if (auto copied = sys::copyContents(source, copy->get()); !copied)
        return std::unexpected(PrivilegedError::filesystem(staged, copied.error().code));
    return {};
}

PrivilegedResult<void> stageExecutable(const std::string &source, const std::string &folder, const std::string &staged)
{
    const auto file = sys::openat(AT_FDCWD, source, O_RDONLY | O_CLOEXEC);
    if (!file)
        return std::unexpected(PrivilegedError::filesystem(source, file.error().code));
    return stage(file->get(), folder, staged);
}

} // namespace quarnvel::HelperStaging
