#pragma once

#include "finders/engine/OldFile.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "support/RecoveryFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace quarnvel::test {

inline constexpr double day = 86'400;
inline constexpr const char *backups = "Library/Application Support/MobileSync/Backup";

// A home with its Trash, and helpers to lay out old files and device backups in it.
struct OldFilesFixture : RecoveryFixture {
    // A sparse file of the given logical size whose access and modification times lie a year
    // before now, so that its change time is its last use.
    void sparseFile(const std::string &relative, std::int64_t size) const
    {
        home.writeFile(relative, "");
        std::filesystem::resize_file(home / relative, static_cast<std::uintmax_t>(size));
        const timespec times[2] = {{::time(nullptr) - 365 * 86'400, 0}, {::time(nullptr) - 365 * 86'400, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, (home / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    [[nodiscard]] RawStat stat(const std::string &relative) const
    {
        auto info = sys::statAt(AT_FDCWD, home / relative);
        EXPECT_TRUE(info) << relative;
        return info.value_or(RawStat {});
    }

    // The moment a file was last changed, plus seconds.
    [[nodiscard]] Date changedPlus(const std::string &relative, double seconds) const
    {
        const RawStat info = stat(relative);
        return dateOf(info.changedSeconds, info.changedNanoseconds)
            + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    }

    void backup(const std::string &name, PlistValue::Dictionary info, const std::string &payload = "backup data") const
    {
        home.writeFile(std::string(backups) + "/" + name + "/Info.plist",
            serializePropertyList(PlistValue(std::move(info)), PropertyListFormat::xml));
        home.writeFile(std::string(backups) + "/" + name + "/00/0001", payload);
    }
};

inline std::vector<std::string> paths(const std::vector<OldFile> &items)
{
    std::vector<std::string> found;
    for (const OldFile &item : items)
        found.push_back(item.file.path);
    return found;
}

} // namespace quarnvel::test
