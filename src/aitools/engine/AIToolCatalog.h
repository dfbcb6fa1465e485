#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnums.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolRetention.h"

#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct HomePlaces;

// The exact places where AI coding tools keep data that may be cleaned, and the rules that
// decide whether one found item may be offered. Nothing outside these tables is offered.
// Paths are relative to the home folder, "/"-separated, without a leading or trailing "/".
struct AIToolCatalog {
    AIToolCatalog() = delete;

    struct Cache {
        AIToolID tool;
        std::string path;
        std::string title;

        bool operator==(const Cache &) const = default;
    };
    // A folder whose children are browser partitions holding the rebuildable cache folders.
    struct PartitionRoot {
        AIToolID tool;
        std::string root;
        std::string title;
    };
    // A store of one folder per installed command-line build, and the launcher naming the one in use.
    struct Version {
        AIToolID tool;
        std::string_view path;
        std::string_view pointer;
    };
    struct FileSession {
        AIToolID tool;
        std::string_view path;
        AIToolKind kind;
    };
    struct Worktree {
        AIToolID tool;
        std::string_view path;
    };

    // The 65 cache rows in their fixed order, as the catalogue names their places.
    [[nodiscard]] static std::span<const Cache> caches();
    [[nodiscard]] static std::span<const PartitionRoot> partitionRoots();
    // The same rows where this home keeps them: each row at its Linux place, relative to the
    // home, in the catalogue's order. A row Linux keeps nothing for, or whose place lies
    // outside the home, is left out; a place two rows land on is the first row's.
    [[nodiscard]] static std::vector<Cache> caches(const HomePlaces &places);
    [[nodiscard]] static std::vector<PartitionRoot> partitionRoots(const HomePlaces &places);
    [[nodiscard]] static std::span<const Version> versions();
    [[nodiscard]] static std::span<const FileSession> fileSessions();
    [[nodiscard]] static std::span<const Worktree> worktrees();

    // Whether one directory-entry name may be used as one path component.
    [[nodiscard]] static bool validComponent(std::string_view name);
    // Two to four dot-separated decimal numbers, then optionally "-" or "+" and a suffix of
    // letters, digits, dots and hyphens: the whole name.
    [[nodiscard]] static bool isVersionName(std::string_view name);

    // The name of the build the row's launcher currently runs, after proving it is a
    // complete folder of this account.
    [[nodiscard]] static AIToolResult<std::string> currentVersion(
        const Version &row, const AIToolConfiguration &configuration, std::stop_token stop = {});
    // Succeeds exactly when the item may be offered; the refusal is its hold reason.
    [[nodiscard]] static AIToolResult<void> validatePath(const AIToolItem &item, const AIToolRetention &retention,
        const AIToolConfiguration &configuration, std::stop_token stop = {});
    // Whether the item may be offered while its tool is running.
    [[nodiscard]] static bool mayIgnoreBusyOwner(const AIToolItem &item, const AIToolConfiguration &configuration);
};

} // namespace quarnvel
