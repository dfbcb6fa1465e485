/*
 * Finds the log files below one scan root that its log policy lets Clean offer, and answers
 * related questions about emptying a log in place and adding up sizes. Discovery checks the policy
 * and the limits first, opens the root by way of the home folder, and then either examines a
 * single log file or walks a tree. The walk filters entries by name, protection, filesystem and
 * depth, and keeps old logs and large recent ones in separate quotas. Most trouble on the way
 * becomes an issue beside the records, so partial findings survive, but a cancellation discards
 * them. The truncation checks accept only records and roots that match the standard policy.
 */
#include "clean/engine/CleanNativeLogs.h"

#include "clean/engine/CleanFS.h"
#include "foundation/Utf8.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/NoFollowFS.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using namespace std::string_view_literals;

// Logs of password managers, VPN and proxy clients, databases, developer tools, input
// methods and system settings: folders directly in the log location never entered.
constexpr std::array excludedImmediateDirectorySubstrings {
    "1password"sv,
    "bitwarden"sv,
    "lastpass"sv,
    "dashlane"sv,
    "keeper"sv,
    "keychain"sv,
    "vpn"sv,
    "wireguard"sv,
    "amnezia"sv,
    "tailscale"sv,
    "zerotier"sv,
    "protonvpn"sv,
    "nordvpn"sv,
    "expressvpn"sv,
    "mullvad"sv,
    "surfshark"sv,
    "windscribe"sv,
    "clash-verge"sv,
    "clashverge"sv,
    "clash-party"sv,
    "clashparty"sv,
    "mihomo"sv,
    "clashx"sv,
    "surge"sv,
    "shadowrocket"sv,
    "shadowsocks"sv,
    "v2ray"sv,
    "v2box"sv,
    "nekoray"sv,
    "sing-box"sv,
    "singbox"sv,
    "hiddify"sv,
    "loon"sv,
    "quantumult"sv,
    "openvpn"sv,
    "cloudflare"sv,
    "warp"sv,
    "privateinternetaccess"sv,
    "stash"sv,
    "proxyman"sv,
    "charles"sv,
    "postgres"sv,
    "mysql"sv,
    "redis"sv,
    "datagrip"sv,
    "docker"sv,
    "orbstack"sv,
    "iterm"sv,
    "karabiner"sv,
    "sogou"sv,
    "rime"sv,
    "com.apple.settings"sv,
    "com.apple.systemsettings"sv,
    "systempreferences"sv,
    "controlcenter"sv,
    "com.apple.sharedfilelist"sv,
    "backgroundtaskmanagement"sv,
    "loginitems"sv,
    "com.apple.tcc"sv,
    "com.apple.coreaudio"sv,
    "com.apple.audio."sv,
    "coreaudiod"sv,
    "com.apple.wallpaper"sv,
    "com.apple.idleassetsd"sv,
};

// Lower case and without the dot, to match the lowercased extension in isPackage.
constexpr std::array packageExtensions {"app"sv, "bundle"sv, "framework"sv, "plugin"sv, "xpc"sv, "appex"sv,
    "prefpane"sv, "qlgenerator"sv, "mdimporter"sv, "saver"sv};

// Seven days in seconds, 7 × 86,400. isRecentTruncation requires the root's policy to carry
// exactly this age and the size below.
constexpr double sevenDays = 604'800;
constexpr std::int64_t fiftyMebibytes = 52'428'800;
constexpr ListingWords listingWords {"log directory descriptor", "log directory listing"};

