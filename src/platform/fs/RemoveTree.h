#pragma once

#include "platform/RawStat.h"

#include <stop_token>
#include <string>

namespace quarnvel {

// One entry of a tree being removed, named in its pinned parent.
struct RemovalEntry {
    int parentFd; // the folder that holds it, open for the duration of the call
    const std::string &name;
    const std::string &relative; // below the root, "" for the root itself
    const RawStat &stat; // no-follow, as it was listed
    int fd = -1; // a folder's own descriptor once its contents went, else -1
};

// What a policy decides for one entry.
enum class RemovalStep {
    remove, // go on: a folder is entered and emptied, an entry unlinked
    keep, // leave the entry, and with it the folders that hold it
    stop, // end the whole removal here
};

// Why an entry could not be taken as it was listed.
enum class RemovalFailureKind {
    lookUp, // its no-follow stat failed
    open, // a folder could not be opened below its parent without following a link
    changed, // what was opened, or what is about to go, is not what was listed
    listing, // a folder's names could not be read
    mount, // on another device or mount: never entered or removed
    unlink, // unlinkat failed
};

struct RemovalFailure {
    RemovalFailureKind kind;
    const std::string &name;
    const std::string &relative;
    int error = 0; // errno for lookUp, open, listing and unlink
};

// A feature's rule over the one removal. Every call is made on the calling thread, in the
// walk's order: an entry is admitted before anything below it, and unlinked after everything
// below it went.
class RemovalVisitor {
public:
    virtual ~RemovalVisitor() = default;
    // An entry met, before anything of it or below it is touched.
    virtual RemovalStep admit(const RemovalEntry & /*entry*/) { return RemovalStep::remove; }
    // The last word right before its unlink; a folder comes with its own descriptor.
    virtual RemovalStep unlinking(const RemovalEntry & /*entry*/) { return RemovalStep::remove; }
    // Its name is gone; stop ends the removal, anything else goes on.
    virtual RemovalStep unlinked(const RemovalEntry & /*entry*/) { return RemovalStep::remove; }
    // Something could not be done to the entry; stop ends the removal, anything else keeps the
    // entry and goes on.
    virtual RemovalStep failed(const RemovalFailure & /*failure*/) { return RemovalStep::stop; }
};

enum class RemovalEnd {
    removed, // the whole tree is gone
    kept, // the rest is gone; what the policy kept or could not remove stays, with its folders
    stopped, // the policy said stop
    cancelled, // the stop token; nothing was unlinked after it was seen
};

// Removes the entry name of parentFd and, when it is a folder, everything below it, children
// first. Folders are opened O_DIRECTORY|O_NOFOLLOW below their pinned parent and checked to be
// what the listing showed; no link is followed, no other device or mount is entered, and each
// entry is unlinked by its name in the folder that holds it, checked to be the object listed
// right before. A chain of any depth takes a bounded number of descriptors. Names go in byte
// order.
[[nodiscard]] RemovalEnd removeTree(int parentFd, const std::string &name, RemovalVisitor &visitor, std::stop_token stop);

} // namespace quarnvel
