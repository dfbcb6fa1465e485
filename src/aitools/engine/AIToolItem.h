#pragma once

#include "aitools/engine/AIToolEnums.h"
#include "aitools/engine/AIToolSnapshot.h"
#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One thread of the Codex chat index as it was read; every later check rests on its equality.
struct AIToolCodexReference {
    std::string index; // the index database file
    std::string threadID; // lower-case UUID
    std::string sessionLogPath; // the row's rollout path, unchanged
    std::int64_t updatedMilliseconds = 0;
    bool pinned = false;
    std::string cwd;
    std::string title;
    std::uint64_t indexDevice = 0;
    std::uint64_t indexInode = 0;
    AIToolAncestors indexAncestors;

    bool operator==(const AIToolCodexReference &) const = default;
};

// One discovered item; listed even when held.
struct AIToolItem {
    std::string id; // kind + ":" + path; a Codex chat: "codexSession:" + thread id
    AIToolID toolID = AIToolID::codex;
    AIToolKind kind = AIToolKind::cache;
    std::string title;
    std::string url; // absolute path; a Codex chat's log file
    std::int64_t bytes = 0; // allocated size over the snapshot's records
    Date modifiedAt {};
    std::optional<std::string> heldReason; // present: never selectable
    std::optional<AIToolSnapshot> snapshot;
    std::string ruleID;
    AIToolShared<AIToolCodexReference> codexReference;

    [[nodiscard]] std::string_view toolName() const { return quarnvel::title(toolID); }

    bool operator==(const AIToolItem &) const = default;
};

// The total size of one tool's items in a scan.
struct AIToolFootprint {
    AIToolID toolID = AIToolID::codex;
    std::int64_t bytes = 0;

    [[nodiscard]] std::string_view id() const { return toString(toolID); }

    bool operator==(const AIToolFootprint &) const = default;
};

} // namespace quarnvel
