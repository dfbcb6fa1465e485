// The rules one analysed item must pass before it may leave its place, and the whole-plan
// check that planning and execution share.
#include "analyze/disposal/AnalyzePermanentTrash.h"
#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/disposal/AnalyzeTrashText.h"
#include "analyze/engine/AnalyzeFS.h"
#include "foundation/Utf8.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// Every sentence a refusal gives, in the order of Refusal.
enum class Refusal {
    // Each value is an index into the refusals array below, so a new value needs its sentence at
    // the same position there.
    personalState,
    notMovable,
    identityChanged,
    tooLarge,
    unverifiedApplication,
    unverifiedIdentity,
    unsafeMetadata,
    trashRoot,
    ownApplication,
    runningApplication,
    bundleContents,
    foreignPlan,
    dispositionMismatch,
    containsApplications,
    notRead,
};

constexpr std::string_view refusals[] = {
    "Personal security, account configuration and persistent application state are preserved.",
    "Top-level, system, protected, linked or foreign-owned items cannot be moved by Analyze.",
    "Item identity, ownership, parent or locked state changed after review.",
    "This folder is too large for Quarnvel to check for apps inside. To remove it, drag it to the Trash in the file manager.",
    "Apple or unverified applications are protected.",
    "Application identity could not be verified.",
    "Application metadata is unsafe.",
    "The Trash root itself is protected. Choose an individual item inside it.",
    "Analyze cannot move its own application.",
    "An application in this path is running; no automatic quit was requested.",
    "Analyze does not move individual contents from an application.",
    "Trash plan belongs to another account or environment.",
    "The issued removal disposition does not match the reviewed namespace.",
    "Folders containing applications need a separate Apps review.",
    "Analyze couldn't read this item during the scan. Scan again, then try again.",
};
// Catches a missing or surplus sentence as long as notRead stays the last value. It cannot catch
// two sentences in the wrong order.
static_assert(std::size(refusals) == std::size_t(Refusal::notRead) + 1);

// Relative to the home and compared with overlaps, so a listed path also shields what contains it:
// "Library" is refused because it holds "Library/Mail", and ".config/app" because it lies inside
// ".config".
constexpr const char *protectedHomePaths[] = {".ssh", ".aws", ".gnupg", ".kube", ".docker", ".config", ".local",
    ".codex", ".claude", ".cursor", ".gemini", ".ollama", ".lmstudio", ".netrc", ".npmrc", ".pypirc", ".gitconfig",
    ".git-credentials", ".zshrc", ".zprofile", ".bashrc", ".bash_profile", ".profile", "Library/Keychains",
    "Library/Accounts", "Library/Application Support", "Library/Preferences", "Library/Mail", "Library/Messages",
    "Library/Safari", "Library/Containers", "Library/Group Containers", "Library/Mobile Documents",
    "Library/CloudStorage", "Library/Calendars", "Library/AddressBook", "Library/HomeKit", "Library/Reminders"};

std::unexpected<AnalyzeError> refused(Refusal refusal)
{
    return std::unexpected(AnalyzeError::refused(std::string(refusals[std::size_t(refusal)])));
}

// Equal, inside, or containing.
bool overlaps(std::string_view path, std::string_view other)
{
    return pathInside(path, other) || pathInside(other, path);
}

