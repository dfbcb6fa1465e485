#pragma once

#include "finders/controller/FinderDependencies.h"
#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/DuplicateRemoval.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// What the Duplicates controller takes from outside, so tests hand in their own engines,
// folders, clock and dialog.
struct DuplicatesDependencies : FinderDependencies {
    // Called with the chosen folders, or with nothing when the choice was dismissed.
    using FolderChoice = std::function<void(std::optional<std::vector<std::string>>)>;

    // One scan. Blocks; runs off the main thread; progress may come from any thread.
    std::function<std::optional<DuplicateScanResult>(
        const DuplicateFinder &, const DuplicateProgress &, std::stop_token)>
        scan;
    DuplicateRemoval::Mover trash;
    // Lets the user choose folders without blocking; answers on the main thread.
    std::function<void(FolderChoice)> chooseFolders = [](FolderChoice done) { done(std::nullopt); };

    // The real finder, the account's Trash and data folder, no folder dialog (the shell
    // passes its own).
    [[nodiscard]] static DuplicatesDependencies production(const HomeLayout &layout);
};

} // namespace quarnvel
