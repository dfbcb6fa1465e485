/*
 * Assembles the real scan engine, Trash mover and shared finder folders for the Duplicates
 * controller, leaving chooseFolders at its default, which answers with nothing.
 */
#include "finders/controller/DuplicatesDependencies.h"

#include "platform/TrashLocation.h"

namespace quarnvel {

DuplicatesDependencies DuplicatesDependencies::production(const HomeLayout &layout)
{
    const TrashLocation trash = TrashLocation::production(layout);
    DuplicatesDependencies dependencies;
    // Assigns only the base part; scan and trash are filled in separately below.
    static_cast<FinderDependencies &>(dependencies) = FinderDependencies::production(layout, trash);
    dependencies.scan = [](const DuplicateFinder &finder, const DuplicateProgress &progress, std::stop_token stop) {
        return finder.scan(progress, std::move(stop));
    };
    dependencies.trash = DuplicateRemoval::trashMover(trash, layout.home);
    return dependencies;
}

} // namespace quarnvel
