#pragma once

#include "platform/ProcessDescriptorCache.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quarnvel {

// The file a walk for one account keeps of one process.
struct KeptWalkFile {
    enum class Kind {
        ownersCgroup,
        othersStatus,
        kernelThread, // its oom_score_adj, cheap to read: a kernel thread is root's for good
    };
    UniqueFd file;
    Kind kind = Kind::othersStatus;
    std::optional<std::uint64_t> started; // of an owner's process kept by readEachIfOwnedBy
    // What a look through the file found of the process's Flatpak sandbox, and the
    // executable it ran then.
    struct Sandbox {
        std::optional<std::string> id; // "" for none
        std::string executable;
    } sandbox;
};

// The files a walk for one account keeps open from one walk to the next, one per process. Only
// on procfs, where reading such a file at all proves that its pid still names the same
// process, so a kept process is read with one pread where an unknown one takes an open, a
// read, a close and a look at its folder. Made for walks for the account this process runs as:
// an owner's process is known as such by its executable link still reading.
class ProcessWalkFiles : public ProcessDescriptorCache<KeptWalkFile> {
public:
    // The files of at most capacity processes, one each; the rest are read as if none were kept.
    explicit ProcessWalkFiles(std::size_t capacity = defaultCapacity());
    // Room for every process of the table up to a quarter of the descriptors this process may
    // open, so a walk keeps one file for each listed process wherever the limit allows it.
    [[nodiscard]] static std::size_t defaultCapacity();

    // Makes these the files of walks for owner: those kept for another account's are closed.
    void keepFor(uid_t owner)
    {
        if (m_owner != owner) {
            clear();
            m_owner = owner;
        }
    }

private:
    std::optional<uid_t> m_owner; // whose walk the files were kept for
};

} // namespace quarnvel