// O_NOFOLLOW and O_DIRECTORY make the open fail on a symbolic link or a non-folder, so a name
// swapped after it was checked does not lead elsewhere.
constexpr int childDirectoryFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Accepts a bundle only if its Info.plist can be read and names a non-empty identifier outside
// Apple's. Each step opens relative to the previous descriptor, so all of them stay with the
// bundle that preflight opened.
std::expected<void, AnalyzeError> validateApplication(int bundleFd)
{
    auto contents = sys::openat(bundleFd, "Contents", childDirectoryFlags);
    if (!contents)
        return refused(Refusal::unverifiedIdentity);
    // O_NONBLOCK keeps the open from waiting if the name is a FIFO; the regular-file test below
    // then refuses it.
    auto plist = sys::openKeepingAccessTime(contents->get(), "Info.plist", O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!plist)
        return refused(Refusal::unverifiedIdentity);
    // Checked on the open descriptor, so the facts belong to the very file that is read. The size
    // must be 1 to 262,144 bytes, which bounds the read, and a file with a second hard link is
    // refused.
    const auto stat = sys::fstat(plist->get());
    if (!stat || !stat->isRegular() || stat->links != 1 || stat->size < 1
        || stat->size > AnalyzeTrashService::maximumInfoPlistSize)
        return refused(Refusal::unsafeMetadata);
    // A shorter result means the file changed after fstat, and a partial property list must not be
    // judged.
    const auto bytes = sys::readPrefix(plist->get(), stat->size);
    if (!bytes || bytes->size() != stat->size)
        return refused(Refusal::unverifiedApplication);
    const std::optional<PlistValue> value = parsePropertyList(*bytes);
    if (!value)
        return refused(Refusal::unverifiedApplication);
    const PlistValue *identifier = value->member("CFBundleIdentifier");
    const std::string *text = identifier ? identifier->get<std::string>() : nullptr;
    if (!text || text->empty())
        return refused(Refusal::unverifiedApplication);
    // Lowercasing makes "Com.Apple.Mail" match too. The trailing dot in the prefix lets an
    // unrelated "com.applesauce" through.
    const std::string lowered = asciiLowercase(*text);
    if (lowered == "com.apple" || lowered.starts_with("com.apple."))
        return refused(Refusal::unverifiedApplication);
    return {};
}

// Looks for an application folder below a folder about to leave, within a budget of names.
class ContainedApplications final : public TreeVisitor {
public:
    // Starts as success and is set only by refuse or fail, both of which also stop the walk. It
    // therefore reads as success after a cancelled walk too, so the caller has to look at how the
    // walk ended first.
    std::expected<void, AnalyzeError> result;

    WalkStep entered(const WalkFolder & /*folder*/, int /*fd*/) override
    {
        // With the budget spent, a further folder is refused on entry, because its names could not
        // be checked.
        return m_remaining <= 0 ? refuse(Refusal::tooLarge) : WalkStep::descend;
    }

    std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override { return m_remaining; }

    WalkStep visit(const WalkEntry &entry) override
    {
        // Files count as well as folders. The 500,000th name leaves 0 and is still examined; the
        // 500,001st gives -1 and ends the search as too large.
        if (--m_remaining < 0)
            return refuse(Refusal::tooLarge);
        // An item whose type is unknown might be an application folder, so the search fails
        // instead of passing over it.
        if (!entry.stat)
            return fail(AnalyzeError::filesystem(entry.name, entry.stat.error().code));
        if (!entry.stat->isDirectory())
            return WalkStep::skip;
        // Only folders get this far, so a plain file called "notes.app" does not count, while a
        // folder "Tool.APP" does.
        if (asciiLowercase(entry.name).ends_with(".app"))
            return refuse(Refusal::containsApplications);
        return WalkStep::descend;
    }

    // Every failure stops the walk with an error, since a partly searched folder cannot be said to
    // hold no applications. Reaching a limit is reported as a folder too large to check, a change
    // during the walk as a changed identity.
    WalkStep failed(const WalkFailure &failure) override
    {
        switch (failure.kind) {
        case WalkFailureKind::depth:
        case WalkFailureKind::children:
        case WalkFailureKind::entries:
        case WalkFailureKind::cut:
            return refuse(Refusal::tooLarge);
        case WalkFailureKind::changed:
            return refuse(Refusal::identityChanged);
        case WalkFailureKind::listing:
            return fail({AnalyzeError::Kind::filesystem,
                AnalyzeWalkError::from(AnalyzeError::filesystem("directory listing", failure.error)).description});
        case WalkFailureKind::open:
            break;
        }
        return fail(AnalyzeError::filesystem(failure.name, failure.error));
    }

private:
    WalkStep refuse(Refusal refusal)
    {
        result = refused(refusal);
        return WalkStep::stop;
    }

    WalkStep fail(AnalyzeError error)
    {
        result = std::unexpected(std::move(error));
        return WalkStep::stop;
    }

