#pragma once

#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/DuplicateListing.h"
#include "platform/fs/TreeWalk.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quarnvel {

// The finder's policy over the tree walk, one visitor a worker, each listing into its own
// part: what is passed over by the exclusion rule, which files are kept, and the file cap.
class DuplicateListingVisitor : public TreeVisitor {
public:
    // What the workers of one scan share.
    struct Shared {
        const DuplicateFinder &finder;
        std::int64_t minimumSize;
        std::int64_t maximumFiles;
        const DuplicateProgress &progress;
        std::atomic<std::int64_t> seen = 0; // regular files, within maximumFiles
        std::atomic<bool> capped = false; // an entry met the cap
    };

    DuplicateListingVisitor(Shared &shared, ListingPart &part)
        : m_shared(shared)
        , m_part(part)
    {
    }

    bool admits(const WalkFolder &folder, const std::string &name) override;
    WalkStep visit(const WalkEntry &entry) override;
    WalkStep entered(const WalkFolder &folder, int fd) override;
    WalkStep failed(const WalkFailure &failure) override;

private:
    // One more file within the cap, its number; 0 at the cap.
    [[nodiscard]] std::int64_t countFile();

    Shared &m_shared;
    ListingPart &m_part;
};

} // namespace quarnvel
