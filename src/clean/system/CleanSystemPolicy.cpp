/*
 * Decides which system files may be removed and whether a snapshot of them can be relied on.
 * eligible() judges one record by path, type and age, and for system logs also by depth and name.
 * validateSnapshot() runs it again on each listed record and adds checks on root, mount,
 * duplicates and sizes; matchesReviewed() then compares a later snapshot with the reviewed one.
 * The code reads no files itself and takes the time from its caller.
 */
#include "clean/system/CleanSystemPolicy.h"
#include "platform/NoFollowPath.h"
#include "platform/fs/FileRecord.h"


#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// Counts path components including the file name: "a/b/c.1" has three and passes, "a/b/c/d.1" has
// four and does not.
constexpr std::int64_t deepestSystemLog = 3;
constexpr std::int64_t minimumAgeSeconds = 7 * 86'400;
// Longer suffixes first where one ends another (".lz4" before ".lz").
constexpr std::array<std::string_view, 8> compressions {".gz", ".xz", ".bz2", ".zst", ".lz4", ".lzma", ".lz", ".Z"};

bool holdsLineBreakOrNul(std::string_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Plain char may be signed, so without the cast bytes from 0x80 up could compare as
        // negative. The range covers line feed, vertical tab, form feed and carriage return.
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte == 0 || (byte >= 0x0A && byte <= 0x0D))
            return true;
        const std::string_view rest = path.substr(i);
        // U+0085, U+2028 and U+2029 in UTF-8.
        if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            return true;
    }
    return false;
}

