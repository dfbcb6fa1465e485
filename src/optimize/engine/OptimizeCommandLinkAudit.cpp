/*
 * Counts symbolic links in the command folders whose targets are gone, and deletes nothing. The
 * names of a folder are examined through the descriptor it was listed from, and links that point
 * out of the folder go to pathVerdict, whose answer may raise one of two counters. A folder or
 * entry that has disappeared is passed over, while other read errors end the audit without a
 * count.
 */
#include "foundation/Plural.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::int64_t nameLimit = 20'000;
constexpr std::size_t targetLimit = 1024;

const std::vector<std::string> &defaultCommandFolders()
{
    static const std::vector<std::string> folders {
        "/usr/local/bin", "/usr/local/sbin", "/opt/homebrew/bin", "/opt/homebrew/sbin"};
    return folders;
}

OptimizeUserError incomplete()
{
    return OptimizeUserError::refused("Command-link target is unreadable or truncated; audit is incomplete.");
}

} // namespace

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::auditCommandLinks(
    TuneUpTask id, std::stop_token stop) const
{
    if (auto global = requireGlobal(); !global)
        return std::unexpected(global.error());
    const std::vector<std::string> &folders
        = environment.commandLinkRoots ? *environment.commandLinkRoots : defaultCommandFolders();
    std::int64_t examined = 0;
    std::int64_t stale = 0;
    std::int64_t unverifiable = 0;
    for (const std::string &folder : folders) {
        if (stop.stop_requested())
            return std::unexpected(OptimizeUserError::cancelled());
        // A fixture run may audit folders below its own home only, and this is checked before the
        // folder is opened.
        if (environment.isFixture) {
            if (auto inside = NoFollowFS::relativeComponents(folder, configuration.home); !inside)
                return std::unexpected(OptimizeUserError::fromFile(inside.error()));
        }
        auto opened = OptimizeUserFS::openAbsoluteDirectory(folder);
        if (!opened) {
            if (opened.error().kind == OptimizeUserError::Kind::posix && opened.error().code == ENOENT)
                continue;
            return std::unexpected(opened.error());
        }
        const int fd = opened->get();
        auto names = NoFollowFS::names(fd, std::nullopt, stop);
        if (!names)
            return std::unexpected(OptimizeUserError::fromFile(names.error()));
        for (const std::string &name : *names) {
            if (stop.stop_requested())
                return std::unexpected(OptimizeUserError::cancelled());
            // The count runs across all folders and includes entries that are not links. The
            // 20,000th name is still examined; the 20,001st ends the audit with an error instead
            // of a partial count.
            if (++examined > nameLimit)
                return std::unexpected(
                    OptimizeUserError::refused("Command-link audit entry limit exceeded; audit is incomplete."));
            // An entry can vanish between the listing and this call, so ENOENT skips it rather
            // than failing the audit.
            auto status = sys::statAt(fd, name);
            if (!status) {
                if (status.error().code == ENOENT)
                    continue;
                return std::unexpected(OptimizeUserFS::posix(folder + "/" + name, status.error().code));
            }
            if (!status->isSymlink())
                continue;
            // readlinkat cuts a long target silently and adds no terminator. A result that fills
            // all 1024 bytes therefore counts as truncated, which makes 1023 the longest accepted
            // target, and the spare zeroed byte ends the string.
            char buffer[targetLimit + 1] = {};
            const ssize_t length = ::readlinkat(fd, name.c_str(), buffer, targetLimit);
            if (length < 0 && errno == ENOENT)
                continue;
            if (length <= 0 || static_cast<std::size_t>(length) >= targetLimit)
                return std::unexpected(incomplete());
            // The target's own bytes: a repaired spelling would name another file.
            const std::string target(buffer);
            if (!target.starts_with('/') && target.find('/') == std::string::npos)
                continue; // a sibling in the same folder
            // A relative target starts from the link's folder, not the working directory:
            // ../lib/tool found in /usr/local/bin becomes /usr/local/bin/../lib/tool before it is
            // standardized.
            const std::string resolved = target.starts_with('/') ? target : path::standardized(folder + "/" + target);
            switch (pathVerdict(resolved)) {
            case OptimizeNativePathStatus::exists:
                break;
            case OptimizeNativePathStatus::missing:
                ++stale;
                break;
            case OptimizeNativePathStatus::unavailable:
                ++unverifiable;
                break;
            }
        }
    }
    // Unverifiable targets take precedence: 2 stale and 1 unverifiable is reported as an
    // incomplete audit, not as a finding.
    std::string reason;
    if (unverifiable > 0)
        reason = "Audit incomplete: " + plural(stale, "stale command link") + ", " + std::to_string(unverifiable)
            + " external or unavailable. Nothing was removed.";
    else if (stale > 0)
        reason = plural(stale, "stale command link") + " found. This is a check only; nothing was removed.";
    else
        reason = "No broken command links.";
    // Findings appear in the reason text alone; the status stays skipped and the count 0, as
    // nothing was changed.
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::skipped, std::move(reason), 0};
}

} // namespace quarnvel
