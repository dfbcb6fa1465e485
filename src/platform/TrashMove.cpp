/*
 * Moves an object into a Trash folder by claiming a free name with an info file and then renaming
 * the object to it. The possible names form one fixed sequence, which trashCandidate builds from
 * an attempt number and candidateAttempt reads back into that number, so a planned path can serve
 * as the starting point. renameIntoTrash runs the cycle of search, announcement, claim and rename,
 * and a name lost to someone else sends it back to the search with the next number. moveIntoTrash
 * first picks the Trash on the object's own device.
 */
#include "platform/TrashMove.h"

#include "platform/Sys.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>

namespace quarnvel {

namespace {

// name cut to at most limit bytes, never inside a UTF-8 character: the bytes a cut would
// split off a character (10xxxxxx, at most three) go with it.
std::string cutToFit(const std::string &name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::size_t end = limit;
    // name[end] is the first byte dropped; while it is a continuation byte, the cut lies inside a
    // character. "abcdé" is 6 bytes, so a limit of 5 steps back to 4 and gives "abcd".
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80; ++back)
        --end;
    return name.substr(0, end);
}

SysResult<bool> nameFree(const TrashFolder &folder, const std::string &name)
{
    // A leftover info file blocks a name just as an item does, since the claim could not be
    // written over it.
    for (const auto &[fd, entry] : {std::pair {folder.files.get(), name}, {folder.info.get(), name + ".trashinfo"}}) {
        const auto found = sys::statAt(fd, entry);
        if (found)
            return false;
        // Failing to look is not the same as finding nothing, so the name must not pass as free.
        if (found.error().code != ENOENT)
            return std::unexpected(found.error());
    }
    return true;
}

// Which of name's candidates candidate is (trashCandidate's attempt), or 0 when none: read
// back from its suffix and confirmed by building that candidate again.
unsigned candidateAttempt(
    const std::string &name, std::string_view candidate, std::string_view separator, std::string_view key)
{
    const auto confirmed
        = [&](unsigned attempt) { return trashCandidate(name, attempt, separator, key) == candidate ? attempt : 0u; };
    if (confirmed(1))
        return 1;
    const std::string keyed = std::string(separator) + std::string(key);
    // Tested before the digits are read, because a key may itself end in decimal digits.
    if (!key.empty() && candidate.ends_with(keyed))
        return confirmed(trashNameAttempts + 1);
    // For a candidate of digits alone find_last_not_of gives npos, and adding 1 wraps to 0, the
    // start of the text.
    const std::size_t digits = candidate.find_last_not_of("0123456789") + 1;
    const char *end = candidate.data() + candidate.size();
    unsigned number = 0;
    const auto [stop, error] = std::from_chars(candidate.data() + digits, end, number);
    if (error != std::errc() || stop != end || number < 2)
        return 0;
    // "a KEY-2" is attempt 10002, as the bare key took 10001.
    if (!key.empty() && candidate.substr(0, digits).ends_with(keyed + "-"))
        return number <= trashKeyAttempts ? confirmed(trashNameAttempts + number) : 0;
    // Rebuilding the name rejects look-alikes: "a 02" parses as 2, but attempt 2 is "a 2".
    return number <= trashNameAttempts ? confirmed(number) : 0;
}

} // namespace

std::string trashNameKey(const std::string &originalPath, const RawStat &object)
{
    // 64-bit FNV-1a: stable across runs and builds, which a plan and its moves rely on.
    std::uint64_t hash = 0xcbf29ce484222325u;
    // The null byte cannot occur in a path, so path and device number never run together: "/a1" on
    // device 2 differs from "/a" on device 12.
    const std::string identity = originalPath + '\0' + std::to_string(object.device) + ':' + std::to_string(object.inode);
    for (const char byte : identity) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3u;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string key(16, '0');
    // Filled from the last digit backwards, which keeps leading zeros and a fixed length of 16.
    for (std::size_t i = key.size(); i-- > 0; hash >>= 4)
        key[i] = digits[hash & 0xF];
    return key;
}

std::string trashCandidate(const std::string &name, unsigned attempt, std::string_view separator, std::string_view key)
{
    if (attempt <= 1)
        return cutToFit(name, longestTrashName);
    std::string suffix = std::string(separator);
    if (attempt <= trashNameAttempts)
        suffix += std::to_string(attempt);
    else if (attempt == trashNameAttempts + 1)
        suffix += key;
    else
        suffix += std::string(key) + "-" + std::to_string(attempt - trashNameAttempts);
    // The name gives way, not the suffix, or long names would all be cut to the same candidate.
    // With 245 bytes allowed, " 2" leaves 243 for the name.
    return cutToFit(name, longestTrashName - suffix.size()) + suffix;
}

