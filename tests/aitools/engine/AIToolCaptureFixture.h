#pragma once

#include "AIToolFixture.h"
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolTrashCapture.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>

namespace quarnvel::test {

// A fixture home whose items are made and reviewed in place, and a look into its Trash.
class AIToolCaptureFixture : public AIToolFixture {
public:
    [[nodiscard]] std::string trash() const { return *this / ".local/share/Trash"; }

    // The item at a path below the home as a scan would have reviewed it.
    [[nodiscard]] AIToolItem reviewed(const std::string &relative, AIToolKind kind = AIToolKind::cache,
        AIToolDigest digest = AIToolDigest::none) const
    {
        AIToolItem item;
        item.url = *this / relative;
        item.id = "cache:" + item.url;
        item.kind = kind;
        item.bytes = 4096;
        auto snapshot = AIToolFS::snapshot(item.url, configuration(), digest);
        EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().sentence);
        if (snapshot)
            item.snapshot = std::move(*snapshot);
        return item;
    }

    // The names directly in a folder, or nothing when it is missing.
    [[nodiscard]] static std::set<std::string> names(const std::string &folder)
    {
        std::set<std::string> found;
        const auto open = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
        if (!open)
            return found;
        for (const auto &entry : sys::listDirectory(open->get()).value_or(std::vector<sys::DirectoryEntry> {}))
            found.insert(entry.name);
        return found;
    }
    [[nodiscard]] static bool exists(const std::string &path)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0;
    }
    [[nodiscard]] static unsigned modeOf(const std::string &path)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

} // namespace quarnvel::test