// A listed text may stand anywhere in the name, in any case: "com.example.MyVPN" is excluded by
// "vpn". The entries must stay in lower case for this to work.
bool isExcludedImmediateDirectory(std::string_view name)
{
    const std::string lower = asciiLowercase(name);
    return std::ranges::any_of(excludedImmediateDirectorySubstrings,
        [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

// A bundle folder, known by its extension. This platform keeps no registry of package
// types and no Finder information, so the extension is all there is to go on.
bool isPackage(std::string_view name)
{
    // Only the text after the last dot counts, so "Tool.App" is a package and "Tool.app.old" is
    // not.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension = asciiLowercase(name.substr(dot + 1));
    return std::ranges::find(packageExtensions, extension) != packageExtensions.end();
}

// A double still resolves present-day times to under a microsecond, far finer than age limits
// counted in days need.
double seconds(std::int64_t whole, std::int64_t nanoseconds)
{
    return static_cast<double>(whole) + static_cast<double>(nanoseconds) / 1e9;
}

// On the same scale as seconds(), so that file times and the cut-off can be compared directly.
double secondsSince1970(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// One discovery's walk: counters, budget and findings live here for one call.
class LogWalk final : public TreeVisitor {
public:
    // Keeps references to the root and the places, so both must outlive the walk.
    LogWalk(const CleanScanRoot &root, const HomePlaces &places, std::int64_t limit, double cutOff)
        : m_root(root)
        , m_places(places)
        // Below the cache folder each application's folder is an item of its own, whole.
        , m_topLevelOnly(path::standardized(root.url) == places.cache)
        , m_limit(limit)
        , m_cutOff(cutOff)
    {
    }

    // Serves one walk only, as the findings are moved out at the end.
    CleanResult<CleanNativeLogs::Discovery> run(int rootFd, const RawStat &rootStat, std::stop_token stop)
    {
        // Must be set before the walk starts, because visit compares each entry's device and mount
        // with it.
        m_rootStat = rootStat;
        TreeWalkOptions options;
        options.order = namesByBytes;
        options.leaves = false;
        const WalkEnd end = TreeWalk::runOpened(rootFd, m_root.url, *this, options, stop);
        // Cancellation is tested first and also after a walk that ended by itself, so a cancelled
        // call never returns findings.
        if (end == WalkEnd::cancelled || stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // The root's own listing error is more exact than the general one below, so it goes first.
        if (m_failure)
            return std::unexpected(*m_failure);
        if (end == WalkEnd::rootFailed)
            return std::unexpected(CleanEngineError(FileError::posix(listingWords.duplicate, EBADF)));
        return std::move(m_discovery);
    }

    // A root that is a log file itself: its one record has an empty path.
    CleanResult<CleanNativeLogs::Discovery> runFile(const RawStat &stat)
    {
        m_discovery.examinedEntries = 1;
        // Calls keep directly, as record would refuse the empty relative path. Anything but a
        // regular file gives a discovery without records.
        if (stat.isRegular())
            keep(stat, "");
        return std::move(m_discovery);
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        // A bundle below the log folder's own folders is opened, to be sure of it, but not read.
        return folder.depth > 1 && isPackage(folder.name) ? WalkStep::skip : WalkStep::descend;
    }

    std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
    {
        // A folder may list no more names than the budget has left: with a limit of 1,000 and 990
        // entries examined, that is 10.
        return std::max<std::int64_t>(m_limit - m_discovery.examinedEntries, 0);
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        // Once both quotas are full, further entries are neither counted nor inspected.
        if (finished())
            return WalkStep::stop;
        // A limit of 0 ends the walk here at its first entry. The issue tells the user that the
        // result is incomplete.
        if (m_discovery.examinedEntries >= m_limit) {
            m_stopped = true;
            m_discovery.issues.push_back(
                issue(m_root.url, "Log scan entry limit reached; some log files were not inspected."));
            return WalkStep::stop;
        }
        // Counted before the filters, so hidden, protected and vanished entries use up the budget
        // too. It bounds the work done, not the logs found.
        ++m_discovery.examinedEntries;
        const WalkFolder &folder = *entry.folder;
        const bool immediate = !folder.parent;
        const std::string &name = entry.name;
        const std::string relative = folder.relativeOf(name);
        const std::string path = m_root.url + "/" + relative;
        // A folder below the state folder is kept as a whole, but its log files are logs.
        const bool protectedPath = CleanFS::isProtected(path, m_places);
        // A hidden name directly in the root passes this test, but record refuses every path with
        // a hidden component. A protected path goes on only below the state folder, where logs may
        // lie inside folders that are themselves kept.
        if ((!immediate && name.starts_with('.')) || (protectedPath && !CleanFS::holdsStateLogs(path, m_places)))
            return WalkStep::skip;
        const auto &stat = entry.stat;
        if (!stat) {
            // An entry that vanished after the listing is normal for logs and raises no issue.
            if (stat.error().code != ENOENT)
                m_discovery.issues.push_back(issue(path, path + ": " + errnoText(stat.error().code)));
            return WalkStep::skip;
        }
        // The mount is compared as well as the device, because a bind mount can show the same
        // device under another mount.
        if (stat->device != m_rootStat.device || stat->mountId != m_rootStat.mountId) {
            m_discovery.issues.push_back(issue(path, "Cross-device log entry was skipped."));
            return WalkStep::skip;
        }
        if (stat->isRegular()) {
            // A protected file gets this far only from the state folder, where the pass was meant
            // for folders.
            if (!protectedPath)
                record(*stat, name, relative);
            return finished() ? WalkStep::stop : WalkStep::skip;
        }
        // Links and special files end here. In the cache folder the walk stays at the top level
        // and takes only the logs lying there.
        if (!stat->isDirectory() || m_topLevelOnly)
            return WalkStep::skip;
        // The excluded names count only for folders directly in the root; deeper folders are
        // limited by depth instead. A folder found inside one of depth 4 or more is not entered.
        if (immediate ? isExcludedImmediateDirectory(name) : folder.depth > 3)
            return WalkStep::skip;
        return WalkStep::descend;
    }

    // Only a cancellation, or the root's own listing, fails the walk; every other problem is an issue.
    WalkStep failed(const WalkFailure &failure) override
    {
        const std::string path = failure.parent ? m_root.url + "/" + failure.parent->relativeOf(failure.name)
                                                : m_root.url;
        switch (failure.kind) {
        // An unreadable folder costs only its own logs; the walk goes on with the rest.
        case WalkFailureKind::open:
            m_discovery.issues.push_back(issue(path, failure.name + ": " + errnoText(failure.error)));
            return WalkStep::skip;
        case WalkFailureKind::changed:
            m_discovery.issues.push_back(issue(path, "Log directory changed during discovery."));
            return WalkStep::skip;
        case WalkFailureKind::listing: {
            const FileError error = FileError::posix(listingWords.listing, failure.error);
            // Without the root's listing an empty result would look as if there were no logs, so
            // this one is an error.
            if (!failure.parent) {
                m_failure = error;
                return WalkStep::stop;
            }
            m_discovery.issues.push_back(issue(path, error.message()));
            return WalkStep::skip;
        }
        // These kinds all mean that a limit was hit, and share the handling below.
        case WalkFailureKind::children:
        case WalkFailureKind::cut:
        case WalkFailureKind::entries:
        case WalkFailureKind::depth:
            break;
        }
        // Marks the whole budget as spent, so the reported count shows that the limit was reached.
        // Records found so far are still returned.
        m_discovery.examinedEntries = m_limit;
        m_stopped = true;
        m_discovery.issues.push_back(
            issue(path, "Log directory listing limit reached; some log files were not inspected."));
        return WalkStep::stop;
    }

private:
    static CleanScanIssue issue(std::string path, std::string message)
    {
        return {std::move(path), std::move(message), std::nullopt};
    }

    // Both quotas must be full: with a maximum of 100, 100 old and 40 recent logs keep the walk
    // going, as more large recent ones may follow.
    bool finished() const { return m_stopped || (m_oldLogs >= maximumFiles() && m_recentLogs >= maximumFiles()); }
    // Reads the policy without a check; discover creates a walk only for a root that has one.
    std::int64_t maximumFiles() const { return m_root.logPolicy->maximumFiles; }

    // Applies the name rules before age and size. The whole relative path is tested, so a hidden
    // folder on the way refuses the file too.
    void record(const RawStat &stat, const std::string &name, const std::string &relative)
    {
        if (name.starts_with('.') || !CleanNativeLogs::isLogPath(relative))
            return;
        keep(stat, relative);
    }

    // The log policy: every old log, and a recent one only when it is large.
    void keep(const RawStat &stat, const std::string &relative)
    {
        // An empty log frees nothing and must not use up a place in a quota.
        if (stat.size == 0)
            return;
        const double modified = seconds(stat.modifiedSeconds, stat.modifiedNanoseconds);
        // A log modified exactly at the cut-off counts as old. Old logs are kept at any size above
        // zero until their quota is full.
        if (modified <= m_cutOff) {
            if (m_oldLogs >= maximumFiles())
                return;
            ++m_oldLogs;
        } else {
            // A recent log needs at least the threshold size; one of exactly that size is kept.
            if (m_recentLogs >= maximumFiles()
                || stat.size < static_cast<std::uint64_t>(m_root.logPolicy->recentLargeFileThreshold))
                return;
            ++m_recentLogs;
        }
        m_discovery.records.push_back(FileRecord::fromStat(stat, relative));
    }

    const CleanScanRoot &m_root;
    const HomePlaces &m_places;
    const bool m_topLevelOnly;
    const std::int64_t m_limit;
    const double m_cutOff;
    // Set by run; the baseline for the test that keeps the walk on one filesystem.
    RawStat m_rootStat;
    // Its count of examined entries also serves as the running budget.
    CleanNativeLogs::Discovery m_discovery;
    std::optional<FileError> m_failure; // the root's listing failed
    std::int64_t m_oldLogs = 0;
    std::int64_t m_recentLogs = 0;
    // Set when a limit ends the walk, so that finished() holds from then on.
    bool m_stopped = false;
};

} // namespace

// A missing policy or a protected root gives an empty discovery with an issue, while a home or
// root that cannot be opened gives an error. The policy test must stay ahead of the code that
// reads the policy.
CleanResult<CleanNativeLogs::Discovery> CleanNativeLogs::discover(const CleanScanRoot &root,
    const CleanScanConfiguration &configuration, std::optional<std::int64_t> entryLimit,
    std::chrono::system_clock::time_point now, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    if (!root.logPolicy)
        return Discovery {{}, {{root.url, "Native log discovery requires an explicit log policy.", std::nullopt}}, 0};
    std::int64_t limit = entryLimit && *entryLimit < configuration.maximumTotalEntries
        ? *entryLimit
        : configuration.maximumTotalEntries;
    // The smallest of the three limits applies, and a negative one becomes 0: a call limit of 500,
    // a total of 10,000 and a maximum of 300 give 300.
    limit = std::max<std::int64_t>(std::min(limit, configuration.maximumEntries), 0);
    if (root.logPolicy->maximumFiles < 1)
        return Discovery {};
    // The latest modification time that still counts as old.
    const double cutOff = secondsSince1970(now) - root.logPolicy->minimumAge;

    const UniqueFd home = QV_TRY(NoFollowFS::openHome(configuration.home));
    const std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(root.url, configuration.home));
    const HomePlaces places = configuration.places();
    // A recognized log folder is let in even when the general rules protect it as a whole; its
    // entries are still judged one by one during the walk. Any other protected root is refused
    // before it is opened.
    if (!isLogFolder(root.url, places) && CleanFS::isProtected(root.url, places))
        return Discovery {{}, {{root.url, "Protected log source skipped before inspection.", std::nullopt}}, 0};
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, home.get()));
    // A single log file cannot be opened as a directory, so it is examined through its parent
    // folder instead.
    if (isLogFile(root.url, places)) {
        auto stat = sys::statAt(parent.fd.get(), parent.name);
        if (!stat)
            return std::unexpected(CleanEngineError::posix(root.url, stat.error().code));
        return LogWalk(root, places, limit, cutOff).runFile(*stat);
    }
    const UniqueFd rootFd = QV_TRY(NoFollowFS::openDirectory(parent.fd.get(), parent.name));
    // Read from the open descriptor, so device and mount belong to the folder that is walked, even
    // if its name is replaced meanwhile.
    auto rootStat = sys::fstat(rootFd.get());
    if (!rootStat)
        return std::unexpected(CleanEngineError::posix(root.url, rootStat.error().code));
    return LogWalk(root, places, limit, cutOff).run(rootFd.get(), *rootStat, std::move(stop));
}

bool CleanNativeLogs::isLogPath(std::string_view relative)
{
    const auto parts = splitFields(relative, "/");
    // A component beginning with "." is hidden, and "." and ".." are refused with it.
    return !parts.empty() && std::ranges::none_of(parts, [](std::string_view part) { return part.starts_with('.'); })
        && CleanFS::isLogPath(relative);
}

// Matches the log folders themselves, not folders inside them. The single session log file counts
// as well, so that discover lets it in as a root.
bool CleanNativeLogs::isLogFolder(const std::string &path, const HomePlaces &places)
{
    const auto components = NoFollowFS::relativeComponents(path, places.home);
    if (components && *components == std::vector<std::string> {"Library", "Logs"})
        return true;
    const auto folders = places.logFolders();
    return std::ranges::find(folders, path::standardized(path)) != folders.end() || isLogFile(path, places);
}

bool CleanNativeLogs::isLogFile(const std::string &path, const HomePlaces &places)
{
    return path::standardized(path) == places.sessionErrorLog();
}

bool CleanNativeLogs::isRecentTruncation(const FileRecord &record, const CleanScanRoot &root,
    const std::string &home, std::chrono::system_clock::time_point now)
{
    return isRecentTruncation(record, root, HomePlaces::forHome(home), now);
}

// True for a recent, large log under a root with the standard policy. Every condition must hold; a
// root with any other category, link policy, age or threshold is refused.
bool CleanNativeLogs::isRecentTruncation(const FileRecord &record, const CleanScanRoot &root,
    const HomePlaces &places, std::chrono::system_clock::time_point now)
{
    if (root.category != CleanCategory::appCachesAndLogs || root.isSimulatorGenerated || root.supplementalKind
        || root.linkPolicy != CleanLinkPolicy::reject)
        return false;
    // Comparing doubles for equality works here because a whole number of this size is stored
    // exactly.
    if (!root.logPolicy || root.logPolicy->minimumAge != sevenDays
        || root.logPolicy->recentLargeFileThreshold != fiftyMebibytes)
        return false;
    if (!isLogFolder(root.url, places))
        return false;
    if (!S_ISREG(record.mode) || record.logicalBytes < fiftyMebibytes)
        return false;
    // The strict comparison mirrors keep: a log exactly seven days old counts as old in both
    // places.
    return seconds(record.modificationSeconds, record.modificationNanoseconds) > secondsSince1970(now) - sevenDays;
}

bool CleanNativeLogs::permitsTruncationMetadata(const RawStat &stat)
{
    return permitsTruncationMetadata(stat, ::getuid(), ::geteuid());
}

// Takes the users as arguments, so the rule depends on nothing but its input. It refuses root and
// a process whose effective user differs from the real one. A file with a second hard link is
// refused because truncating it would empty the data under its other name too, and the immutable
// and append-only flags would block the truncation.
bool CleanNativeLogs::permitsTruncationMetadata(const RawStat &stat, uid_t realUser, uid_t effectiveUser)
{
    return realUser != 0 && effectiveUser == realUser && stat.owner == realUser && stat.isRegular() && stat.links == 1
        && (stat.mode & S_IWUSR) != 0 && !stat.immutable && !stat.appendOnly;
}

// Sums regular files only. By allocated size, a file with several hard links counts as 0, since
// removing one name need not free its blocks: 4,096 bytes with one link and 8,192 with two give
// 4,096. By logical size both count.
std::int64_t CleanNativeAccounting::displayBytes(const CleanTreeFingerprint &records, Sizes sizes)
{
    std::int64_t sum = 0;
    for (const FileRecord &record : records) {
        if (!S_ISREG(record.mode))
            continue;
        std::int64_t bytes = 0;
        if (sizes == Sizes::logical)
            bytes = record.logicalBytes;
        else if (record.linkCount == 1)
            bytes = record.allocatedBytes;
        // Sizes of zero or less are ignored, so the sum only grows and can pass only the upper
        // limit, where it stays.
        if (bytes > 0 && __builtin_add_overflow(sum, bytes, &sum))
            return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

} // namespace quarnvel
