#pragma once

#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/TrashLocation.h"

#include <climits>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

// The longest name an item may take in a Trash: its info file, the name and ".trashinfo",
// must fit in a folder entry as well.
inline constexpr std::size_t longestTrashName = NAME_MAX - std::string_view(".trashinfo").size();
// How many numbered names a search tries before it turns to the item's own names.
inline constexpr unsigned trashNameAttempts = 10'000;
// How many of an item's own names follow them; only a hash collision takes one.
inline constexpr unsigned trashKeyAttempts = 16;

// What sets an item's own Trash names apart: derived from its original path and its
// identity, so a plan computes it as the move does, without a search.
[[nodiscard]] std::string trashNameKey(const std::string &originalPath, const RawStat &object);

// The attempt-th name (from 1) to try for name in a Trash: name itself, then name, separator
// and 2, 3, … up to trashNameAttempts, then, when key is given, name, separator and key,
// then key-2, key-3, …; each cut on a character boundary to fit longestTrashName. The
// sequence depends on nothing else, so the names planned for a batch are the names its moves
// take.
[[nodiscard]] std::string trashCandidate(
    const std::string &name, unsigned attempt, std::string_view separator, std::string_view key = {});

struct TrashName {
    unsigned attempt = 0;
    std::string name;
};
// The first of name's candidates from attempt from on that neither an item nor an info file
// has in folder and that skip, when given, does not reject (a claim may still lose a race).
// Fails with EEXIST once every candidate is taken (trashNameAttempts without a key),
// ECANCELED when stop is requested, or with the error that leaves a name's state unknown.
[[nodiscard]] SysResult<TrashName> findTrashName(const TrashFolder &folder, const std::string &name,
    std::string_view separator, unsigned from = 1, std::stop_token stop = {},
    const std::function<bool(const std::string &)> &skip = {}, std::string_view key = {});

// Told the Trash path a move is about to claim; an error leaves the object where it is.
using TrashAnnounce = std::function<SysResult<void>(const std::string &trashed)>;

// Told (original, Trash path) before a move's name is claimed; an error, the sentence to
// show, leaves the object where it is.
using TrashRecordAnnounce
    = std::function<std::expected<void, std::string>(const std::string &original, const std::string &trashed)>;
// announce told of original as a TrashAnnounce: a sentence it fails with is kept in refusal
// and the move stops with ECANCELED. Empty when announce is; refusal is held by reference.
[[nodiscard]] TrashAnnounce announcing(
    const TrashRecordAnnounce &announce, const std::string &original, std::optional<std::string> &refusal);

// How renameIntoTrash names, announces and dates its move.
struct TrashRename {
    std::string originalPath;
    std::time_t deletedAt = 0;
    std::string_view separator;
    // The Trash path a plan found free for this move (plannedTrashPaths), when it is one of the
    // item's names in this folder: the search starts there, as every name before it was taken
    // or planned for another item.
    std::string planned;
    TrashAnnounce announce; // when given, hears each name before it is claimed
    // When given, runs between the claim and the rename; an error gives the claim up and is the
    // move's answer, the object where it was.
    std::function<SysResult<void>()> beforeRename;
    std::stop_token stop; // heard by the name search
};
// Moves the entry name of parentFd into folder, already checked by the caller, by one
// rename that replaces nothing. From the planned name on, each free name (findTrashName) is
// announced, then claimed by writing its info file; a name taken meanwhile gives way to the
// next, and a rename that fails, or a beforeRename that refuses, takes its info file with it. Answers the name taken, or the
// first error, with the object where it was.
[[nodiscard]] SysResult<std::string> renameIntoTrash(const TrashLocation &trash, const TrashFolder &folder,
    int parentFd, const std::string &name, const TrashRename &rename);

// Moves the entry name of parentFd into the Trash of its device by one rename, with the
// info file the desktop needs to list it and put it back at originalPath. A name taken in
// the Trash gets a number (" 2", " 3", …); nothing there is replaced.
[[nodiscard]] SysResult<void> moveToTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath);
// The same move, answering where the object now lies; a stop ends the name search with
// ECANCELED.
[[nodiscard]] SysResult<std::string> moveIntoTrash(const TrashLocation &trash, int parentFd, const std::string &name,
    const std::string &originalPath, const TrashAnnounce &announce = {}, std::stop_token stop = {});

} // namespace quarnvel