    std::int64_t m_remaining = AnalyzeTrashService::applicationSearchBudget;
};

} // namespace

// Tests the entry as the scan described it, with preflight comparing it to the disk afterwards.
// The first rule that fails decides the sentence the user sees, so the order of the checks is part
// of the behaviour.
std::expected<void, AnalyzeError> AnalyzeTrashService::validate(const AnalyzeEntry &entry) const
{
    const FileUrl &url = entry.url;
    const std::string &path = url.path;
    const std::string &home = m_configuration.home().path;
    if (auto valid = AnalyzeFS::validate(url, m_configuration); !valid)
        return valid;

    // What lies in the Trash is already on its way out: the Trash's own place below the
    // home's hidden data folder does not protect it (the Trash folder has its own rule).
    const bool inTrash = pathInside(path, trashPath(m_configuration));
    if (!inTrash) {
        for (const char *relative : protectedHomePaths) {
            if (overlaps(path, home + "/" + relative))
                return refused(Refusal::personalState);
        }
    }
    // Applies inside the Trash as well. ".env" and ".env.local" are refused, ".envrc" is not.
    const std::string name = url.lastComponent();
    if (name == ".env" || name.starts_with(".env."))
        return refused(Refusal::personalState);

    // The ID has to be the path itself, so an entry whose two fields disagree is turned away.
    if (entry.id != path || !m_configuration.mayMoveToTrash(url))
        return refused(Refusal::notMovable);
    for (const FileUrl &root : m_configuration.roots()) {
        if (root.path == path)
            return refused(Refusal::notMovable);
    }
    if (pathInside(path, m_configuration.library().path) || m_configuration.excludedBeforeLookup(url)
        || hasLineBreakOrNul(path) || entry.isLink)
        return refused(Refusal::notMovable);
    // An item the scan could not read has no identity to check the move against.
    const std::optional<FileRecord> &fingerprint = entry.fingerprint;
    if (!fingerprint)
        return refused(Refusal::notRead);
    // A fingerprint without an owner counts as foreign, and an item that everyone may write to is
    // refused even if the user owns it.
    if (!fingerprint->ownerUID || *fingerprint->ownerUID != m_configuration.uid()
        || (fingerprint->mode & S_IWOTH) != 0)
        return refused(Refusal::notMovable);
    // Only folders and regular files can match here, so sockets, FIFOs and devices are refused, as
    // is an entry whose isDirectory flag disagrees with its recorded mode.
    const mode_t type = fingerprint->mode & S_IFMT;
    if (type != (entry.isDirectory ? S_IFDIR : S_IFREG))
        return refused(Refusal::notMovable);

    // Reached because inTrash is also true for the folder itself, which exempts it from the
    // protected home paths above.
    if (path == trashPath(m_configuration))
        return refused(Refusal::trashRoot);
    // The overlap works both ways: a folder that contains the program is refused just like a file
    // beside it.
    if (m_selfApplication && overlaps(path, m_selfApplication->path))
        return refused(Refusal::ownApplication);
    if (m_runningApplications) {
        for (const FileUrl &running : m_runningApplications()) {
            if (overlaps(path, running.path))
                return refused(Refusal::runningApplication);
        }
    }
    // The last component is left out, so "/home/u/Tool.app" passes this rule while
    // "/home/u/Tool.app/Contents" does not.
    const auto components = pathComponents(path);
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        if (asciiLowercase(std::string(components[index])).ends_with(".app"))
            return refused(Refusal::bundleContents);
    }
    return {};
}

