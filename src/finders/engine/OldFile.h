#pragma once

#include "finders/engine/DuplicateFile.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One item offered for removal on the Old Files page, and the rule that found it.
struct OldFile {
    enum class Kind { installer, large, deviceBackup, deviceUpdate };

    DuplicateFile file;
    Kind kind = Kind::large;
    // Installers and large files: the date their age is judged on; backups: the last backup;
    // update files: the modification date.
    Date lastUsed;
    std::optional<std::string> title; // the device's name of a backup

    [[nodiscard]] const std::string &id() const { return file.path; }
    bool operator==(const OldFile &) const = default;
};

struct DeviceBackupScan {
    std::vector<OldFile> backups; // oldest backup first
    std::vector<OldFile> updates; // largest first
    bool needsAccess = false; // listing the backup folder was refused

    bool operator==(const DeviceBackupScan &) const = default;
};

struct OldFileScanResult {
    std::vector<OldFile> installers; // largest first
    std::vector<OldFile> large; // largest first
    std::int64_t filesChecked = 0;
    Date scannedAt;
    DeviceBackupScan devices;

    bool operator==(const OldFileScanResult &) const = default;
};

} // namespace quarnvel
