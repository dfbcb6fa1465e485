#include "finders/engine/OldFileRemoval.h"

#include "finders/engine/DeviceBackupFinder.h"
#include "finders/engine/DuplicateFinder.h"
#include "platform/NoFollowPath.h"

namespace quarnvel {

namespace {

bool isDeviceItem(const OldFile &item)
{
    return item.kind == OldFile::Kind::deviceBackup || item.kind == OldFile::Kind::deviceUpdate;
}

// The scanned file is the object now found at path.
bool isAt(const DuplicateFile &file, const std::string &path, const std::string &home)
{
    DuplicateFile there = file;
    there.path = path;
    there.rootLength = 0; // every link resolved
    return DuplicateRemoval::unchanged(there, home);
}

} // namespace

std::vector<OldFileRemoval::Receipt> OldFileRemoval::moveToTrash(const std::vector<OldFile> &items,
    const std::string &home, const std::vector<std::string> &systemScopes, uid_t trashOwner,
    const std::string &homeTrash, const TrashFunction &trash, std::stop_token stop,
    const std::function<void(const OldFile &)> &fixtureAfterResolving)
{
    const DuplicateFinder exclusion({}, 1'000'000, 2'000'000, home, trashOwner, homeTrash, {}, systemScopes);
    const DeviceBackupFinder devices(home);
    const std::string homePrefix = nofollow::canonicalPath(home) + "/";
    std::vector<Receipt> receipts;
    receipts.reserve(items.size());
    for (const OldFile &item : items) {
        Receipt receipt {item, std::nullopt, std::nullopt, std::nullopt};
        if (stop.stop_requested()) {
            receipt.kept = DuplicateRemoval::stopped;
        } else if (isDeviceItem(item)) {
            const bool backup = item.kind == OldFile::Kind::deviceBackup;
            if (!devices.owns(item))
                receipt.kept = notInBackupFolders;
            else if (backup ? !devices.unchangedBackup(item) : !DuplicateRemoval::unchanged(item.file, home))
                receipt.kept = DuplicateRemoval::changedReason(
                    item.file, home, backup ? &DeviceBackupFinder::matchesFolder : &DuplicateRemoval::matches);
        } else {
            // The scan found it in the home: a link put on its path since is a change, unless
            // it leads to the scanned file itself outside the home (its folder moved out). Its
            // place is read first, so a swap in between is still seen as a change; only the
            // scanned file itself, found at that place, lies outside the home.
            const std::string resolved = nofollow::canonicalPath(item.file.path);
            if (fixtureAfterResolving)
                fixtureAfterResolving(item);
            if (!DuplicateRemoval::unchanged(item.file, home))
                receipt.kept = DuplicateRemoval::changedReason(item.file, home);
            else if (!resolved.starts_with(homePrefix) || exclusion.isExcluded(resolved))
                receipt.kept = isAt(item.file, resolved, home) ? outsideHome : DuplicateRemoval::changed;
        }
        if (!receipt.kept) {
            if (auto moved = trash(item)) {
                receipt.trashed = *moved;
            } else {
                receipt.kept = DuplicateRemoval::reason(moved.error());
                receipt.leftInTrash = moved.error().leftInTrash;
            }
        }
        receipts.push_back(std::move(receipt));
    }
    return receipts;
}

OldFileRemoval::Mover OldFileRemoval::trashMover(const TrashLocation &location, const std::string &home, Clock clock)
{
    const auto files = DuplicateRemoval::trashMover(location, home, clock);
    const auto folders = DuplicateRemoval::trashMover(location, home, clock, &DeviceBackupFinder::matchesFolder);
    return [files, folders](const OldFile &item, const DuplicateRemoval::Announce &announce, const std::string &planned,
               std::stop_token stop) {
        return (item.kind == OldFile::Kind::deviceBackup ? folders : files)(
            item.file, announce, planned, std::move(stop));
    };
}

OldFileRemoval::TrashFunction OldFileRemoval::unrecorded(Mover mover)
{
    return [mover = std::move(mover)](const OldFile &item) {
        return mover(
            item, [](const std::string &, const std::string &) -> std::expected<void, std::string> { return {}; }, {},
            {});
    };
}

} // namespace quarnvel