// Modified more than seven days before now; a file dated in the future never is.
bool oldEnough(const FileRecord &record, std::chrono::system_clock::time_point now)
{
    constexpr std::int64_t second = 1'000'000'000;
    // A nanosecond part outside 0 to 999,999,999 is malformed, and the file then counts as too
    // young.
    if (record.modificationNanoseconds < 0 || record.modificationNanoseconds >= second)
        return false;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // Division rounds toward zero, so a time before 1970 needs one second less to keep the
    // nanosecond part non-negative: -1 ns becomes second -1 and 999,999,999 ns.
    const std::int64_t nowSeconds = since / second - (since % second < 0 ? 1 : 0);
    const std::int64_t nowNanoseconds = since - nowSeconds * second;
    std::int64_t seconds = 0;
    // The difference overflows only at extreme dates. A negative modification time then lies in
    // the far past and is old enough; a positive one lies in the far future and is not.
    if (__builtin_sub_overflow(nowSeconds, record.modificationSeconds, &seconds))
        return record.modificationSeconds < 0;
    if (seconds != minimumAgeSeconds)
        return seconds > minimumAgeSeconds;
    // At exactly 604,800 whole seconds the fractions decide. A file modified at 0 s 500 ns is
    // refused at 604,800 s 500 ns and accepted one nanosecond later.
    return nowNanoseconds > record.modificationNanoseconds;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool calendarDate(std::string_view text)
{
    if (text.size() != 8 || !allDigits(text))
        return false;
    // A coarse filter that tells dates from other eight-digit numbers: 20241399 fails on month 13.
    // Days run to 31 in every month, and the year is not limited.
    const int month = (text[4] - '0') * 10 + (text[5] - '0');
    const int day = (text[6] - '0') * 10 + (text[7] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A service or logrotate owns every live log name, however long it has been quiet; only
// what was rotated out under a name of its own is left over: "name.N", "name-YYYYMMDD"
// or "name.old", each perhaps compressed.
bool rotatedOut(std::string_view name)
{
    // At most one compression suffix is dropped: "syslog.2.gz" becomes "syslog.2" and counts as
    // rotated, while "app.log.gz" becomes "app.log" and does not.
    for (const std::string_view compression : compressions) {
        if (name.ends_with(compression)) {
            name.remove_suffix(compression.size());
            break;
        }
    }
    // More than four characters means that something stands before ".old"; the bare suffix is not
    // a rotated name.
    if (name.ends_with(".old"))
        return name.size() > 4;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && allDigits(name.substr(dot + 1)))
        return true;
    // Only the text after the last hyphen is tested, so "messages-20240131" passes and
    // "messages-2024-01-31" fails, as "31" is too short.
    const std::size_t dash = name.rfind('-');
    return dash != std::string_view::npos && dash > 0 && calendarDate(name.substr(dash + 1));
}

bool pieceIsPlain(std::string_view piece)
{
    return !piece.empty() && piece != "." && piece != "..";
}

// Every "/"-separated piece, empty ones included, must be a plain name.
bool plainRelativePath(std::string_view path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // After a trailing slash, start equals the path's length and substr() gives an empty
        // piece, so "a/b/" is refused, as are "/a" and "a//b".
        if (!pieceIsPlain(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

CleanSystemResult<void> refused(const char *sentence)
{
    return std::unexpected(CleanSystemError::refused(sentence));
}

bool sameRootIdentity(const FileRecord &a, const FileRecord &b)
{
    // Size and times are left out because a directory's own change whenever entries come and go;
    // these fields tell whether it is still the same directory with the same rights.
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.ownerUID == b.ownerUID
        && a.groupID == b.groupID && a.mountID == b.mountID;
}

} // namespace

// Matched as case-sensitive substrings anywhere in the path, so spellings that differ in case are
// listed separately.
const std::array<std::string_view, 22> CleanSystemPolicy::protectedFragments {
    "SystemSettings",
    "systemsettings",
    "SystemPreferences",
    "systempreferences",
    "ControlCenter",
    "controlcenter",
    "com.apple.Settings",
    "com.apple.settings",
    "com.apple.SystemSettings",
    "com.apple.systemsettings",
    "com.apple.systempreferences",
    "com.apple.controlcenter",
    "backgroundtaskmanagement",
    "loginitems",
    "com.apple.sharedfilelist",
    "/TCC/",
    "/tcc/",
    "com.apple.TCC",
    "com.apple.tcc",
    "com.apple.coreaudio",
    "com.apple.audio.",
    "coreaudiod",
};

bool CleanSystemPolicy::eligible(CleanSystemSourceID source, const FileRecord &record, std::string_view path,
    std::chrono::system_clock::time_point now)
{
    // Two dots are refused anywhere, even inside a name such as "a..b.1".
    if (path.empty() || path.find("..") != std::string_view::npos || holdsLineBreakOrNul(path))
        return false;
    // The added slash lets "/TCC/" match a relative path that begins with "TCC/".
    const std::string anchored = std::string("/").append(path);
    for (const std::string_view fragment : protectedFragments) {
        if (anchored.find(fragment) != std::string::npos)
            return false;
    }
    const bool regular = S_ISREG(record.mode);
    switch (source) {
    case CleanSystemSourceID::unifiedLogs:
        return false; // erased as a whole by the log tool, never entry by entry
    case CleanSystemSourceID::diagnosticPipeline:
        return regular && oldEnough(record, now);
    case CleanSystemSourceID::systemLogs: {
        const std::vector<std::string> components = nofollow::pathComponents(path);
        // The empty test guards back(), and the name test keeps live logs out however old they
        // are.
        return !components.empty() && static_cast<std::int64_t>(components.size()) <= deepestSystemLog && regular
            && rotatedOut(components.back()) && oldEnough(record, now);
    }
    }
    return false;
}

CleanSystemResult<void> CleanSystemPolicy::validateSnapshot(
    const CleanSystemSnapshot &snapshot, const CleanSystemConfiguration &configuration)
{
    constexpr const char *outside = "System snapshot is outside the fixed source catalog.";
    if (snapshot.root != configuration.url(snapshot.source))
        return refused(outside);
    if (snapshot.wholeRootAllocatedBytes < 0 || snapshot.wholeRootLogicalBytes < 0
        || static_cast<std::int64_t>(snapshot.eligibleRecords.size()) > configuration.maximumEntries)
        return refused(outside);
    // A fixture root belongs to the configured account, any other to root.
    const std::uint32_t owner = configuration.isFixture() ? configuration.uid : 0;
    const std::optional<FileRecord> &root = snapshot.rootRecord;
    // A missing root record passes here, but each listed record below requires one, so such a
    // snapshot is valid only with an empty list.
    if (root && (!root->path.empty() || !S_ISDIR(root->mode) || root->ownerUID != owner))
        return refused("System source root identity or ownership is invalid.");

    std::set<std::string> paths;
    std::set<std::string> keys;
    std::int64_t total = 0;
    for (const FileRecord &record : snapshot.eligibleRecords) {
        const std::string path = record.relativePath();
        // The insert refuses a repeated path, and root is tested before it is dereferenced. Equal
        // device and mount ids keep out entries from another filesystem mounted below the root.
        const bool supported = plainRelativePath(path) && paths.insert(path).second && root
            && record.device == root->device && record.mountID == root->mountID && record.logicalBytes >= 0
            && record.allocatedBytes >= 0 && record.linkCount != 0 && record.ownerUID && record.groupID
            && eligible(snapshot.source, record, path, configuration.now);
        if (!supported)
            return refused("System manifest contains an unsupported entry.");
        // Hard links share an inode key and add their space once: two names for one 4,096-byte
        // file add 4,096. The total serves only to detect overflow.
        if (keys.insert(inodeKey(record)).second && __builtin_add_overflow(total, record.allocatedBytes, &total))
            return refused("System manifest allocation exceeds supported range.");
    }
    std::set<std::string> held;
    for (const std::string &path : snapshot.heldOpenPaths) {
        // Each held path must name a listed record and appear once.
        if (!paths.contains(path) || !held.insert(path).second)
            return refused("System manifest contains an unsupported entry.");
    }
    return {};
}

CleanSystemResult<void> CleanSystemPolicy::matchesReviewed(
    const CleanSystemSnapshot &expected, const CleanSystemSnapshot &current)
{
    // Completeness and freedom from issues are asked of the current scan only. Both root records
    // must exist before the identity comparison dereferences them, and the file records must be
    // equal, not merely similar.
    const bool matches = expected.source == current.source && expected.root == current.root
        && current.wholeRootSizeIsComplete && current.issues.empty() && expected.rootRecord && current.rootRecord
        && sameRootIdentity(*expected.rootRecord, *current.rootRecord)
        && expected.eligibleRecords == current.eligibleRecords;
    if (!matches)
        return refused("System files or source eligibility changed after review; scan again.");
    return {};
}

} // namespace quarnvel