// Compares the plan with the configuration, then the entry with the rules, then the recorded
// identities with the disk. It runs once before a plan is issued and again when the plan is used,
// and changes nothing.
std::expected<void, AnalyzeError> AnalyzeTrashService::preflight(
    const AnalyzeTrashPlan &plan, std::stop_token stop) const
{
    if (plan.home != m_configuration.home() || plan.uid != m_configuration.uid()
        || plan.fixtureRoot != m_configuration.fixtureRoot())
        return refused(Refusal::foreignPlan);
    // Builds the fixture configuration again only to learn whether its root is still accepted; the
    // result itself is not used.
    if (const auto &root = m_configuration.fixtureRoot()) {
        auto still = AnalyzeScanConfiguration::fixture(root->path, AnalyzeScanLimits::search(), {}, false);
        if (!still)
            return std::unexpected(still.error());
    }
    if (auto valid = validate(plan.entry); !valid)
        return valid;
    // The disposition must agree with where the item lies. A move plan has to be outside the Trash
    // and carry no manifest or ancestors.
    if (plan.disposition == AnalyzeTrashDisposition::permanentlyDelete) {
        if (auto valid = AnalyzePermanentTrash::validateNamespace(plan, m_configuration); !valid)
            return valid;
    } else if (!plan.permanentManifest.empty() || !plan.permanentAncestors.empty()
        || isInsideTrash(plan.entry.url, m_configuration)) {
        return refused(Refusal::dispositionMismatch);
    }

    auto parent = AnalyzeFS::openPhysical(plan.entry.url.parent());
    if (!parent)
        return std::unexpected(parent.error());
    // The parent must be the same object as at planning, not just the same path. The mount is
    // compared only if it was recorded. The owner may be the user or root, and a folder writable
    // by everyone is refused.
    const auto parentStat = sys::fstat(parent->get());
    if (!parentStat || parentStat->device != plan.expectedParent.device
        || parentStat->inode != plan.expectedParent.inode
        || (plan.expectedParent.mountID && parentStat->mountId != *plan.expectedParent.mountID)
        || (parentStat->owner != plan.uid && parentStat->owner != 0) || (parentStat->mode & S_IWOTH) != 0)
        return refused(Refusal::identityChanged);
    const std::string name = plan.entry.url.lastComponent();
    // Looks the name up in the parent just verified instead of resolving the whole path again,
    // which could pass through a replaced folder.
    const auto item = sys::statAt(parent->get(), name);
    if (!item)
        return refused(Refusal::identityChanged);
    auto record = AnalyzeFS::record(*item, "");
    if (!record)
        return std::unexpected(record.error());
    // The whole record must equal the scan's fingerprint, so a change to any recorded field since
    // the scan calls for a new one. Immutable and append-only items are refused too, as the kernel
    // would not let them be renamed or unlinked.
    if (!plan.entry.fingerprint || *record != *plan.entry.fingerprint || item->owner != plan.uid || item->immutable
        || item->appendOnly)
        return refused(Refusal::identityChanged);

    // A folder ending in ".app" has its own identity checked; another folder is searched for
    // applications below it. Both use the descriptor opened here, and a regular file needs
    // neither.
    if (plan.entry.isDirectory) {
        auto folder = sys::openat(parent->get(), name, childDirectoryFlags);
        if (!folder)
            return std::unexpected(AnalyzeError::filesystem(plan.entry.url.path, folder.error().code));
        if (asciiLowercase(plan.entry.url.pathExtension()) == "app")
            return validateApplication(folder->get());
        return refuseContainedApplications(folder->get(), stop);
    }
    return {};
}

std::span<const std::string_view> AnalyzeTrashService::refusalSentences()
{
    // The view covers a static array, so it stays valid for the whole run and follows the order of
    // Refusal.
    return refusals;
}

std::expected<void, AnalyzeError> AnalyzeTrashService::refuseContainedApplications(
    int fd, std::stop_token stop) const
{
    ContainedApplications search;
    TreeWalkOptions options;
    options.order = WalkNameOrder::sorting(AnalyzeFS::listingSort);
    // Applications below a mount point inside the folder count as well, so the walk does not halt
    // there.
    options.crossMounts = true;
    options.leaves = false;
    options.limits.depth = applicationSearchDepth - 1;
    // The end of the walk is examined before the visitor's result: a cancelled walk or an
    // unreadable root leaves that result at success, which would pass for a completed search.
    const WalkEnd end = TreeWalk::runOpened(fd, ".", search, options, stop);
    if (end == WalkEnd::cancelled)
        return std::unexpected(AnalyzeError::cancelled());
    if (end == WalkEnd::rootFailed)
        return std::unexpected(AnalyzeError::filesystem("directory listing", EBADF));
    return search.result;
}

} // namespace quarnvel
