#pragma once

#include "finders/engine/OldFile.h"
#include "platform/HomePlaces.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct RawStat;

// Looks for the backups and update files that mobile-device software keeps in the home
// folder. Offers every one it finds, whatever its age.
class DeviceBackupFinder {
public:
    // A property list larger than this is not a backup's.
    static constexpr std::size_t maximumInfoSize = 16u << 20;
    static constexpr const char *untitled = "iPhone or iPad";

    explicit DeviceBackupFinder(std::string home, const XdgHomes &xdg = {});

    // Nothing when stopped.
    [[nodiscard]] std::optional<DeviceBackupScan> scan(std::stop_token stop) const;

    [[nodiscard]] std::string backupFolder() const;
    [[nodiscard]] std::vector<std::string> updateFolders() const;
    // The item lies directly in the folder its kind belongs to.
    [[nodiscard]] bool owns(const OldFile &item) const;

    // The folder, reached as a duplicate is from the home, is still the backup the scan saw:
    // the same folder (type, device, mount, inode, modification second) with a readable
    // property list whose backup date, when it has one, is within a second of the one seen.
    [[nodiscard]] bool unchangedBackup(const OldFile &backup) const;
    // The identity part of that test, for a folder already looked up.
    [[nodiscard]] static bool matchesFolder(const DuplicateFile &folder, const RawStat &stat);

private:
    [[nodiscard]] std::optional<OldFile> backup(int folderFd, const std::string &name, bool &stopped,
        std::stop_token stop) const;
    [[nodiscard]] std::vector<OldFile> updates() const;

    HomePlaces m_places;
};

} // namespace quarnvel