SysResult<TrashName> findTrashName(const TrashFolder &folder, const std::string &name, std::string_view separator,
    unsigned from, std::stop_token stop, const std::function<bool(const std::string &)> &skip, std::string_view key)
{
    // 10000 attempts without a key, 10016 with one.
    const unsigned last = trashNameAttempts + (key.empty() ? 0 : trashKeyAttempts);
    for (unsigned attempt = std::max(from, 1u); attempt <= last; ++attempt) {
        if (stop.stop_requested())
            return sysFailure("trash name", ECANCELED);
        std::string candidate = trashCandidate(name, attempt, separator, key);
        if (skip && skip(candidate))
            continue;
        if (QV_TRY(nameFree(folder, candidate)))
            return TrashName {attempt, std::move(candidate)};
    }
    return sysFailure("trash name", EEXIST);
}

TrashAnnounce announcing(
    const TrashRecordAnnounce &announce, const std::string &original, std::optional<std::string> &refusal)
{
    if (!announce)
        return {};
    // announce and original are copied into the result, but refusal must outlive it. The error
    // returned carries just a code, so the sentence travels through refusal.
    return [announce, original, &refusal](const std::string &trashed) -> SysResult<void> {
        if (auto told = announce(original, trashed); !told) {
            refusal = told.error();
            return sysFailure("announce", ECANCELED);
        }
        return {};
    };
}

SysResult<std::string> renameIntoTrash(const TrashLocation &trash, const TrashFolder &folder, int parentFd,
    const std::string &name, const TrashRename &rename)
{
    // An object already gone fails at the rename, as it would without a key.
    const auto object = sys::statAt(parentFd, name);
    const std::string key = object ? trashNameKey(rename.originalPath, *object) : std::string();
    const std::string prefix = folder.filesPath + "/";
    const std::string plannedName = rename.planned.starts_with(prefix) ? rename.planned.substr(prefix.size()) : "";
    // 0 when nothing was planned, or when the planned path is in another folder or is no candidate
    // of this name; the search then starts at 1.
    const unsigned planned = candidateAttempt(name, plannedName, rename.separator, key);
    for (unsigned attempt = std::max(planned, 1u);; ++attempt) {
        const TrashName free = QV_TRY(findTrashName(folder, name, rename.separator, attempt, rename.stop, {}, key));
        // Continues from the name actually found, so the loop's increment moves past it. If 3 was
        // planned but 4 was the first free, a lost claim resumes at 5. The loop ends at the latest
        // when findTrashName runs out of candidates.
        attempt = free.attempt;
        // Recover hears of the name before it is claimed, so a kill at any point leaves it
        // listing exactly what is in the Trash.
        if (rename.announce) {
            if (auto told = rename.announce(folder.filesPath + "/" + free.name); !told)
                return std::unexpected(told.error());
        }
        // The info file is written exclusively first: it is what claims the name.
        if (auto claimed = trash.writeInfo(folder, free.name, rename.originalPath, rename.deletedAt); !claimed) {
            // Someone else wrote this info file after the search saw the name free; it is theirs
            // and stays.
            if (claimed.error().code == EEXIST)
                continue;
            return std::unexpected(claimed.error());
        }
        // Runs again for each name claimed, so it may be called more than once in a single move.
        if (rename.beforeRename) {
            if (auto ready = rename.beforeRename(); !ready) {
                (void)trash.removeInfo(folder, free.name);
                return std::unexpected(ready.error());
            }
        }
        // RENAME_NOREPLACE makes the kernel refuse an existing target, which covers an item that
        // appeared in files/ since the search.
        auto moved = sys::renameat2(parentFd, name, folder.files.get(), free.name, RENAME_NOREPLACE);
        if (moved)
            return free.name;
        (void)trash.removeInfo(folder, free.name); // the claim is void; the rename's failure is the answer
        // EEXIST costs just this name, and the next one is announced and claimed afresh. Other
        // errors would not be cured by another name.
        if (moved.error().code != EEXIST)
            return std::unexpected(moved.error());
    }
}

SysResult<std::string> moveIntoTrash(const TrashLocation &trash, int parentFd, const std::string &name,
    const std::string &originalPath, const TrashAnnounce &announce, std::stop_token stop)
{
    // The Trash is chosen by the object's device and mount, so the entry has to be examined before
    // a folder can be opened.
    auto object = sys::statAt(parentFd, name);
    if (!object)
        return std::unexpected(object.error());
    auto folder = trash.folderFor(*object);
    if (!folder)
        return std::unexpected(folder.error());
    // The deletion time is read once here, so a retry under another name keeps the same date.
    const std::string taken = QV_TRY(renameIntoTrash(trash, *folder, parentFd, name,
        {.originalPath = originalPath,
            .deletedAt = std::time(nullptr),
            .separator = " ",
            .planned = {},
            .announce = announce,
            .beforeRename = {},
            .stop = std::move(stop)}));
    return folder->filesPath + "/" + taken;
}

SysResult<void> moveToTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath)
{
    auto moved = moveIntoTrash(trash, parentFd, name, originalPath);
    if (!moved)
        return std::unexpected(moved.error());
    return {};
}

} // namespace quarnvel
