/*
 * Derives from a worktree's ".git" pointer the repository's common folder, checks both against the
 * home they must lie in, and picks a git executable owned by root. The chains of the worktree, the
 * common folder and the administration folder stay pinned through the checks and are verified
 * together before the scope is filled. The sandbox options are later built from the scope's paths
 * alone.
 */
#include "aitools/engine/AIToolGitScope.h"

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolFS.h"
#include "foundation/FixtureNamespace.h"
#include "foundation/SystemTools.h"
#include "foundation/Utf8.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/AbsolutePathFS.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view fixturePrefix = "QuarnvelAppsFixture-";
constexpr std::int64_t maximumPointerBytes = 4096;

// The home a worktree must lie in: a fixture's "home" when the path passes through a
// fixture root, else the account's canonical home.
AIToolResult<std::string> trustedHome(const std::string &worktree)
{
    const auto components = splitFields(worktree, "/");
    std::string root;
    for (const std::string_view component : components) {
        root.append("/").append(component);
        // The first component with the prefix decides, so "/tmp/QuarnvelAppsFixture-1/home/w"
        // gives "/tmp/QuarnvelAppsFixture-1/home". A refused fixture ends in an error and does not
        // fall back to the account's home.
        if (component.starts_with(fixturePrefix)) {
            if (const auto refusal = FixtureNamespace::refusal(root))
                return std::unexpected(AIToolError::refused(*refusal));
            return root + "/home";
        }
    }
    return AIToolConfiguration::production().home;
}

// A failure on the way gives false, so the search goes on to the next candidate. A symbolic link
// is not a regular file and does not pass; mode 0755 passes, 0775 does not because its group may
// write.
bool isProtectedGit(std::string_view candidate)
{
    if (candidate == "/" || !AbsolutePathFS::validAbsolute(candidate))
        return false;
    const std::string name = lastPathComponent(candidate);
    if (name.empty())
        return false;
    auto folder = AbsolutePathFS::openDirectory(deletingLastPathComponent(candidate));
    if (!folder)
        return false;
    const auto stat = sys::statAt(folder->get(), name);
    return stat && stat->isRegular() && stat->owner == 0 && (stat->mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string_view AIToolGitScope::trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " ab\n" the first kept index is 1 and the last is 2, which gives a length of 2. The
    // result points into text, so text must outlive it.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::span<const std::string_view> AIToolGitScope::gitCandidates()
{
    // Static because the returned span points into it; the tool is looked up once, on the first
    // call.
    static const std::array<std::string_view, 1> candidates {systemTool("/usr/bin/git").value_or("")};
    return candidates;
}

AIToolResult<AIToolGitScope> AIToolGitScope::read(const std::string &worktree, std::stop_token stop)
{
    return read(worktree, gitCandidates(), stop);
}

AIToolResult<AIToolGitScope> AIToolGitScope::read(
    const std::string &worktree, std::span<const std::string_view> candidates, std::stop_token stop)
{
    // Pinned before the pointer is read, so the verification at the end also covers the time of
    // that read.
    const AIToolFS::Chain rootChain = QV_TRY(AIToolFS::chain(worktree, stop));
    auto pointer = AbsolutePathFS::readData(worktree + "/.git", maximumPointerBytes, ::getuid(), stop);
    if (!pointer)
        return std::unexpected(AIToolError::from(pointer.error()));
    const std::string_view text = trimmed(*pointer);
    if (!isValidUtf8(*pointer) || !text.starts_with("gitdir: "))
        return std::unexpected(AIToolError::refused("A secondary worktree needs a bounded owned Git pointer."));
    // "gitdir: " is 8 bytes long. The pointer "gitdir: /home/u/r/.git/worktrees/w" gives that path
    // as administration, "/home/u/r/.git/worktrees" as the store and "/home/u/r/.git" as common. A
    // relative pointer is refused.
    const std::string administration(text.substr(8));
    const std::string storeFolder = deletingLastPathComponent(administration);
    if (!AbsolutePathFS::validAbsolute(administration) || lastPathComponent(storeFolder) != "worktrees")
        return std::unexpected(
            AIToolError::refused("The Git administration pointer is outside a supported worktree store."));
    const std::string common = deletingLastPathComponent(storeFolder);
    // A suffix test, so a bare repository such as "r.git" passes as well as a plain ".git".
    if (!lastPathComponent(common).ends_with(".git"))
        return std::unexpected(AIToolError::refused("The common Git namespace is unverified."));
    const std::string home = QV_TRY(trustedHome(worktree));
    // The administration folder needs no test of its own, since common was cut from its path and
    // so lies above it.
    if (!AbsolutePathFS::isWithin(common, home) || !AbsolutePathFS::isWithin(worktree, home)
        || common.find("/.t3/") != std::string::npos)
        return std::unexpected(
            AIToolError::refused("The Git metadata is outside the reviewed account or managed by T3."));
    const AIToolFS::Chain commonChain = QV_TRY(AIToolFS::chain(common, stop));
    const AIToolFS::Chain administrationChain = QV_TRY(AIToolFS::chain(administration, stop));
    const auto commonStat = sys::fstat(commonChain.last());
    if (!commonStat || commonStat->owner != ::getuid() || (commonStat->mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(AIToolError::refused("The common Git directory has unsafe ownership or permissions."));
    const auto git = std::ranges::find_if(candidates, isProtectedGit);
    if (git == candidates.end())
        return std::unexpected(AIToolError::refused("A root-owned system Git executable could not be verified."));
    for (const AIToolFS::Chain *chain : {&rootChain, &commonChain, &administrationChain}) {
        if (auto verified = chain->verify(); !verified)
            return std::unexpected(verified.error());
    }
    AIToolGitScope scope {worktree, common, std::string(*git), {}};
    for (const AIToolFS::Chain *chain : {&rootChain, &commonChain, &administrationChain}) {
        for (const FolderIdentity &identity : chain->identities())
            scope.ancestors.push_back(identity.path);
    }
    // The three chains share at least "/", and unique drops only neighbouring repeats, so the sort
    // has to come first.
    std::ranges::sort(scope.ancestors);
    scope.ancestors.erase(std::ranges::unique(scope.ancestors).begin(), scope.ancestors.end());
    return scope;
}

// Gives 31 arguments: 3 flags, 4 read-only binds and 4 links of 3 each, and 2 pairs.
// sandboxOptionCount states the same number and must change with this list. The worktree and the
// common folder keep their host paths inside, so the absolute path in the pointer still resolves.
std::vector<std::string> AIToolGitScope::sandboxOptions() const
{
    // Debian's merged /usr: the top-level program and library folders are links into it.
    return {"--unshare-all", "--die-with-parent", "--new-session", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin",
        "/bin", "--symlink", "usr/sbin", "/sbin", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
        "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache", "--ro-bind", root, root, "--ro-bind", common, common,
        "--dev", "/dev", "--proc", "/proc"};
}

} // namespace quarnvel
