/*
 * Turns a failed move's SysError into a fixed sentence and later recognises such sentences by
 * their text alone. trashFailureSentence looks at the failing call first and at error codes after
 * it. isTrashFailureSentence compares the fixed sentences whole, but the readable-folder one by
 * its start and end, since a folder stands in between.
 */
#include "foundation/TrashFailure.h"

#include "platform/TrashLocation.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

constexpr std::string_view notPrivate
    = "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
      "then try again.";
constexpr std::string_view notFolder
    = "Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder in "
      "its place, then try again.";
constexpr std::string_view diskFull = "The disk is full, so nothing was moved. Free some space, then try again.";
constexpr std::string_view noFreeName
    = "The Trash already holds too many items of this name. Empty the Trash, then try again.";

// Holds the sentences trashFailureSentence can return; one returned there but absent here would
// not be recognised by isTrashFailureSentence.
constexpr std::array sentences {notPrivate, notFolder, diskFull, noFreeName};

// The readable Trash's sentence around the folder it names.
constexpr std::string_view readableStart = "Your Trash folder (";
constexpr std::string_view readableEnd
    = ") can be read by other accounts, so nothing was moved. Make it private (chmod 700) and try again.";

} // namespace

std::optional<std::string> trashFailureSentence(const SysError &error)
{
    const std::string_view call = error.call;
    if (call == TrashLocation::notPrivateCall)
        return std::string(notPrivate);
    // Trash folders are opened without following links, so a link there reads as one of these.
    if (error.code == ENOTDIR || error.code == ELOOP)
        return std::string(notFolder);
    if (error.code == ENOSPC || error.code == EDQUOT)
        return std::string(diskFull);
    // EEXIST counts only together with this call; from another call it yields no sentence.
    if (call == "trash name" && error.code == EEXIST)
        return std::string(noFreeName);
    return std::nullopt;
}

std::string trashReadableSentence(std::string_view shownFolder)
{
    return std::string(readableStart) + std::string(shownFolder) + std::string(readableEnd);
}

bool isTrashFailureSentence(std::string_view text)
{
    // The size must exceed both parts together, so that they cannot overlap and at least one
    // character of folder lies between them.
    const bool readable = text.size() > readableStart.size() + readableEnd.size() && text.starts_with(readableStart)
        && text.ends_with(readableEnd);
    return readable || std::ranges::find(sentences, text) != sentences.end();
}

} // namespace quarnvel
